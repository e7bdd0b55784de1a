#include "uPlatform.h"

#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
// Shell actions.
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QUrl>
#ifdef VELLUMO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

namespace vellumo {

namespace {

TQtPlatform& QtPlatform() {
  static TQtPlatform instance;
  return instance;
}

IPlatform* gPlatform = nullptr;

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QString TitleOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
  }
  return {};
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
const QString kFolderType = QStringLiteral("inode/directory");

// The desktop's default program for folders, as xdg-utils sees it (it asks the desktop's own
// tools where there are some); empty without xdg-mime or without a default.
QString DefaultFolderHandler() {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {};
  QProcess query;
  query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), kFolderType});
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

// The ids listed for folders in the lines "inode/directory=a.desktop;b.desktop;" of the [AGroup]
// groups (any group when AGroup is empty) of the file at APath.
QStringList FolderIdsIn(const QString& APath, const QString& AGroup) {
  QFile file(APath);
  QStringList ids;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return ids;
  QString group;
  const QString key = kFolderType + QLatin1Char('=');
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      group = line;
    } else if (line.startsWith(key) && (AGroup.isEmpty() || group == AGroup)) {
      ids += line.mid(key.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
  }
  return ids;
}

// Every desktop entry known to open folders, the default first: the desktop's default, then the
// user's and the system's mimeapps.list choices, then the installed entries' claims.
QStringList FolderHandlers() {
  QStringList handlers{DefaultFolderHandler()};
  QStringList lists;
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
    lists << dir + QStringLiteral("/mimeapps.list");
  }
  const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  for (const QString& dir : dataDirs) lists << dir + QStringLiteral("/applications/mimeapps.list");
  for (const QString& list : std::as_const(lists)) {
    handlers += FolderIdsIn(list, QStringLiteral("[Default Applications]"));
    handlers += FolderIdsIn(list, QStringLiteral("[Added Associations]"));
  }
  for (const QString& dir : dataDirs) {
    handlers += FolderIdsIn(dir + QStringLiteral("/applications/mimeinfo.cache"), {});
  }
  return handlers;
}

// The Exec value of the installed desktop entry AId; empty when it is not installed or hidden.
QString DesktopEntryExec(const QString& AId) {
  const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                              QStringLiteral("applications/") + AId);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inEntry = false;
  QString exec;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
    } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
      exec = line.mid(5);
    } else if (inEntry && line == QLatin1String("Hidden=true")) {
      return {};
    }
  }
  return exec;
}

// Opens AFolder with the desktop's program for folders, unless that program would be Vellumo:
// then with another one that opens folders, and with none when there is no other.
bool OpenFolderInFileManager(const QString& AFolder) {
  // The same entry is often named by several lists; the first naming counts.
  QStringList handlers = FolderHandlers();
  handlers.removeDuplicates();
  // Our entry by its id, and any other entry that starts this very program (an older copy).
  QStringList own{QString::fromLatin1(kOwnDesktopId)};
  const QString ownProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  QHash<QString, QStringList> commands;
  for (const QString& id : handlers) {
    const QStringList command = FolderHandlerCommand(DesktopEntryExec(id), AFolder);
    if (!command.isEmpty() && QFileInfo(command.first()).fileName() == ownProgram) own << id;
    commands.insert(id, command);
  }
  const QString chosen = FolderHandlerFor(handlers, own);
  bool opened = false;
  if (!chosen.isEmpty() && chosen == handlers.first()) {
    // The desktop's own default: let the desktop open it the way it does.
    opened = QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder));
  } else if (!chosen.isEmpty()) {
    const QStringList command = commands.value(chosen);
    opened = !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
  }
  if (!opened) {
    Platform().MessageDlg(QString::fromLatin1(kNoFileManager), TMsgDlgType::mtWarning, mbOK,
                          QApplication::activeWindow());
  }
  return opened;
}
#endif

}  // namespace

QString FolderHandlerFor(const QStringList& AHandlers, const QStringList& AOwnIds) {
  for (const QString& id : AHandlers) {
    if (!id.isEmpty() && !AOwnIds.contains(id)) return id;
  }
  return {};
}

