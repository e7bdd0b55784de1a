#include "uPlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
// Shell actions.
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#ifdef VELLUMO_HAVE_DBUS
#include <QDBusConnection>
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

}  // namespace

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
  const int answer = box.exec();
  for (const Map& m : kMap) {
    if (answer == m.qt) return m.result;
  }
  return (buttons & mbNo) ? TModalResult::mrNo : TModalResult::mrCancel;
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
  const QUrl folder = QUrl::fromLocalFile(file.absolutePath());
#ifdef VELLUMO_HAVE_DBUS
  // The desktop's file manager selects the file when it offers the freedesktop.org interface;
  // without one the folder opens with its default handler instead. Nothing waits for the answer.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    constexpr int kTimeoutMs = 10000;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
      if (w->isError()) QDesktopServices::openUrl(folder);
      w->deleteLater();
    });
    return true;
  }
#endif
  return QDesktopServices::openUrl(folder);
#endif
}

bool TQtPlatform::StartProgram(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace vellumo
