// TMainController: the deployment script editor and the run-script switch it decides.

#include <QLineEdit>
#include <memory>

#include "uFrmMain.h"
#include "uFrmShellScript.h"
#include "uMainController.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const QString kScriptWontRunWarning =
    QStringLiteral("The deployment script will not run while replacing originals is enabled.");

}  // namespace

void TMainController::ShowDeploymentScript() {
  TFrmMain& view = View();
  // Owned here as well as by the window, so it goes whatever happens below.
  auto frm = std::make_unique<TFrmShellScript>(&view);
  // The test run uses the values of this moment, whatever the fields say later.
  frm->SetOutputPath(view.ebOutputDir->text());
  frm->SetSourcePrefix(view.ebPrefix->text());
  frm->SetRunOnCompletion(RunScript());
  frm->exec();
  if (!frm->RecordModified()) return;
  if (fFormData->ReplaceOriginals() && frm->RunOnCompletion()) {
    // Only a notice: the switch is set either way and the batch run skips the script.
    Platform().MessageDlg(kScriptWontRunWarning, TMsgDlgType::mtWarning, mbOK | mbCancel, &view);
  }
  fFormData->SetRunScript(frm->RunOnCompletion());
  ToggleScriptLog(false);
}

}  // namespace vellumo
