// TMainController: creation and destruction, the per-image records, the window-wide helpers and
// the small dialogs it drives.

#include "uMainController.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitterHandle>
#include <QSpinBox>
#include <QWidget>

#include "uDlgThumbnailSize.h"
#include "uDynamicScript.h"
#include "uFormRules.h"
#include "uMainView.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"
#include "uMainModel.h"
#include "uPathText.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

// A plain function, so that its address can be registered with TFormData as the pictures folder
// provider; it asks the platform afresh on each call.
QString PlatformPicturesFolder() { return Platform().PicturesFolder(); }

// Controls that hold no controls of ours: their inner widgets belong to Qt and keep following
// their owner's enabled state.
bool IsAtomicControl(const QWidget* w) {
  // A cast gives null for an unrelated class, and derived classes match too: a QSpinBox counts
  // through QAbstractSpinBox, a QPlainTextEdit through QAbstractScrollArea.
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QAbstractScrollArea*>(w);
}

}  // namespace

// The owner must be a TMainView; any other object, or null, throws before a single helper is
// created.
TMainController::TMainController(QObject* AOwnerView) {
  TMainView* view = qobject_cast<TMainView*>(AOwnerView);
  if (!view) throw EUnsupportedClassType();
  fMainView = AOwnerView;
  fMainModel = std::make_unique<TMainModel>();

  fOrigPnlGlobalsWidth = view->pnlGlobals->width();
  fOrigPnlIncludeFileWidth = view->pnlIncludeInFile->width();
  fOrigPnlCompressionWidth = view->pnlCompression->width();

  view->seTargetKBs->setEnabled(false);

  // Deployment script runner: its process belongs to the window as well.
  fDynamicScript = std::make_unique<TDynamicScript>(view);

  fMessages.clear();
  fNumProcessed = 0;
  fTotalSavedKB = 0;
  fSelectedFilename.clear();
  fPersistFilename.clear();

  // Form-wide records ask the platform for the pictures folder, as the controller does.
  TFormData::SetPicturesFolderProvider(&PlatformPicturesFolder);
  fWorkingDir = Platform().PicturesFolder();
  fOutputDir = TFormData::DefaultOutputDir(fWorkingDir);

  fJPEGCompressor = std::make_unique<TJPEGCompressor>();
  fImageChanged = true;
  fDragAndDropping = false;

  // Created after the provider is registered, because form-wide records get the pictures folder
  // through it.
  fFormData = std::make_unique<TFormData>();
  fImageConfigList.clear();

  ToggleScriptLog(true);
}

// fImageConfig only borrows a record from fImageConfigList, so it is set to null before the list
// destroys its records.
TMainController::~TMainController() {
  fFormData.reset();
  fMainModel.reset();
  fImageConfig = nullptr;
  fImageConfigList.clear();
  fDynamicScript.reset();
  fJPEGCompressor.reset();
  fMessages.clear();
}

// Throws instead of returning null, so callers can use the reference without a check.
TMainView& TMainController::View() const {
  TMainView* view = qobject_cast<TMainView*>(fMainView);
  if (!view) throw EUnsupportedClassType();
  return *view;
}

// Takes ownership and destroys the previous record, so pointers to that one dangle. Passing null
// would break EnsureImageConfig and ShowDlgThumbnailSize, which dereference fFormData unchecked.
void TMainController::SetFormData(std::unique_ptr<TFormData> value) { fFormData = std::move(value); }


// Points fImageConfig at the selected file's record, creating it on first use. With no file
// selected, fImageConfig keeps its former value, which may be null.
void TMainController::EnsureImageConfig() {
  if (fSelectedFilename.isEmpty()) return;
  auto it = fImageConfigList.find(fSelectedFilename);
  if (it != fImageConfigList.end()) {
    fImageConfig = it->second.get();
    return;
  }
  auto record = std::make_unique<TImageConfig>(ImageConfigFromFormData(*fFormData, fSelectedFilename));
  // The raw pointer is taken before the move empties `record`. It stays valid while the map grows,
  // since the map holds owning pointers and not the records themselves.
  fImageConfig = record.get();
  fImageConfigList[fSelectedFilename] = std::move(record);
}

// Changes the current selection as a side effect: afterwards fSelectedFilename and fImageConfig
// refer to this file. The record is made current before FormToObj is called.
TImageConfig* TMainController::ConfigForRun(const QString& AFilename) {
  fSelectedFilename = AFilename;
  EnsureImageConfig();
  if (View().cbApplyToAll->isChecked()) FormToObj(nullptr);
  return fImageConfig;
}

// Every record pointer handed out earlier, including those from ConfigForRun, is invalid after
// this call.
void TMainController::ClearConfigList() {
  fImageConfig = nullptr;
  fImageConfigList.clear();
}

void TMainController::ShowDlgThumbnailSize(QObject* /*Sender*/) {
  TMainView& view = View();
  // Owned here as well as by the window, so it goes whatever happens below.
  std::unique_ptr<TDlgThumbnailSize> dlg = std::make_unique<TDlgThumbnailSize>(&view);
  dlg->SetSizePx(fFormData->ThumbnailSizePx());
  dlg->exec();
  // The dialog's own modified flag decides, not the result of exec().
  if (dlg->RecordModified()) fFormData->SetThumbnailSizePx(dlg->SizePx());
}

void TMainController::SetControlState(bool AEnabled) {
  TMainView& view = View();
  SetChildControlES(view.pnlImage, AEnabled);
  SetChildControlES(view.pnlOriginal, AEnabled);
  view.lbFiles->setEnabled(AEnabled);
  view.cbCompressPreview->setEnabled(AEnabled);
  view.cbStretch->setEnabled(AEnabled);
  view.cbStretchOriginal->setEnabled(AEnabled);
  view.imgHome->setEnabled(AEnabled);
}

// Works depth first: the children of a container are set before the container itself. Each child
// is set explicitly, and Qt keeps a child disabled that way off even when its parent is enabled
// again, so a call with false needs a matching call with true.
void TMainController::SetChildControlES(QWidget* AParentControl, bool AEnabled) {
  // Images keep their own state: the original stays as it is when the preview area goes off.
  if (!AParentControl || qobject_cast<TImageView*>(AParentControl)) return;
  if (!IsAtomicControl(AParentControl)) {
    const QList<QWidget*> children =
        AParentControl->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
      // Passes over separate windows parented here and the inner widgets whose names start with
      // "qt_".
      if (child->isWindow() || child->objectName().startsWith(QLatin1String("qt_"))) continue;
      SetChildControlES(child, AEnabled);
    }
  }
  AParentControl->setEnabled(AEnabled);
}

// At startup the script panel and its splitter are hidden whatever RunScript() says, and the log
// is emptied. Later calls let RunScript() decide the visibility and leave the log text alone.
void TMainController::ToggleScriptLog(bool AStartup) {
  TMainView& view = View();
  if (AStartup) {
    view.pnlScript->setVisible(false);
    view.spScript->setVisible(false);
    view.mmScript->clear();
  } else {
    view.pnlScript->setVisible(RunScript());
    view.spScript->setVisible(RunScript());
  }
}

}  // namespace vellumo
