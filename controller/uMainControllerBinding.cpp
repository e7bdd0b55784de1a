// TMainController: copying settings between records and the window's controls, "Apply", the
// start rule and the handlers that keep the settings controls' enabled states consistent.

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "uFormRules.h"
#include "uMainView.h"
#include "uMainController.h"
#include "uPathText.h"

namespace vellumo {

namespace {

// Sets Loading for its lifetime and clears it at the end, also when a step throws.
class TLoadingScope {
 public:
  explicit TLoadingScope(TMainView& AView) : fView(AView) { fView.SetLoading(true); }
  ~TLoadingScope() { fView.SetLoading(false); }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  TMainView& fView;
};

// Checks or unchecks one radio button of a pair. Qt refuses to uncheck the checked button of an
// exclusive pair, but the record is copied one button at a time, so for a moment neither may be
// checked; the button's toggled notification fires either way.
void SetRadioChecked(QRadioButton* AButton, bool AChecked) {
  if (AButton->isChecked() == AChecked) return;
  if (AChecked) {
    AButton->setChecked(true);
    return;
  }
  QButtonGroup* group = AButton->group();
  const bool groupExclusive = group && group->exclusive();
  const bool autoExclusive = AButton->autoExclusive();
  if (groupExclusive) group->setExclusive(false);
  AButton->setAutoExclusive(false);
  AButton->setChecked(false);
  AButton->setAutoExclusive(autoExclusive);
  if (groupExclusive) group->setExclusive(true);
}

// The low 32 bits of a 64-bit size, as the signed value a spin edit holds.
int Low32(std::int64_t AValue) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(AValue)));
}

// An item index as an enumeration ordinal; a list left without a selection means item 0, as
// the window selects it when the list is left.
template <typename TEnum>
TEnum OrdinalOf(const QComboBox* AList) {
  return static_cast<TEnum>(AList->currentIndex() < 0 ? 0 : AList->currentIndex());
}

}  // namespace

void TMainController::ObjToForm(TImageConfig* AImageConfig, bool AOnlyFormData) {
  TMainView& view = View();
  TLoadingScope loading(view);
  TImageConfig* const r = AImageConfig ? AImageConfig : fImageConfig;
  if (!r) return;

  // The window reports every change below as the user's own edit would; the handlers that
  // would react to a record being loaded check Loading.
  if (!AOnlyFormData) {
    view.cbCompress->setChecked(r->Compress());
    view.seQuality->setValue(r->Quality());
    view.tbQuality->setValue(r->Quality());
    view.seTargetKBs->setValue(Low32(r->TargetKB()));
    view.cbIncludeInJSONFile->setChecked(r->AddToJSON());
    view.ebDescription->setText(QString::fromStdString(r->Description()));
    view.ebTitle->setText(QString::fromStdString(r->Title()));
    view.cbApplyGraphics->setChecked(r->ApplyGraphics());
    fSelectedFilename = QString::fromStdString(r->Filename());
    SetRadioChecked(view.rbByWidth, r->ShrinkByWidth());
    SetRadioChecked(view.rbByHeight, !r->ShrinkByWidth());
    // The shrink handler ignores changes while loading, and "Alter Graphics" may have applied
    // the group rule before the direction changed; settle the group for the loaded direction.
    ApplyGraphicsGroupRule();
    view.cbCompressPreview->setChecked(false);
    view.cbStretch->setChecked(r->Stretch());
    SetRadioChecked(view.rbTarget, r->TargetKB() > 0);
    SetRadioChecked(view.rbQuality, !view.rbTarget->isChecked());
    view.seTargetKBs->setEnabled(view.rbTarget->isChecked() && !view.rbQuality->isChecked());
    view.seQuality->setEnabled(!view.rbTarget->isChecked());
    view.cbRotateAmount->setCurrentIndex(static_cast<int>(r->RotateAmount()));
    view.cbResampleMode->setCurrentIndex(static_cast<int>(r->ResampleMode()));
    (view.rbByWidth->isChecked() ? view.seMaxWidthPx : view.seMaxHeightPx)
        ->setValue(r->ShrinkByValue());
  }

  if (auto* f = dynamic_cast<TFormData*>(AImageConfig)) {
    view.miDeepScan->setChecked(f->DeepScan());
    view.miReplaceOriginals->setChecked(f->ReplaceOriginals());
    view.miAutoPrefix->setChecked(f->AutoPrefix());
    view.ebStartPath->setText(f->SourceDir());
    view.ebOutputDir->setText(f->OutputDir());
    // The size filter, the thumbnail size and the run-script switch live in the current record.
    fFormData->SetFilterSizeKB(f->FilterSizeKB());
    fFormData->SetThumbnailSizePx(f->ThumbnailSizePx());
    view.SetPanelWidth(view.pnlFiles, f->PnlFilesWidth());
    view.SetPanelWidth(view.pnlOriginal, f->PnlOriginalWidth());
    view.cbApplyToAll->setChecked(f->ApplyToAll());
    view.ebFilename->setText(f->JSONFilename());
    view.ebPrefix->setText(f->SourcePrefix());
    fFormData->SetRunScript(f->RunScript());
    view.cbCreateThumbnails->setChecked(f->CreateThumbnails());
  }
}

