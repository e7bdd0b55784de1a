/*
 * Puts message boxes, file and folder choosers, the wait cursor and event pumping on Qt Widgets
 * behind the IPlatform interface. Platform() hands callers the implementation SetPlatform last
 * installed, or a built-in Qt one while none is. The dialogs block until they are answered and
 * return the program's own result codes or path text, empty when a choice is cancelled. Chosen
 * paths leave here with the system's own separators.
 */
#include "uPlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace vellumo {

namespace {

TQtPlatform& QtPlatform() {
  static TQtPlatform instance;
  return instance;
}

// Null while the built-in Qt implementation serves. The pointer is only borrowed: nothing here
// deletes it, so an installed object must outlive its use.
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

// Gives back null when the built-in implementation was in place, so handing the result to a later
// call restores the earlier state in either case.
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
  // With no button asked for, the box shows OK, and the table then turns that answer into mrOk.
  if (buttons == 0) box.addButton(QMessageBox::Ok);
  const int answer = box.exec();
  for (const Map& m : kMap) {
    if (answer == m.qt) return m.result;
  }
  // An answer outside the table counts as the refusing one: mrNo if No was offered, otherwise
  // mrCancel, even when no Cancel button was shown.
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

// Qt stacks override cursors, so each BeginBusy needs its own EndBusy; after two calls the wait
// cursor stays until the second EndBusy.
void TQtPlatform::BeginBusy() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void TQtPlatform::EndBusy() { QApplication::restoreOverrideCursor(); }

void TQtPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

QString TQtPlatform::PicturesFolder() {
  const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  return dirs.isEmpty() ? QString() : QDir::toNativeSeparators(dirs.first());
}

}  // namespace vellumo