QStringList FolderHandlerCommand(const QString& AExec, const QString& AFolder) {
  QStringList command;
  for (const QString& word : QProcess::splitCommand(AExec)) {
    if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
      command << AFolder;
    } else if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
      command << QUrl::fromLocalFile(AFolder).toString(QUrl::FullyEncoded);
    } else if (word.size() == 2 && word.startsWith(QLatin1Char('%'))) {
      // %i, %c, %k and the deprecated codes stand for nothing here.
      if (word == QLatin1String("%%")) command << QStringLiteral("%");
    } else {
      command << QString(word).replace(QLatin1String("%%"), QLatin1String("%"));
    }
  }
  return command;
}

IPlatform& Platform() { return gPlatform ? *gPlatform : QtPlatform(); }

IPlatform* SetPlatform(IPlatform* platform) {
  IPlatform* previous = gPlatform ? gPlatform : &QtPlatform();
  gPlatform = platform;
  return previous == &QtPlatform() ? nullptr : previous;
}

TModalResult TQtPlatform::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                     QWidget* parent) {
  QMessageBox box(IconOf(type), TitleOf(type), text, QMessageBox::NoButton, parent);
  struct Map {
    TMsgDlgBtn ours;
    QMessageBox::StandardButton qt;
    TModalResult result;
  };
  static const Map kMap[] = {
      {mbYes, QMessageBox::Yes, TModalResult::mrYes},
      {mbNo, QMessageBox::No, TModalResult::mrNo},
      {mbOK, QMessageBox::Ok, TModalResult::mrOk},
      {mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
      {mbAbort, QMessageBox::Abort, TModalResult::mrAbort},
      {mbRetry, QMessageBox::Retry, TModalResult::mrRetry},
      {mbIgnore, QMessageBox::Ignore, TModalResult::mrIgnore},
  };
  for (const Map& m : kMap) {
    if (buttons & m.ours) box.addButton(m.qt);
  }
  if (buttons == 0) box.addButton(QMessageBox::Ok);
  QMessageBox* const outer = std::exchange(fOpenBox, &box);
  const int answer = box.exec();
  fOpenBox = outer;
  for (const Map& m : kMap) {
    if (answer == m.qt) return m.result;
  }
  return (buttons & mbNo) ? TModalResult::mrNo : TModalResult::mrCancel;
}

void TQtPlatform::SetOpenBoxText(const QString& text) {
  if (fOpenBox) fOpenBox->setText(text);
}

QStringList TQtPlatform::OpenFiles(const TFileDialogOptions& options, QWidget* parent) {
  QFileDialog dialog(parent, options.title, options.directory);
  dialog.setFileMode(options.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!options.nameFilters.isEmpty()) dialog.setNameFilters(options.nameFilters);
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList files;
  for (const QString& f : dialog.selectedFiles()) files << QDir::toNativeSeparators(f);
  return files;
}

QString TQtPlatform::SelectFolder(const QString& startDir, QWidget* parent) {
  const QString dir = QFileDialog::getExistingDirectory(parent, QString(), startDir);
  return dir.isEmpty() ? QString() : QDir::toNativeSeparators(dir);
}

void TQtPlatform::BeginBusy() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void TQtPlatform::EndBusy() { QApplication::restoreOverrideCursor(); }

void TQtPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

QString TQtPlatform::PicturesFolder() {
  const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  return dirs.isEmpty() ? QString() : QDir::toNativeSeparators(dirs.first());
}

bool TQtPlatform::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool TQtPlatform::ShowInFolder(const QString& path) {
  const QFileInfo file(path);
  const QString filePath = QDir::toNativeSeparators(file.absoluteFilePath());
#if defined(Q_OS_WIN)
  return QProcess::startDetached(QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), filePath});
#elif defined(Q_OS_MACOS)
  return QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), filePath});
#else
  const QString folder = file.absolutePath();
#ifdef VELLUMO_HAVE_DBUS
  // A file manager that offers the freedesktop.org interface selects the file; ask only when one
  // is running or can be started, since the call would otherwise wait for its time-out. When it
  // fails, the folder opens as below. Nothing waits for the answer.
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
  if (busInterface && (busInterface->isServiceRegistered(service).value() ||
                       busInterface->activatableServiceNames().value().contains(service))) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    constexpr int kTimeoutMs = 10000;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
      if (w->isError()) OpenFolderInFileManager(folder);
      w->deleteLater();
    });
    return true;
  }
#endif
  return OpenFolderInFileManager(folder);
#endif
}

bool TQtPlatform::StartProgram(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace vellumo