TImageConfig* TMainController::FormToObj(TImageConfig* AImageConfig) {
  TMainView& view = View();
  if (fSelectedFilename.isEmpty() && !AImageConfig) return nullptr;

  TImageConfig* r = AImageConfig ? AImageConfig : fImageConfig;
  if (!r) {
    auto record = std::make_unique<TImageConfig>();
    r = record.get();
    fImageConfigList[fSelectedFilename] = std::move(record);
    fImageConfig = r;
  }

  const std::string selected = fSelectedFilename.toStdString();
  r->SetCompress(view.cbCompress->isChecked());
  r->SetQuality(view.seQuality->value());
  r->SetTargetKB(view.seTargetKBs->value());
  r->SetAddToJSON(view.cbIncludeInJSONFile->isChecked());
  r->SetDescription(view.ebDescription->text().toStdString());
  r->SetTitle(view.ebTitle->text().toStdString());
  r->SetApplyGraphics(view.cbApplyGraphics->isChecked());
  r->SetFilename(selected);
  r->SetShrinkByWidth(view.rbByWidth->isChecked());
  r->SetPreviewCompression(view.cbCompressPreview->isChecked());
  r->SetStretch(view.cbStretch->isChecked());
  r->SetRotateAmount(OrdinalOf<TRotateAmount>(view.cbRotateAmount));
  r->SetResampleMode(OrdinalOf<TResampleMode>(view.cbResampleMode));
  r->SetShrinkByValue(r->ShrinkByWidth() ? view.seMaxWidthPx->value()
                                         : view.seMaxHeightPx->value());
  r->SetFilename(selected);

  if (auto* f = dynamic_cast<TFormData*>(AImageConfig)) {
    f->SetDeepScan(view.miDeepScan->isChecked());
    f->SetReplaceOriginals(view.miReplaceOriginals->isChecked());
    f->SetAutoPrefix(view.miAutoPrefix->isChecked());
    f->SetSourceDir(view.ebStartPath->text());
    f->SetOutputDir(view.ebOutputDir->text());
    f->SetFilterSizeKB(fFormData->FilterSizeKB());
    f->SetThumbnailSizePx(fFormData->ThumbnailSizePx());
    f->SetPnlFilesWidth(view.PanelWidth(view.pnlFiles));
    f->SetPnlOriginalWidth(view.PanelWidth(view.pnlOriginal));
    f->SetApplyToAll(view.cbApplyToAll->isChecked());
    f->SetJSONFilename(view.ebFilename->text());
    f->SetSourcePrefix(view.ebPrefix->text());
    f->SetRunScript(fFormData->RunScript());
    f->SetCreateThumbnails(view.cbCreateThumbnails->isChecked());
  }
  return r;
}

void TMainController::ApplyClick(QObject* /*Sender*/) {
  TMainView& view = View();
  if (TImageConfig* r = FormToObj(nullptr)) r->SetFreeOnChange(false);

  QListWidget* list = view.cblFiles;
  int found = -1;
  for (int i = 0; i < list->count(); ++i) {
    if (GetFullFilename(list->item(i)->text()) == fSelectedFilename) {
      found = i;
      break;
    }
  }
  if (found < 0) return;
  {
    // Selecting and ticking from code is not a click on the list.
    const QSignalBlocker blocker(list);
    list->setCurrentRow(found);
    list->item(found)->setCheckState(Qt::Checked);
  }

  if (!fImageConfig) return;
  fImageConfig->SetRecordModified(false);
  view.cbApplyToAll->setChecked(false);
  view.btnApply->setEnabled(false);
  view.btnStart->setEnabled(true);
}

