// TMainController: the deployment script editor (the window opens it) and the run-script switch
// it decides.

#include <QLineEdit>
#include <optional>

#include "uMainController.h"
#include "uMainView.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const QString kScriptWontRunWarning =
    QStringLiteral("The deployment script will not run while replacing originals is enabled.");

}  // namespace

void TMainController::ShowDeploymentScript() {
  TMainView& view = View();
  const std::optional<bool> runOnCompletion =
      view.EditDeploymentScript(view.ebOutputDir->text(), view.ebPrefix->text(), RunScript());
  if (!runOnCompletion) return;
  if (fFormData->ReplaceOriginals() && *runOnCompletion) {
    // Only a notice: the switch is set either way and the batch run skips the script.
    Platform().MessageDlg(kScriptWontRunWarning, TMsgDlgType::mtWarning, mbOK | mbCancel, &view);
  }
  fFormData->SetRunScript(*runOnCompletion);
  ToggleScriptLog(false);
}

}  // namespace vellumo
