// TMainController: saving, loading and restoring the form's settings.

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <optional>

#include "uMainController.h"
#include "uMainModel.h"
#include "uMainView.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

const char* const kRestoreQuestion = "Are you sure you want to restore default settings?";
const char* const kRestoreQuestionWithFile =
    "Are you sure you want to restore default settings?\r\n\r\nSave Current Settings is needed for "
    "this to take effect on the next startup.";

}  // namespace

void TMainController::SaveFormSettings() {
  const TFormState state = GatherFormState();
  // The record holds the settings as last saved: an image without a record of its own is
  // processed with them while "Global" is off.
  *fFormData = state.record;
  fMainModel->SaveFormSettings(state);
}

void TMainController::LoadFormSettings(bool ARestoreDefaults) {
  TMainView& view = View();
  std::optional<TFormState> state;
  std::exception_ptr failure;
  try {
    state = fMainModel->LoadFormSettings(ARestoreDefaults);
    if (state) ApplyFormState(*state);
  } catch (...) {
    failure = std::current_exception();
  }
  // No usable file (or the defaults asked for): the form shows the defaults. A file that could
  // not be read is reported after them, so the controller always holds a record.
  if (!state) {
    SetFormData(std::make_unique<TFormData>());
    TFormData* f = fFormData.get();
    if (ARestoreDefaults) {
      f->SetFilterSizeKB(0);
      view.ebOutputDir->setEnabled(true);
      view.cbIncludeInJSONFile->setEnabled(true);
      view.ebFilename->setEnabled(true);
    }
    ObjToForm(f, false);
  }
  if (failure) std::rethrow_exception(failure);
}

TFormState TMainController::GatherFormState() {
  TMainView& view = View();
  TFormState state(*fFormData);
  FormToObj(&state.record);
  const TFormData& f = state.record;
  state.sourceDir = view.ebStartPath->text();
  state.outputDir = view.ebOutputDir->text();
  state.filterSizeKB = FilterSizeKB();
  state.replaceOriginals = f.ReplaceOriginals();
  state.deepScan = f.DeepScan();
  state.pnlFilesWidth = view.PanelWidth(view.pnlFiles);
  state.pnlScriptHeight = view.ScriptPanelHeight();
  state.pnlOriginalWidth = view.PanelWidth(view.pnlOriginal);
  state.applyToAll = view.cbApplyToAll->isChecked();
  state.jsonFilename = view.ebFilename->text();
  state.prefix = view.ebPrefix->text();
  state.runScript = f.RunScript();
  state.autoPrefix = f.AutoPrefix();
  state.createThumbnails = f.CreateThumbnails();
  state.thumbnailSizePx = f.ThumbnailSizePx();
  return state;
}

void TMainController::ApplyFormState(const TFormState& AState) {
  TMainView& view = View();
  SetFormData(std::make_unique<TFormData>(AState.record));
  TFormData* f = fFormData.get();
  try {
    // The record first, then the window's values over it, in this order: each control reports
    // its change as the user's own edit would.
    ObjToForm(f, false);
    if (!AState.sourceDir.isEmpty()) view.ebStartPath->setText(AState.sourceDir);
    if (!AState.outputDir.isEmpty()) view.ebOutputDir->setText(AState.outputDir);
    f->SetFilterSizeKB(static_cast<std::int64_t>(AState.filterSizeKB));
    f->SetReplaceOriginals(AState.replaceOriginals);
    f->SetDeepScan(AState.deepScan);
    // The menu shows the switches the run and the scan use. A hand-made file can spell the
    // record's key differently from the window's; the item ticked by the record must not stay
    // ticked while a run writes to the output folder (or the scan stays flat).
    view.miReplaceOriginals->setChecked(AState.replaceOriginals);
    view.miDeepScan->setChecked(AState.deepScan);
    view.cbApplyToAll->setChecked(AState.applyToAll);
    view.ebFilename->setText(AState.jsonFilename);
    view.ebPrefix->setText(AState.prefix);
    f->SetAutoPrefix(AState.autoPrefix);
    f->SetCreateThumbnails(AState.createThumbnails);
    // The run-script switch and the thumbnail size in use have always been the record's: the
    // window's copies of them only matter to a hand-made file that spells the keys differently,
    // and a missing "thumbnailSizePx" must not make thumbnails 0 pixels wide.
    view.SetPanelWidth(view.pnlOriginal, AState.pnlOriginalWidth);
    view.SetScriptPanelHeight(AState.pnlScriptHeight);
    view.SetPanelWidth(view.pnlFiles, AState.pnlFilesWidth);
  } catch (...) {
    fSelectedFilename.clear();
    throw;
  }
  // The stored file name stays in the record but selects nothing.
  fSelectedFilename.clear();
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
