// TMainController: saving, loading and restoring the form's settings.

#include <QAction>
#include <QFile>
#include <QLineEdit>

#include "uMainView.h"
#include "uMainController.h"
#include "uMainModel.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const char* const kRestoreQuestion = "Are you sure you want to restore default settings?";
const char* const kRestoreQuestionWithFile =
    "Are you sure you want to restore default settings?\r\n\r\nSave Current Settings is needed for "
    "this to take effect on the next startup.";

}  // namespace

void TMainController::SaveFormSettings() { fMainModel->SaveFormSettings(); }

void TMainController::LoadFormSettings(bool ARestoreDefaults) {
  fMainModel->LoadFormSettings(ARestoreDefaults);
}

void TMainController::RestoreDefaults(QObject* Sender) {
  TMainView& view = View();
  const bool fileExists = QFile::exists(TMainModel::SettingsPath());
  const QString question = QString::fromLatin1(fileExists ? kRestoreQuestionWithFile : kRestoreQuestion);
  if (Platform().MessageDlg(question, TMsgDlgType::mtWarning, mbOK | mbCancel, &view) !=
      TModalResult::mrOk) {
    return;
  }
  const QString sourceBefore = view.ebStartPath->text();
  const bool deepScanBefore = view.miDeepScan->isChecked();
  std::exception_ptr failure;
  try {
    LoadFormSettings(true);
  } catch (...) {
    failure = std::current_exception();
  }
  // The layout and the list follow the restored values also when the restore failed half-way.
  ResizeEvent(Sender);
  if (view.ebStartPath->text() != sourceBefore || view.miDeepScan->isChecked() != deepScanBefore) {
    Scan(Sender, true);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vellumo