bool TMainController::AllowStart() {
  TMainView& view = View();
  return StartAllowed(GatherFormState(), view.SelectedFileCount());
}

bool TMainController::FileIsSelected() {
  const QListWidget* list = View().cblFiles;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->checkState() == Qt::Checked) return true;
  }
  return false;
}

void TMainController::CompressClick(QObject* Sender) {
  TMainView& view = View();
  const bool compress = view.cbCompress->isChecked();
  const bool quality = compress && view.seTargetKBs->value() == 0;
  view.seQuality->setEnabled(quality);
  view.tbQuality->setEnabled(quality);
  view.seTargetKBs->setEnabled(compress && !view.rbQuality->isChecked());
  view.lbQuality->setEnabled(compress);
  view.lbTargetKB->setEnabled(compress);
  CheckCompressPreviewLoad(Sender);
  view.btnStart->setEnabled(AllowStart());
}

void TMainController::ApplyGraphicsClick(QObject* Sender) {
  CheckCompressPreviewLoad(Sender);
  ApplyGraphicsGroupRule();
}

void TMainController::SetShrinkState(QObject* Sender) {
  TMainView& view = View();
  if (view.Loading()) return;
  ApplyGraphicsGroupRule();
  CheckCompressPreviewLoad(Sender);
  view.btnStart->setEnabled(AllowStart());
}

void TMainController::IncludeInFileClick(QObject* /*Sender*/) {
  TMainView& view = View();
  const bool include = view.cbIncludeInJSONFile->isChecked();
  view.ebTitle->setEnabled(include);
  view.lbTitle->setEnabled(include);
  view.lbDescription->setEnabled(include);
  view.ebDescription->setEnabled(include);
  view.btnApply->setEnabled(true);
  view.btnStart->setEnabled(AllowStart());
}

void TMainController::QualityRadioClick(QObject* Sender) {
  TMainView& view = View();
  const bool target = view.rbTarget->isChecked();
  view.seTargetKBs->setEnabled(target);
  view.seQuality->setEnabled(view.rbQuality->isChecked());
  view.tbQuality->setEnabled(view.rbQuality->isChecked());
  if (!target) view.seTargetKBs->setValue(0);
  CheckCompressPreviewLoad(Sender);
}

void TMainController::TargetFilesizeChange(QObject* /*Sender*/) {
  TMainView& view = View();
  const bool quality = view.seTargetKBs->value() <= 0;
  view.seQuality->setEnabled(quality);
  view.tbQuality->setEnabled(quality);
  view.btnApply->setEnabled(true);
}

void TMainController::QualityChange(QObject* Sender) {
  TMainView& view = View();
  if (fLoadingPreview) return;
  // The spin edit first: the preview reads the quality from it, so the other way round the
  // pane would show the result of the quality before the move.
  view.seQuality->setValue(view.tbQuality->value());
  CheckCompressPreviewLoad(Sender);
}

void TMainController::ApplyGraphicsGroupRule() {
  TMainView& view = View();
  const bool alter = view.cbApplyGraphics->isChecked();
  view.rbByWidth->setEnabled(alter);
  view.rbByHeight->setEnabled(alter);
  const bool byWidth = alter && view.rbByWidth->isChecked();
  const bool byHeight = alter && view.rbByHeight->isChecked();
  view.seMaxWidthPx->setEnabled(byWidth);
  view.lbMaxWidthPx->setEnabled(byWidth);
  view.seMaxHeightPx->setEnabled(byHeight);
  view.lbMaxHeightPx->setEnabled(byHeight);
  view.cbResampleMode->setEnabled(alter);
  view.cbRotateAmount->setEnabled(alter);
  view.lbResampling->setEnabled(alter);
  view.lbRotation->setEnabled(alter);
}

}  // namespace vellumo
