#include "uFrmMain.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <utility>

#include "uApplication.h"
#include "uElidedLabel.h"
#include "uFlowLayout.h"
#include "uFormFont.h"
#include "uFrmShellScript.h"
#include "uImageView.h"
#include "uMainController.h"
#include "uPathText.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

// Design sizes.
constexpr int kClientWidth = 1522;
constexpr int kClientHeight = 800;
constexpr int kFilesPanelWidth = 185;
constexpr int kOriginalSplitterLeft = 784;
constexpr int kGroupWidth = 370;
constexpr int kSizeFieldWidth = 54;
constexpr int kBottomBarHeight = 35;
constexpr int kScriptSplitterHeight = 6;
constexpr int kWorkSplitterWidth = 5;
constexpr int kMinPreviewWidth = 120;
// How far a narrower window shrinks the side panels before the preview gives up any room.
constexpr int kFilesPanelLeastWidth = 120;
constexpr int kOriginalPanelLeastWidth = 200;

const char* const kCloseQuestion = "Are you sure you want to close this application?";
const char* const kCancelRunQuestion =
    "Images are being compressed.\r\n\r\nCancel the run and close? The images being compressed "
    "now are finished first; the others are left as they are.";
const char* const kStartPathNotFound = "Path not found: %1";
const char* const kSettingsSavedText =
    "The current settings have been saved.\r\n\r\nThey will be used as your default settings and "
    "restored on the next startup.";

// Hints.
const char* const kHintStartPath = "Double click to show select dialog. Press Enter to apply";
const char* const kHintOutputDir = "Double click to show select dialog";
const char* const kHintQuality = "Press Enter key or leave field to set the value";
const char* const kHintTargetKBs = " Set to 0 to disable";
const char* const kHintTrackBar = "Quality";
const char* const kHintApplyGraphics = "Reduce size, rotate and resample for improved image quality";
const char* const kHintAspectRatio = "Maintains aspect ratio";
const char* const kHintMaxWidth = "Press Enter or leave field to Apply. Set to 0 to disable";
const char* const kHintMaxHeight = "Press Enter or leave field to Apply. Set to 0 to disable.";
const char* const kHintResample = "Higher values result in improved quality when resizing and/or rotating";
const char* const kHintApplyToAll = "Use the current settings displayed for all the selected images";
const char* const kHintCreateThumbnails = "Use the same settings for all the selected images";
const char* const kHintFilename = "Leaving blank will not create a JSON file.";
const char* const kHintPrefix = "The directory name on the remote server ";
const char* const kHintFiles = "Drag and drop images and directories";
const char* const kHintStretch = "May reduce image preview qualty";
const char* const kHintApply = "Apply settings to the current image";
const char* const kHintStart = "Start processing all of the selected images. Replaces existing files";
const char* const kHintBestFit = "Improves image preview quality for large images";
const char* const kHintReplaceOriginals = "Save disk space";

template <typename W>
W* Named(W* AWidget, const char* AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

QAction* NewAction(QObject* AOwner, const char* AName, const QString& ACaption,
                   const QKeySequence& AKey = {}, bool ACheckable = false) {
  auto* action = new QAction(ACaption, AOwner);
  action->setObjectName(QString::fromLatin1(AName));
  if (!AKey.isEmpty()) action->setShortcut(AKey);
  action->setCheckable(ACheckable);
  return action;
}

bool IsEnterKey(const QEvent* AEvent) {
  if (AEvent->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(AEvent)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Leaving a field: focus moved elsewhere inside the window, not to a popup or another window.
bool IsLeave(const QEvent* AEvent) {
  if (AEvent->type() != QEvent::FocusOut) return false;
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(AEvent)->reason();
  return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

// A row of controls that keeps at least its minimum width: in a narrower panel the row is cut off
// at the panel's edge instead of its controls being squeezed on top of each other.
class TClipRow : public QWidget {
 public:
  // AOnChange runs whenever the row's contents ask for a new layout (a figure's text changed).
  explicit TClipRow(QWidget* AParent, std::function<void()> AOnChange = {})
      : QWidget(AParent), fRow(new QWidget(this)), fOnChange(std::move(AOnChange)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fRow->installEventFilter(this);
  }
  QWidget* Row() const { return fRow; }
  QSize sizeHint() const override { return fRow->sizeHint(); }
  QSize minimumSizeHint() const override { return {0, fRow->minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { Place(); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == fRow && event->type() == QEvent::LayoutRequest) {
      if (fOnChange) fOnChange();
      updateGeometry();
      Place();
    }
    return false;
  }

 private:
  void Place() { fRow->setGeometry(0, 0, std::max(width(), fRow->minimumSizeHint().width()), height()); }

  QWidget* fRow;
  std::function<void()> fOnChange;
};

// The work area's splitter: after it has shared out a new size itself, the window shares the
// room out its own way (the preview first).
class TWorkSplitter : public QSplitter {
 public:
  TWorkSplitter(Qt::Orientation AOrientation, QWidget* AParent, std::function<void()> AOnResize)
      : QSplitter(AOrientation, AParent), fOnResize(std::move(AOnResize)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    if (fOnResize) fOnResize();
  }

 private:
  std::function<void()> fOnResize;
};

QSpinBox* NewSpinEdit(QWidget* AParent, const char* AName, int AMin, int AMax, int AWidth) {
  auto* spin = Named(new QSpinBox(AParent), AName);
  spin->setRange(AMin, AMax);
  spin->setFixedWidth(AWidth);
  return spin;
}

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : TMainView(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Vellumo"));
  setFont(FormFont());

  CreateMenus();
  CreateControls();

  // Creation order.
  setAcceptDrops(true);
  fFormOpenClose = true;
  FilenameList.clear();
  fDirectoryScanned = true;
  fFormCreating = true;
  fLoading = false;
  seTargetKBs->setValue(0);
  tbQuality->setRange(1, 100);
  seQuality->setRange(1, 100);
  seQuality->setValue(100);
  seMaxWidthPx->setValue(2560);
  seMaxHeightPx->setValue(1920);
  pcMain->setCurrentWidget(tsHome);
  SetPanelWidth(pnlFiles, kFilesPanelWidth);
  const int menuHeight = menuBar()->sizeHint().height();
  resize(kClientWidth, kClientHeight + menuHeight);
  // The design size does not fit every screen (1280 by 800 is common); the window opens at most
  // as large as the area the desktop leaves for windows.
  if (const QScreen* screen = this->screen()) FitIntoScreen(screen->availableGeometry());
  SetPanelWidth(pnlOriginal, kClientWidth - kOriginalSplitterLeft - kWorkSplitterWidth);
  fMainController = std::make_unique<TMainController>(this);
  ebOutputDir->setText(fMainController->OutputDir());
  fPrevScanPath.clear();

  SetAccessibility();
  ConnectEvents();
}

TFrmMain::~TFrmMain() {
  // Children still report changes while Qt deletes them; nobody should hear them any more.
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
  FilenameList.clear();
  if (fMainController) {
    try {
      fMainController->ClearConfigList();
    } catch (...) {
      // A failure while the window goes away is of no use to anybody.
    }
  }
  fMainController.reset();
}

// ---------------------------------------------------------------------------------------------
// Construction

void TFrmMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));

  // Menu titles carry a mnemonic so that every menu opens from the keyboard.
  miFile = Named(bar->addMenu(QStringLiteral("&File")), "miFile");
  mmiOpenFolder = NewAction(this, "mmiOpenFolder", QStringLiteral("Open folder"), Qt::Key_F2);
  mmiOpen = NewAction(this, "mmiOpen", QStringLiteral("Add JPGs"), Qt::Key_F3);
  miSelectOutputDir = NewAction(this, "miSelectOutputDir", QStringLiteral("Select output folder"));
  miFileSaveSettings = NewAction(this, "miFileSaveSettings", QStringLiteral("Save form settings"));
  CloseApplication1 = NewAction(this, "CloseApplication1", QStringLiteral("Close "));
  miFile->addAction(mmiOpenFolder);
  miFile->addAction(mmiOpen);
  miFile->addAction(miSelectOutputDir);
  miFile->addSeparator();
  miFile->addAction(miFileSaveSettings);
  miFile->addSeparator();
  miFile->addAction(CloseApplication1);

  miView = Named(bar->addMenu(QStringLiteral("&View")), "miView");
  miHideFiles = NewAction(this, "miHideFiles", QStringLiteral("Hide selected images"), Qt::Key_F1, true);
  miHideConfig = NewAction(this, "miHideConfig", QStringLiteral("Hide configuration"), Qt::Key_F9, true);
  miHideOriginal =
      NewAction(this, "miHideOriginal", QStringLiteral("Hide original image"), Qt::Key_F10, true);
  miFullscreen = NewAction(this, "miFullscreen", QStringLiteral("Fullscreen"), Qt::Key_F12, true);
  ClearImageList1 = NewAction(this, "ClearImageList1", QStringLiteral("Clear Image List"));
  miApplyBestFit = NewAction(this, "miApplyBestFit",
                             QStringLiteral("Auto Scale (improves preview quality)"), Qt::Key_F11, true);
  miApplyBestFit->setChecked(true);
  miApplyBestFit->setToolTip(QString::fromLatin1(kHintBestFit));
  miView->addAction(miHideFiles);
  miView->addAction(miHideConfig);
  miView->addAction(miHideOriginal);
  miView->addAction(miFullscreen);
  miView->addSeparator();
  miView->addAction(ClearImageList1);
  miView->addSeparator();
  miView->addAction(miApplyBestFit);
  miView->setToolTipsVisible(true);
  // "Refresh" sits in no menu; it is there for its key.
  miRefresh = NewAction(this, "miRefresh", QStringLiteral("Refresh"), Qt::Key_F5);

  miFilter = Named(bar->addMenu(QStringLiteral("F&ilter")), "miFilter");
  miFilesSizeFilter =
      NewAction(this, "miFilesSizeFilter", QStringLiteral("By image file size"), Qt::Key_F4);
  miFilter->addAction(miFilesSizeFilter);

  miSettings = Named(bar->addMenu(QStringLiteral("&Settings")), "miSettings");
  cbSetThumbnailSize = NewAction(this, "cbSetThumbnailSize", QStringLiteral("Set thumbnail size"));
  miReplaceOriginals =
      NewAction(this, "miReplaceOriginals", QStringLiteral("Replace original images"), {}, true);
  miReplaceOriginals->setToolTip(QString::fromLatin1(kHintReplaceOriginals));
  miDeepScan = NewAction(this, "miDeepScan", QStringLiteral("Deep scan (scan sub folders)"),
                         Qt::Key_F6, true);
  miAutoPrefix = NewAction(this, "miAutoPrefix",
                           QStringLiteral("Auto source prefix (append output dir name)"), {}, true);
  miSaveSettings = NewAction(this, "miSaveSettings", QStringLiteral("Save form settings"));
  miRestoreDefaults = NewAction(this, "miRestoreDefaults", QStringLiteral("Restore defaults"));
  miSettings->addAction(cbSetThumbnailSize);
  miSettings->addAction(miReplaceOriginals);
  miSettings->addAction(miDeepScan);
  miSettings->addAction(miAutoPrefix);
  miParallelFiles = Named(miSettings->addMenu(QStringLiteral("Parallel files")), "miParallelFiles");
  CreateParallelFilesMenu();
  miKeepMetadata = NewAction(this, "miKeepMetadata", QStringLiteral("Keep metadata"), {}, true);
  miKeepMetadata->setToolTip(
      QStringLiteral("Results keep the photo's EXIF, XMP and comments (GPS position, camera serial number); "
                     "off, only its colour profile"));
  miKeepMetadata->setChecked(TMainController::KeepMetadata());
  connect(miKeepMetadata, &QAction::toggled, this, [](bool on) { TMainController::SetKeepMetadata(on); });
  miSettings->addAction(miKeepMetadata);
  miSettings->addSeparator();
  miSettings->addAction(miSaveSettings);
  miSettings->addAction(miRestoreDefaults);
  miSettings->setToolTipsVisible(true);

  miAdvanced = Named(bar->addMenu(QStringLiteral("&Advanced")), "miAdvanced");
  miDeploymentScript =
      NewAction(this, "miDeploymentScript", QStringLiteral("Deployment Script Editor"));
  miAdvanced->addAction(miDeploymentScript);

  miProduct = Named(bar->addMenu(QStringLiteral("&Product")), "miProduct");
  miDownload = NewAction(this, "miDownload", QStringLiteral("Download latest version"));
  miProduct->addAction(miDownload);

  miHelp = Named(bar->addMenu(QStringLiteral("&Help")), "miHelp");
  miContact = NewAction(this, "miContact", QStringLiteral("Contact support"));
  miHelp->addAction(miContact);

  // Function keys answer wherever the focus is in the window, also for items that are hidden
  // or sit in no menu, so every keyed item belongs to the window as well.
  for (QAction* keyed : {mmiOpenFolder, mmiOpen, miHideFiles, miHideConfig, miHideOriginal,
                         miFullscreen, miApplyBestFit, miRefresh, miFilesSizeFilter, miDeepScan}) {
    keyed->setShortcutContext(Qt::WindowShortcut);
    addAction(keyed);
  }

  // Context menus.
  pmCheckBoxList = Named(new QMenu(this), "pmCheckBoxList");
  mniSelectAll = NewAction(this, "mniSelectAll", QStringLiteral("Select all"));
  mniUnSelectAll = NewAction(this, "mniUnSelectAll", QStringLiteral("Deselect all"));
  miHideSelectedImages = NewAction(this, "miHideSelectedImages", QStringLiteral("Hide"));
  miClearFiles = NewAction(this, "miClearFiles", QStringLiteral("Clear"));
  miShowInGallery = NewAction(this, "miShowInGallery", QStringLiteral("Open in Gallery"));
  miOpenWithPaint = NewAction(this, "miOpenWithPaint", QStringLiteral("Open in Paint"));
  miShowInExplorer = NewAction(this, "miShowInExplorer", QStringLiteral("Show in folder"));
  pmCheckBoxList->addAction(mniSelectAll);
  pmCheckBoxList->addAction(mniUnSelectAll);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miHideSelectedImages);
  pmCheckBoxList->addAction(miClearFiles);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miShowInGallery);
  pmCheckBoxList->addAction(miOpenWithPaint);
  pmCheckBoxList->addSeparator();
  pmCheckBoxList->addAction(miShowInExplorer);

  pmViews = Named(new QMenu(this), "pmViews");
  miSplit = NewAction(this, "miSplit", QStringLiteral("Split"));
  miHideOriginalPm = NewAction(this, "miHideOriginalPm", QStringLiteral("Hide Original"), {}, true);
  miHideImageList =
      NewAction(this, "miHideImageList", QStringLiteral("Hide Selected Images"), {}, true);
  miImgFullscreen = NewAction(this, "miImgFullscreen", QStringLiteral("Fullscreen"), {}, true);
  pmViews->addAction(miSplit);
  pmViews->addSeparator();
  pmViews->addAction(miHideOriginalPm);
  pmViews->addAction(miHideImageList);
  pmViews->addAction(miImgFullscreen);

  pmLogs = Named(new QMenu(this), "pmLogs");
  miClear = NewAction(this, "miClear", QStringLiteral("Clear"));
  pmLogs->addAction(miClear);

  pmScriptLogs = Named(new QMenu(this), "pmScriptLogs");
  miClearSciptLogs = NewAction(this, "miClearSciptLogs", QStringLiteral("Clear"));
  pmScriptLogs->addAction(miClearSciptLogs);
}

void TFrmMain::CreateControls() {
  auto* central = Named(new QWidget(this), "pnlClient");
  setCentralWidget(central);
  auto* clientLayout = new QVBoxLayout(central);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);

  // Pages first, the bottom bar below them; created in this order so Tab follows the layout.
  pcMain = Named(new QTabWidget(central), "pcMain");
  tsHome = Named(new QWidget(pcMain), "tsHome");
  tsLogs = Named(new QWidget(pcMain), "tsLogs");
  pcMain->addTab(tsHome, QStringLiteral("Home"));
  pcMain->addTab(tsLogs, QStringLiteral("Logs"));
  clientLayout->addWidget(pcMain, 1);

  auto* homeLayout = new QVBoxLayout(tsHome);
  homeLayout->setContentsMargins(4, 4, 4, 4);
  homeLayout->setSpacing(4);

  // 1. Directory panel.
  pnlConfig = Named(new QWidget(tsHome), "pnlConfig");
  auto* configLayout = new QGridLayout(pnlConfig);
  configLayout->setContentsMargins(2, 2, 2, 2);
  configLayout->setHorizontalSpacing(6);
  configLayout->setVerticalSpacing(4);
  lbStartPath = Named(new QLabel(QStringLiteral("Source Directory:"), pnlConfig), "lbStartPath");
  ebStartPath = Named(new QLineEdit(pnlConfig), "ebStartPath");
  ebStartPath->setToolTip(QString::fromLatin1(kHintStartPath));
  lbOutputDir = Named(new QLabel(QStringLiteral("Output Directory:"), pnlConfig), "lbOutputDir");
  ebOutputDir = Named(new QLineEdit(pnlConfig), "ebOutputDir");
  ebOutputDir->setToolTip(QString::fromLatin1(kHintOutputDir));
  configLayout->addWidget(lbStartPath, 0, 0);
  configLayout->addWidget(ebStartPath, 0, 1);
  configLayout->addWidget(lbOutputDir, 1, 0);
  configLayout->addWidget(ebOutputDir, 1, 1);
  configLayout->setColumnStretch(1, 1);
  homeLayout->addWidget(pnlConfig);

  // 2. Settings panel: four groups that wrap on narrow windows.
  pnlConfigFlow = Named(new QWidget(tsHome), "pnlConfigFlow");
  // Spacing and margins chosen so that, with the page's frame, all four groups share a row from
  // a client width of 1519 and two do from 767. Rows touch, so the panel is as high as its
  // rows of groups together.
  auto* flow = new TFlowLayout(pnlConfigFlow, 6, 0);
  flow->setContentsMargins(4, 0, 5, 0);
  // Preferred, not Fixed: a fixed height would pin the panel to one row.
  QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  flowPolicy.setHeightForWidth(true);
  pnlConfigFlow->setSizePolicy(flowPolicy);

  auto newGroup = [this](const char* AName) {
    auto* group = Named(new QGroupBox(pnlConfigFlow), AName);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    return group;
  };

  // Compression.
  pnlCompression = newGroup("pnlCompression");
  {
    auto* grid = static_cast<QGridLayout*>(pnlCompression->layout());
    cbCompress = Named(new QCheckBox(QStringLiteral("Compress"), pnlCompression), "cbCompress");
    rbQuality = Named(new QRadioButton(QStringLiteral("Quality:"), pnlCompression), "rbQuality");
    rbQuality->setChecked(true);
    seQuality = NewSpinEdit(pnlCompression, "seQuality", 1, 100, 64);
    seQuality->setValue(100);
    seQuality->setToolTip(QString::fromLatin1(kHintQuality));
    tbQuality = Named(new QSlider(Qt::Horizontal, pnlCompression), "tbQuality");
    tbQuality->setRange(1, 100);
    tbQuality->setValue(90);
    tbQuality->setPageStep(1);
    tbQuality->setSingleStep(1);
    tbQuality->setTickPosition(QSlider::NoTicks);
    tbQuality->setToolTip(QString::fromLatin1(kHintTrackBar));
    lbQuality = Named(new QLabel(pnlCompression), "lbQuality");
    rbTarget = Named(new QRadioButton(QStringLiteral("Target (KB):"), pnlCompression), "rbTarget");
    seTargetKBs = NewSpinEdit(pnlCompression, "seTargetKBs", INT_MIN, INT_MAX, 64);
    seTargetKBs->setValue(0);
    seTargetKBs->setEnabled(false);
    seTargetKBs->setToolTip(QString::fromLatin1(kHintTargetKBs));
    lbTargetKB = Named(new QLabel(pnlCompression), "lbTargetKB");
    grid->addWidget(cbCompress, 0, 0, 1, 4);
    grid->addWidget(rbQuality, 1, 0);
    grid->addWidget(seQuality, 1, 1);
    grid->addWidget(tbQuality, 1, 2);
    grid->addWidget(lbQuality, 1, 3);
    grid->addWidget(rbTarget, 2, 0);
    grid->addWidget(seTargetKBs, 2, 1);
    grid->addWidget(lbTargetKB, 2, 2, 1, 2);
    grid->setColumnStretch(2, 1);
  }

  // Graphics.
  pnlGraphics = newGroup("pnlGraphics");
  {
    auto* grid = static_cast<QGridLayout*>(pnlGraphics->layout());
    cbApplyGraphics =
        Named(new QCheckBox(QStringLiteral("Alter Graphics"), pnlGraphics), "cbApplyGraphics");
    cbApplyGraphics->setToolTip(QString::fromLatin1(kHintApplyGraphics));
    rbByWidth = Named(new QRadioButton(QStringLiteral("Max Width"), pnlGraphics), "rbByWidth");
    rbByWidth->setChecked(true);
    rbByWidth->setToolTip(QString::fromLatin1(kHintAspectRatio));
    lbMaxWidthPx = Named(new QLabel(QStringLiteral(" (px):"), pnlGraphics), "lbMaxWidthPx");
    // The size fields are a little narrower than the others (they hold four digits) so that
    // the resampling list shows its longest item whole within the group's width.
    seMaxWidthPx = NewSpinEdit(pnlGraphics, "seMaxWidthPx", INT_MIN, INT_MAX, kSizeFieldWidth);
    seMaxWidthPx->setValue(2560);
    seMaxWidthPx->setToolTip(QString::fromLatin1(kHintMaxWidth));
    lbResampling = Named(new QLabel(QStringLiteral("Resampling:"), pnlGraphics), "lbResampling");
    cbResampleMode = Named(new QComboBox(pnlGraphics), "cbResampleMode");
    cbResampleMode->setEditable(true);
    cbResampleMode->setInsertPolicy(QComboBox::NoInsert);
    cbResampleMode->addItems({QStringLiteral("None"), QStringLiteral("Fastest"),
                              QStringLiteral("Recommended "), QStringLiteral("Best")});
    cbResampleMode->setCurrentIndex(-1);
    cbResampleMode->setToolTip(QString::fromLatin1(kHintResample));
    // Wide enough for its longest item ("Recommended "), and never squeezed below that.
    cbResampleMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbResampleMode->setMinimumWidth(cbResampleMode->sizeHint().width());

    rbByHeight = Named(new QRadioButton(QStringLiteral("Max Height"), pnlGraphics), "rbByHeight");
    rbByHeight->setToolTip(QString::fromLatin1(kHintAspectRatio));
    lbMaxHeightPx = Named(new QLabel(QStringLiteral(" (px):"), pnlGraphics), "lbMaxHeightPx");
    seMaxHeightPx = NewSpinEdit(pnlGraphics, "seMaxHeightPx", INT_MIN, INT_MAX, kSizeFieldWidth);
    seMaxHeightPx->setValue(1920);
    seMaxHeightPx->setToolTip(QString::fromLatin1(kHintMaxHeight));
    lbRotation = Named(new QLabel(QStringLiteral("Rotation:"), pnlGraphics), "lbRotation");
    cbRotateAmount = Named(new QComboBox(pnlGraphics), "cbRotateAmount");
    cbRotateAmount->setEditable(true);
    cbRotateAmount->setInsertPolicy(QComboBox::NoInsert);
    cbRotateAmount->addItems({QStringLiteral("None"), QStringLiteral("90°"), QStringLiteral("180°"),
                              QStringLiteral("270°")});
    cbRotateAmount->setCurrentIndex(0);
    // The lists are narrow: show a chosen caption from its start rather than scrolled to its end.
    for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
      QObject::connect(list, &QComboBox::currentIndexChanged, list->lineEdit(),
                       [list] { list->lineEdit()->setCursorPosition(0); });
    }

    // Alter Graphics starts unticked, so everything under it starts disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{
             rbByWidth, rbByHeight, lbMaxWidthPx, seMaxWidthPx, lbMaxHeightPx, seMaxHeightPx,
             lbResampling, cbResampleMode, lbRotation, cbRotateAmount}) {
      w->setEnabled(false);
    }
    grid->setHorizontalSpacing(2);
    grid->addWidget(cbApplyGraphics, 0, 0, 1, 5);
    grid->addWidget(rbByWidth, 1, 0);
    grid->addWidget(lbMaxWidthPx, 1, 1);
    grid->addWidget(seMaxWidthPx, 1, 2);
    grid->addWidget(lbResampling, 1, 3);
    grid->addWidget(cbResampleMode, 1, 4);
    grid->addWidget(rbByHeight, 2, 0);
    grid->addWidget(lbMaxHeightPx, 2, 1);
    grid->addWidget(seMaxHeightPx, 2, 2);
    grid->addWidget(lbRotation, 2, 3);
    grid->addWidget(cbRotateAmount, 2, 4);
    grid->setColumnStretch(4, 1);
  }

  // JSON.
  pnlIncludeInFile = newGroup("pnlIncludeInFile");
  {
    auto* grid = static_cast<QGridLayout*>(pnlIncludeInFile->layout());
    cbIncludeInJSONFile = Named(new QCheckBox(QStringLiteral("Include in JSON file"), pnlIncludeInFile),
                                "cbIncludeInJSONFile");
    lbTitle = Named(new QLabel(QStringLiteral("Title:"), pnlIncludeInFile), "lbTitle");
    ebTitle = Named(new QLineEdit(pnlIncludeInFile), "ebTitle");
    lbDescription = Named(new QLabel(QStringLiteral("Description:"), pnlIncludeInFile), "lbDescription");
    ebDescription = Named(new QLineEdit(pnlIncludeInFile), "ebDescription");
    for (QWidget* w : std::initializer_list<QWidget*>{lbTitle, ebTitle, lbDescription, ebDescription}) {
      w->setEnabled(false);
    }
    grid->addWidget(cbIncludeInJSONFile, 0, 0, 1, 2);
    grid->addWidget(lbTitle, 1, 0);
    grid->addWidget(ebTitle, 1, 1);
    grid->addWidget(lbDescription, 2, 0);
    grid->addWidget(ebDescription, 2, 1);
    grid->setColumnStretch(1, 1);
  }

  // Global settings.
  pnlGlobals = newGroup("pnlGlobals");
  {
    auto* grid = static_cast<QGridLayout*>(pnlGlobals->layout());
    lbGlobals = Named(new QLabel(QStringLiteral(" Global Settings"), pnlGlobals), "lbGlobals");
    cbApplyToAll = Named(new QCheckBox(QStringLiteral("Global"), pnlGlobals), "cbApplyToAll");
    cbApplyToAll->setChecked(true);
    cbApplyToAll->setToolTip(QString::fromLatin1(kHintApplyToAll));
    cbCreateThumbnails =
        Named(new QCheckBox(QStringLiteral("Create thumbnails"), pnlGlobals), "cbCreateThumbnails");
    cbCreateThumbnails->setChecked(true);
    cbCreateThumbnails->setToolTip(QString::fromLatin1(kHintCreateThumbnails));
    lbFilename = Named(new QLabel(QStringLiteral("Filename:"), pnlGlobals), "lbFilename");
    ebFilename = Named(new QLineEdit(QStringLiteral("images.json"), pnlGlobals), "ebFilename");
    ebFilename->setToolTip(QString::fromLatin1(kHintFilename));
    lbPrefix = Named(new QLabel(QStringLiteral("Source Prefix:"), pnlGlobals), "lbPrefix");
    ebPrefix = Named(new QLineEdit(QStringLiteral("images/Compressed"), pnlGlobals), "ebPrefix");
    ebPrefix->setToolTip(QString::fromLatin1(kHintPrefix));
    auto* switches = new QHBoxLayout;
    switches->setSpacing(8);
    switches->addWidget(cbApplyToAll);
    switches->addWidget(cbCreateThumbnails);
    switches->addStretch(1);
    grid->addWidget(lbGlobals, 0, 0);
    grid->addLayout(switches, 0, 1);
    grid->addWidget(lbFilename, 1, 0);
    grid->addWidget(ebFilename, 1, 1);
    grid->addWidget(lbPrefix, 2, 0);
    grid->addWidget(ebPrefix, 2, 1);
    grid->setColumnStretch(1, 1);
  }

  // The groups share one height so the wrapped rows line up.
  int groupHeight = 0;
  for (QGroupBox* group : {pnlCompression, pnlGraphics, pnlIncludeInFile, pnlGlobals}) {
    groupHeight = std::max(groupHeight, group->sizeHint().height());
  }
  for (QGroupBox* group : {pnlCompression, pnlGraphics, pnlIncludeInFile, pnlGlobals}) {
    group->setFixedSize(kGroupWidth, groupHeight);
    flow->addWidget(group);
  }
  homeLayout->addWidget(pnlConfigFlow);

  // 3. Work area.
  pnlMain = Named(new TWorkSplitter(Qt::Horizontal, tsHome, [this] { FitWorkArea(); }), "pnlMain");
  pnlMain->setChildrenCollapsible(false);
  pnlMain->setHandleWidth(kWorkSplitterWidth);
  homeLayout->addWidget(pnlMain, 1);

  pnlFiles = Named(new QWidget(pnlMain), "pnlFiles");
  {
    auto* layout = new QVBoxLayout(pnlFiles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Long names lose their middle rather than their end, where the extension is.
    lbFiles = Named(new TElidedLabel(QStringLiteral("Selected:"), pnlFiles), "lbFiles");
    cblFiles = Named(new QListWidget(pnlFiles), "cblFiles");
    cblFiles->setToolTip(QString::fromLatin1(kHintFiles));
    cblFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    cblFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // Entries are one line each; this keeps long lists quick to lay out.
    cblFiles->setUniformItemSizes(true);
    layout->addWidget(lbFiles);
    layout->addWidget(cblFiles, 1);
  }

  auto newFigure = [](QWidget* AParent, const char* AName, const QString& AText) {
    auto* label = Named(new QLabel(AText, AParent), AName);
    label->setEnabled(false);
    return label;
  };

  pnlImage = Named(new QWidget(pnlMain), "pnlImage");
  {
    auto* layout = new QVBoxLayout(pnlImage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* clip = new TClipRow(pnlImage, [this] { FitPaneFigures(); });
    QWidget* row = clip->Row();
    auto* header = new QHBoxLayout(row);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    lbPreview = Named(new QLabel(QStringLiteral("Preview:"), row), "lbPreview");
    cbStretch = Named(new QCheckBox(QStringLiteral("Stretch"), row), "cbStretch");
    cbStretch->setEnabled(false);
    cbStretch->setToolTip(QString::fromLatin1(kHintStretch));
    cbCompressPreview =
        Named(new QCheckBox(QStringLiteral("Preview Compression"), row), "cbCompressPreview");
    cbCompressPreview->setEnabled(false);
    lbImgSizeKB = newFigure(row, "lbImgSizeKB", QStringLiteral("Size (KB):"));
    lbImgSizeKBVal = newFigure(row, "lbImgSizeKBVal", QStringLiteral("0"));
    lbImgWidth = newFigure(row, "lbImgWidth", QStringLiteral("Width (px):"));
    lbImgWidthVal = newFigure(row, "lbImgWidthVal", QStringLiteral("0"));
    lbImgHeight = newFigure(row, "lbImgHeight", QStringLiteral("Height (px):"));
    lbImgHeightVal = newFigure(row, "lbImgHeightVal", QStringLiteral("0"));
    header->addWidget(lbPreview);
    header->addWidget(cbStretch);
    header->addWidget(cbCompressPreview);
    header->addStretch(1);
    for (QLabel* label : {lbImgSizeKB, lbImgSizeKBVal, lbImgWidth, lbImgWidthVal, lbImgHeight,
                          lbImgHeightVal}) {
      header->addWidget(label);
    }
    lbImgKeptNote = Named(new QLabel(pnlImage), "lbImgKeptNote");
    lbImgKeptNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbImgKeptNote->setWordWrap(true);
    lbImgKeptNote->hide();
    imgHome = Named(new TImageView(pnlImage), "imgHome");
    imgHome->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(clip);
    layout->addWidget(lbImgKeptNote);
    layout->addWidget(imgHome, 1);
  }

  pnlOriginal = Named(new QWidget(pnlMain), "pnlOriginal");
  {
    auto* layout = new QVBoxLayout(pnlOriginal);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* clip = new TClipRow(pnlOriginal, [this] { FitPaneFigures(); });
    QWidget* row = clip->Row();
    auto* header = new QHBoxLayout(row);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    lbOriginal = Named(new QLabel(QStringLiteral("Original:"), row), "lbOriginal");
    cbStretchOriginal = Named(new QCheckBox(QStringLiteral("Stretch"), row), "cbStretchOriginal");
    cbStretchOriginal->setEnabled(false);
    cbStretchOriginal->setToolTip(QString::fromLatin1(kHintStretch));
    lbImgOrigSize = newFigure(row, "lbImgOrigSize", QStringLiteral("Size (KB):"));
    lbImgOrigSizeKBVal = newFigure(row, "lbImgOrigSizeKBVal", QStringLiteral("0"));
    lbImgOrigWidth = newFigure(row, "lbImgOrigWidth", QStringLiteral("Width (px):"));
    lbImgOrigWidthVal = newFigure(row, "lbImgOrigWidthVal", QStringLiteral("0"));
    lbImgOrigHeight = newFigure(row, "lbImgOrigHeight", QStringLiteral("Height (px):"));
    lbImgOrigHeightVal = newFigure(row, "lbImgOrigHeightVal", QStringLiteral("0"));
    header->addWidget(lbOriginal);
    header->addWidget(cbStretchOriginal);
    header->addStretch(1);
    for (QLabel* label : {lbImgOrigSize, lbImgOrigSizeKBVal, lbImgOrigWidth, lbImgOrigWidthVal,
                          lbImgOrigHeight, lbImgOrigHeightVal}) {
      header->addWidget(label);
    }
    imgOriginal = Named(new TImageView(pnlOriginal), "imgOriginal");
    imgOriginal->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(clip);
    layout->addWidget(imgOriginal, 1);
  }

  pnlMain->addWidget(pnlFiles);
  pnlMain->addWidget(pnlImage);
  pnlMain->addWidget(pnlOriginal);
  // The preview takes what a wider window adds; a narrower one is shared out by FitWorkArea.
  pnlMain->setStretchFactor(0, 0);
  pnlMain->setStretchFactor(1, 1);
  pnlMain->setStretchFactor(2, 0);
  // A side panel dragged shut keeps a 1-pixel edge; the preview keeps some room of its own, so
  // a narrow window takes space from the side panels rather than hiding the picture.
  pnlFiles->setMinimumWidth(1);
  pnlImage->setMinimumWidth(kMinPreviewWidth);
  pnlOriginal->setMinimumWidth(1);
  for (QWidget* panel : {pnlFiles, pnlImage, pnlOriginal}) panel->installEventFilter(this);
  spFiles = Named(pnlMain->handle(1), "spFiles");
  spOriginal = Named(pnlMain->handle(2), "spOriginal");
  fPanelWidths = {kFilesPanelWidth, kOriginalSplitterLeft - kFilesPanelWidth - kWorkSplitterWidth,
                  kClientWidth - kOriginalSplitterLeft - kWorkSplitterWidth};
  fWantedWidths = fPanelWidths;

  // Logs page.
  auto* logsLayout = new QVBoxLayout(tsLogs);
  logsLayout->setContentsMargins(4, 4, 4, 4);
  splLogs = Named(new QSplitter(Qt::Vertical, tsLogs), "splLogs");
  splLogs->setChildrenCollapsible(false);
  splLogs->setHandleWidth(kScriptSplitterHeight);
  logsLayout->addWidget(splLogs);

  pnlLogs = Named(new QWidget(splLogs), "pnlLogs");
  {
    auto* layout = new QVBoxLayout(pnlLogs);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lbLogs = Named(new QLabel(QStringLiteral(" Compression logs:"), pnlLogs), "lbLogs");
    mmMessages = Named(new QPlainTextEdit(pnlLogs), "mmMessages");
    mmMessages->setReadOnly(true);
    mmMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lbLogs);
    layout->addWidget(mmMessages, 1);
  }
  pnlScript = Named(new QWidget(splLogs), "pnlScript");
  {
    auto* layout = new QVBoxLayout(pnlScript);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lbScriptLogs = Named(new QLabel(QStringLiteral("Script logs:"), pnlScript), "lbScriptLogs");
    mmScript = Named(new QPlainTextEdit(pnlScript), "mmScript");
    mmScript->setReadOnly(true);
    mmScript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmScript->setContextMenuPolicy(Qt::CustomContextMenu);
    mmScript->setFont(LogFont());
    // Script output in the highlight-text colour, on the colour the desktop pairs it with so
    // that it stays readable in every theme; a selection shows the pair the other way round.
    QPalette palette = mmScript->palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor highlightText = palette.color(QPalette::HighlightedText);
    palette.setColor(QPalette::Text, highlightText);
    palette.setColor(QPalette::Base, highlight);
    palette.setColor(QPalette::Highlight, highlightText);
    palette.setColor(QPalette::HighlightedText, highlight);
    mmScript->setPalette(palette);
    layout->addWidget(lbScriptLogs);
    layout->addWidget(mmScript, 1);
  }
  splLogs->addWidget(pnlLogs);
  splLogs->addWidget(pnlScript);
  splLogs->setStretchFactor(0, 1);
  splLogs->setStretchFactor(1, 0);
  spScript = Named(splLogs->handle(1), "spScript");

  // Bottom bar.
  pnlBottom = Named(new QWidget(central), "pnlBottom");
  pnlBottom->setFixedHeight(kBottomBarHeight);
  {
    auto* layout = new QHBoxLayout(pnlBottom);
    layout->setContentsMargins(4, 4, 6, 4);
    layout->setSpacing(6);
    btnApply = Named(new QPushButton(QStringLiteral("Apply"), pnlBottom), "btnApply");
    btnApply->setToolTip(QString::fromLatin1(kHintApply));
    btnStart = Named(new QPushButton(QStringLiteral("Start"), pnlBottom), "btnStart");
    btnStart->setToolTip(QString::fromLatin1(kHintStart));
    btnStart->setEnabled(false);
    layout->addStretch(1);
    layout->addWidget(btnApply);
    layout->addWidget(btnStart);
  }
  clientLayout->addWidget(pnlBottom);
}

void TFrmMain::SetAccessibility() {
  // Fields with a label beside them take it as their buddy; every input gets a name a person
  // would say, unambiguous where two captions are alike.
  lbStartPath->setBuddy(ebStartPath);
  lbOutputDir->setBuddy(ebOutputDir);
  lbMaxWidthPx->setBuddy(seMaxWidthPx);
  lbMaxHeightPx->setBuddy(seMaxHeightPx);
  lbResampling->setBuddy(cbResampleMode);
  lbRotation->setBuddy(cbRotateAmount);
  lbTitle->setBuddy(ebTitle);
  lbDescription->setBuddy(ebDescription);
  lbFilename->setBuddy(ebFilename);
  lbPrefix->setBuddy(ebPrefix);
  lbFiles->setBuddy(cblFiles);
  lbLogs->setBuddy(mmMessages);
  lbScriptLogs->setBuddy(mmScript);

  const std::pair<QWidget*, const char*> names[] = {
      {ebStartPath, "Source directory"},
      {ebOutputDir, "Output directory"},
      {seQuality, "Quality"},
      {tbQuality, "Quality slider"},
      {seTargetKBs, "Target (KB)"},
      {seMaxWidthPx, "Max width (px)"},
      {seMaxHeightPx, "Max height (px)"},
      {cbResampleMode, "Resampling"},
      {cbRotateAmount, "Rotation"},
      {ebTitle, "Title"},
      {ebDescription, "Description"},
      {ebFilename, "Filename"},
      {ebPrefix, "Source prefix"},
      {cblFiles, "Image list"},
      {imgHome, "Preview image"},
      {imgOriginal, "Original image"},
      {mmMessages, "Compression logs"},
      {mmScript, "Script logs"},
      {pnlCompression, "Compression"},
      {pnlGraphics, "Graphics"},
      {pnlIncludeInFile, "JSON file"},
      {pnlGlobals, "Global settings"},
      {pcMain, "Pages"},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(QString::fromLatin1(name));
  // The text part of an editable list is what has the focus while typing.
  for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
    list->lineEdit()->setAccessibleName(list->accessibleName());
  }

  // Value labels keep their text as what is read out, and say what they show.
  const std::pair<QLabel*, const char*> values[] = {
      {lbImgSizeKBVal, "Preview file size in KB"},
      {lbImgWidthVal, "Preview width in pixels"},
      {lbImgHeightVal, "Preview height in pixels"},
      {lbImgOrigSizeKBVal, "Original file size in KB"},
      {lbImgOrigWidthVal, "Original width in pixels"},
      {lbImgOrigHeightVal, "Original height in pixels"},
  };
  for (const auto& [label, description] : values) {
    label->setAccessibleDescription(QString::fromLatin1(description));
  }

  // Hints are read out as descriptions too.
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (!widget->toolTip().isEmpty() && widget->accessibleDescription().isEmpty()) {
      widget->setAccessibleDescription(widget->toolTip().trimmed());
    }
  }

  // The images can take the focus, so their menu opens from the keyboard (menu key).
  imgHome->setFocusPolicy(Qt::StrongFocus);
  imgOriginal->setFocusPolicy(Qt::StrongFocus);

  // Tab order: top to bottom, left to right.
  const QWidget* const order[] = {
      pcMain->tabBar(), ebStartPath, ebOutputDir,
      cbCompress, rbQuality, seQuality, tbQuality, rbTarget, seTargetKBs,
      cbApplyGraphics, rbByWidth, seMaxWidthPx, cbResampleMode, rbByHeight, seMaxHeightPx, cbRotateAmount,
      cbIncludeInJSONFile, ebTitle, ebDescription,
      cbApplyToAll, cbCreateThumbnails, ebFilename, ebPrefix,
      cblFiles, cbStretch, cbCompressPreview, imgHome, cbStretchOriginal, imgOriginal,
      mmMessages, mmScript,
      btnApply, btnStart};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
  }
}

void TFrmMain::ConnectEvents() {
  ConnectFileListEvents();
  TMainController* c = fMainController.get();
  auto handler = [](auto&& AFunction) {
    return [fn = std::forward<decltype(AFunction)>(AFunction)](auto&&...) { RunHandler(fn); };
  };

  // Settings controls.
  connect(cbCompress, &QCheckBox::toggled, this, handler([this, c] {
            if (!fLoading) c->CompressClick(cbCompress);
          }));
  for (QRadioButton* radio : {rbQuality, rbTarget}) {
    connect(radio, &QRadioButton::toggled, this, [c, radio](bool AChecked) {
      if (AChecked) RunHandler([&] { c->QualityRadioClick(radio); });
    });
  }
  connect(tbQuality, &QSlider::valueChanged, this, handler([this, c] { c->QualityChange(tbQuality); }));
  connect(seTargetKBs, &QSpinBox::valueChanged, this,
          handler([this, c] { c->TargetFilesizeChange(seTargetKBs); }));
  connect(cbApplyGraphics, &QCheckBox::toggled, this,
          handler([this, c] { c->ApplyGraphicsClick(cbApplyGraphics); }));
  for (QRadioButton* radio : {rbByWidth, rbByHeight}) {
    connect(radio, &QRadioButton::toggled, this, [c, radio](bool AChecked) {
      if (AChecked) RunHandler([&] { c->SetShrinkState(radio); });
    });
  }
  connect(cbResampleMode, &QComboBox::currentIndexChanged, this, handler([this, c] {
            CheckCompressPreviewLoad(cbResampleMode);
            c->SetShrinkState(cbResampleMode);
          }));
  connect(cbRotateAmount, &QComboBox::currentIndexChanged, this,
          handler([this] { CheckCompressPreviewLoad(cbRotateAmount); }));
  for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
    connect(list->lineEdit(), &QLineEdit::textEdited, this,
            [list](const QString& AText) { RunHandler([&] { ListTextEdited(list, AText); }); });
  }
  for (QCheckBox* box : {cbIncludeInJSONFile, cbCreateThumbnails}) {
    connect(box, &QCheckBox::toggled, this, handler([c, box] { c->IncludeInFileClick(box); }));
  }
  for (QLineEdit* edit : {ebTitle, ebDescription, ebPrefix}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { btnApply->setEnabled(true); });
  }
  connect(cbApplyToAll, &QCheckBox::toggled, this,
          [this](bool AChecked) { btnApply->setEnabled(!AChecked); });
  connect(ebOutputDir, &QLineEdit::textChanged, this, [this](const QString& AText) {
    if (miAutoPrefix->isChecked()) SetPrefixDir(AText);
  });
  connect(cbCompressPreview, &QCheckBox::toggled, this,
          handler([this] { CheckCompressPreviewLoad(cbCompressPreview); }));
  connect(btnApply, &QPushButton::clicked, this, handler([this, c] { c->ApplyClick(btnApply); }));
  // Batch run.
  connect(btnStart, &QPushButton::clicked, this, handler([this, c] { c->StartClick(btnStart); }));
  connect(miReplaceOriginals, &QAction::triggered, this, [this, c](bool AChecked) {
    // The item has already toggled itself; the controller's toggle is the whole click.
    miReplaceOriginals->setChecked(!AChecked);
    RunHandler([&] { c->ReplaceOriginals(miReplaceOriginals); });
  });

  // Enter and leave rules; the images' focus frame.
  for (QWidget* field : std::initializer_list<QWidget*>{
           seQuality, tbQuality, seTargetKBs, seMaxWidthPx, seMaxHeightPx, cbResampleMode,
           cbRotateAmount}) {
    field->installEventFilter(this);
  }

  // Menus of this window's own.
  connect(cbSetThumbnailSize, &QAction::triggered, this,
          handler([this, c] { c->ShowDlgThumbnailSize(cbSetThumbnailSize); }));
  connect(miAutoPrefix, &QAction::triggered, this, handler([this] { AutoPrefixClick(); }));
  connect(CloseApplication1, &QAction::triggered, this, handler([this] { CloseApplicationClick(); }));
  connect(miClear, &QAction::triggered, this, [this] { ClearLog(mmMessages); });
  connect(miClearSciptLogs, &QAction::triggered, this, [this] { ClearLog(mmScript); });

  // Context menus.
  connect(cblFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& APos) { pmCheckBoxList->popup(cblFiles->viewport()->mapToGlobal(APos)); });
  for (TImageView* image : {imgHome, imgOriginal}) {
    connect(image, &QWidget::customContextMenuRequested, this,
            [this, image](const QPoint& APos) { pmViews->popup(image->mapToGlobal(APos)); });
  }
  connect(mmMessages, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& APos) { pmLogs->popup(mmMessages->viewport()->mapToGlobal(APos)); });
  connect(mmScript, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& APos) { pmScriptLogs->popup(mmScript->viewport()->mapToGlobal(APos)); });

  // Views and shell actions.
  // Items whose check mark their routine toggles itself: Qt has toggled it already, so undo that.
  auto selfToggled = [this](QAction* AAction, auto&& AFunction) {
    connect(AAction, &QAction::triggered, this,
            [AAction, fn = std::forward<decltype(AFunction)>(AFunction)](bool AChecked) {
              AAction->setChecked(!AChecked);
              RunHandler(fn);
            });
  };
  selfToggled(miHideOriginal, [this, c] { c->HideOriginalClick(miHideOriginal); });
  selfToggled(miFullscreen, [this, c] { c->FullScreenClick(miFullscreen); });
  selfToggled(miApplyBestFit, [this] { miApplyBestFitClick(); });
  connect(miHideFiles, &QAction::triggered, this, handler([this, c] { c->HideFilesClick(miHideFiles); }));
  connect(miHideConfig, &QAction::triggered, this, handler([this] { miHideConfigClick(); }));
  connect(pmViews, &QMenu::aboutToShow, this, handler([this, c] { c->ViewsPopup(pmViews); }));
  connect(miSplit, &QAction::triggered, this, handler([this] { miSplitClick(); }));
  connect(miHideOriginalPm, &QAction::triggered, this,
          handler([this, c] { c->HideOriginalClick(miHideOriginalPm); }));
  for (QAction* hide : {miHideImageList, miHideSelectedImages}) {
    connect(hide, &QAction::triggered, this, handler([c, hide] { c->HideFilesClick(hide); }));
  }
  connect(miImgFullscreen, &QAction::triggered, this,
          handler([this, c] { c->FullScreenClick(miImgFullscreen); }));
  for (QCheckBox* box : {cbStretch, cbStretchOriginal}) {
    connect(box, &QCheckBox::toggled, this, handler([c, box] { c->StretchClick(box); }));
  }
  connect(pnlMain, &QSplitter::splitterMoved, this, [this, c](int, int AIndex) {
    // What the user arranges is what a narrower window shrinks from and a wider one returns to.
    const QList<int> sizes = pnlMain->sizes();
    for (int i = 0; i < 3; ++i) {
      if (!pnlMain->widget(i)->isHidden()) fWantedWidths[static_cast<std::size_t>(i)] = sizes[i];
    }
    fPreviewWidthSet = true;
    RunHandler([&] { c->ResizeEvent(AIndex == 1 ? spFiles : spOriginal); });
  });
  connect(pcMain, &QTabWidget::currentChanged, this, handler([c] { c->ToggleScriptLog(false); }));
  connect(miShowInExplorer, &QAction::triggered, this,
          handler([this, c] { c->OpenSelectedExplorer(miShowInExplorer); }));
  connect(miShowInGallery, &QAction::triggered, this,
          handler([this, c] { c->OpenSelectedImage(miShowInGallery); }));
  connect(miOpenWithPaint, &QAction::triggered, this,
          handler([this, c] { c->OpenWithPaint(miOpenWithPaint); }));
  connect(miContact, &QAction::triggered, this,
          handler([c] { c->OpenURL(TMainController::ContactURL()); }));
  connect(miDownload, &QAction::triggered, this,
          handler([c] { c->OpenURL(TMainController::DownloadURL()); }));
  // The note on a kept original follows what the preview pane shows, once the handler that
  // changed it has written its figures.
  connect(imgHome, &TImageView::PictureChanged, this, [c] { RunHandler([c] { c->ShowKeptOriginalNote(); }); },
          Qt::QueuedConnection);
  // Deployment script editor.
  connect(miDeploymentScript, &QAction::triggered, this, handler([c] { c->ShowDeploymentScript(); }));

  // Settings file.
  connect(miSaveSettings, &QAction::triggered, this, handler([this, c] {
            c->SaveFormSettings();
            Platform().MessageDlg(QString::fromUtf8(kSettingsSavedText), TMsgDlgType::mtInformation, mbOK, this);
          }));
  connect(miFileSaveSettings, &QAction::triggered, miSaveSettings, &QAction::trigger);
  connect(miRestoreDefaults, &QAction::triggered, this,
          handler([this, c] { c->RestoreDefaults(miRestoreDefaults); }));
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TFrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous() || fFirstShowDone) return;
  fFirstShowDone = true;
  // Shown, the window knows its frame; the frame has to fit the screen as well.
  if (const QScreen* screen = this->screen()) FitIntoScreen(screen->availableGeometry());
  FormShow();
}

void TFrmMain::FitIntoScreen(const QRect& AAvailable) {
  if (AAvailable.isEmpty()) return;
  const QSize frameExtra = frameGeometry().size() - size();
  const QSize room(std::max(1, AAvailable.width() - std::max(0, frameExtra.width())),
                   std::max(1, AAvailable.height() - std::max(0, frameExtra.height())));
  const QSize bounded = size().boundedTo(room);
  if (bounded != size()) resize(bounded);
  QRect frame(QPoint(0, 0), bounded + frameExtra.expandedTo(QSize(0, 0)));
  frame.moveCenter(AAvailable.center());
  // The title bar stays on the screen, where the user can take hold of it.
  frame.moveTopLeft(QPoint(std::max(frame.left(), AAvailable.left()), std::max(frame.top(), AAvailable.top())));
  move(frame.topLeft());
}

void TFrmMain::FormShow() {
  Platform().BeginBusy();
  fFormOpenClose = true;
  std::exception_ptr failure;
  try {
    mmMessages->clear();
    pcMain->setCurrentWidget(tsHome);
    ebStartPath->setText(fMainController->WorkingDir());
    fFormCreating = false;
  } catch (...) {
    failure = std::current_exception();
  }
  // The rest runs whatever happened above.
  Platform().EndBusy();
  // A settings file that cannot be read is reported, and the first scan is skipped.
  bool settingsLoaded = false;
  RunHandler([this, &settingsLoaded] {
    fMainController->LoadFormSettings(false);
    settingsLoaded = true;
  });
  // A folder named on the command line is scanned instead of the saved one, even when the
  // settings could not be read: the user asked for that folder.
  const TStartPaths start = std::exchange(fStartPaths, TStartPaths{});
  if (!start.sourceFolder.isEmpty()) ebStartPath->setText(start.sourceFolder);
  if ((settingsLoaded || !start.sourceFolder.isEmpty()) && !ebStartPath->text().isEmpty()) {
    RunHandler([this] { fMainController->Scan(this, true); });
  }
  fFormOpenClose = false;
  // Views: the layout for the window's size, and the pictures of the selection the first scan
  // made, which were skipped while the window was opening.
  RunHandler([this] { fMainController->ResizeEvent(this); });
  mmMessages->clear();
  mmScript->clear();
  // The other paths of the command line join the list once the window is up, as a drop does.
  if (!start.missing.isEmpty() || !start.added.isEmpty()) {
    QMetaObject::invokeMethod(this, [this, start] { OpenStartFiles(start); }, Qt::QueuedConnection);
  }
  if (failure) std::rethrow_exception(failure);
}

void TFrmMain::OpenStartFiles(const TStartPaths& APaths) {
  if (!APaths.missing.isEmpty()) {
    QStringList lines;
    for (const QString& path : APaths.missing) lines << QString::fromLatin1(kStartPathNotFound).arg(path);
    Platform().MessageDlg(lines.join(QLatin1Char('\n')), TMsgDlgType::mtError, mbOK, this);
  }
  if (!APaths.added.isEmpty()) AcceptFiles(APaths.added);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  if (fMainController && fMainController->RunActive()) {
    // The run's files in progress finish (their writes are whole or nothing); the window goes
    // once the run has ended.
    event->ignore();
    if (Platform().MessageDlg(QString::fromLatin1(kCancelRunQuestion), TMsgDlgType::mtConfirmation,
                              mbYes | mbNo, this) == TModalResult::mrYes) {
      fMainController->CancelRun(true);
    }
    return;
  }
  fFormOpenClose = true;
  setAcceptDrops(false);
  QMainWindow::closeEvent(event);
}

void TFrmMain::CreateParallelFilesMenu() {
  auto* group = new QActionGroup(miParallelFiles);
  const int current = TMainController::ParallelFiles();
  const int cores = std::max(1, QThread::idealThreadCount());
  for (int jobs : {0, 1, 2, 3, 4, 6, 8}) {
    const QString caption = jobs == 0 ? QStringLiteral("One per core (%1)").arg(cores) : QString::number(jobs);
    QAction* item = miParallelFiles->addAction(caption);
    item->setObjectName(QStringLiteral("miParallelFiles%1").arg(jobs));
    item->setCheckable(true);
    item->setChecked(jobs == current);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [jobs] { TMainController::SetParallelFiles(jobs); });
  }
  // A value set outside the menu's choices still shows as the one in force.
  if (!group->checkedAction()) {
    QAction* item = miParallelFiles->addAction(QString::number(current));
    item->setCheckable(true);
    item->setChecked(true);
    group->addAction(item);
  }
}

void TFrmMain::CloseApplicationClick() {
  if (Platform().MessageDlg(QString::fromLatin1(kCloseQuestion), TMsgDlgType::mtConfirmation,
                            mbOK | mbCancel, this) == TModalResult::mrOk) {
    close();
  }
}

// ---------------------------------------------------------------------------------------------
// Forwarders

void TFrmMain::SetControlState(bool AEnabled) { fMainController->SetControlState(AEnabled); }

void TFrmMain::SetShrinkState() { fMainController->SetShrinkState(this); }

void TFrmMain::CheckCompressPreviewLoad(QObject* Sender) {
  fMainController->CheckCompressPreviewLoad(Sender);
}

// ---------------------------------------------------------------------------------------------
// Work-area widths

int TFrmMain::PanelWidth(const QWidget* APanel) const {
  const int index = pnlMain->indexOf(const_cast<QWidget*>(APanel));
  if (index < 0) return APanel ? APanel->width() : 0;
  if (pnlMain->isVisible() && APanel->isVisible()) return APanel->width();
  return fPanelWidths[static_cast<std::size_t>(index)];
}

void TFrmMain::SetPanelWidth(QWidget* APanel, int AWidth) {
  const int index = pnlMain->indexOf(APanel);
  if (index < 0) {
    if (APanel) APanel->resize(AWidth, APanel->height());
    return;
  }
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[static_cast<std::size_t>(i)] = PanelWidth(pnlMain->widget(i));
  if (index == 1) {
    // The original panel gives or takes what the preview panel changes by.
    widths[2] = std::max(1, widths[2] - (AWidth - widths[1]));
  }
  widths[static_cast<std::size_t>(index)] = AWidth;
  fPanelWidths = widths;
  // The preview's width is set from what is shown ("Split"); a side panel's is the one wanted
  // from now on, whatever a narrow window shows of the other one at the moment.
  if (index == 1) {
    fWantedWidths = widths;
    fPreviewWidthSet = true;
  } else {
    fWantedWidths[static_cast<std::size_t>(index)] = AWidth;
  }
  pnlMain->setSizes({widths[0], widths[1], widths[2]});
  FitWorkArea();
}

std::array<int, 3> TFrmMain::ShareWorkArea(const std::array<int, 3>& AWanted,
                                           const std::array<bool, 3>& AShown, int ATotal) {
  std::array<int, 3> widths{};
  const std::array<int, 3> least{std::min(AWanted[0], kFilesPanelLeastWidth), 0,
                                 std::min(AWanted[2], kOriginalPanelLeastWidth)};
  int sides = 0;
  int room = 0;
  for (const std::size_t side : {std::size_t{0}, std::size_t{2}}) {
    if (!AShown[side]) continue;
    widths[side] = AWanted[side];
    sides += AWanted[side];
    room += std::max(0, AWanted[side] - least[side]);
  }
  const int previewWanted = AShown[1] ? AWanted[1] : 0;
  const int shortfall = sides + previewWanted - ATotal;
  if (shortfall > 0 && room > 0) {
    // The side panels give up the shortfall first, each in proportion to what it can give, down
    // to their least widths; only then does the preview shrink.
    const int taken = std::min(shortfall, room);
    int given = 0;
    for (const std::size_t side : {std::size_t{0}, std::size_t{2}}) {
      if (!AShown[side]) continue;
      const int canGive = std::max(0, AWanted[side] - least[side]);
      const int gives = static_cast<int>(static_cast<long long>(taken) * canGive / room);
      widths[side] -= gives;
      given += gives;
    }
    // What rounding left over comes from the original panel, then the file panel.
    for (const std::size_t side : {std::size_t{2}, std::size_t{0}}) {
      if (!AShown[side] || given >= taken) continue;
      const int more = std::min(taken - given, widths[side] - least[side]);
      widths[side] -= more;
      given += more;
    }
    sides -= given;
  }
  if (AShown[1]) widths[1] = std::max(0, ATotal - sides);
  return widths;
}

int TFrmMain::FiguresThatFit(const QList<QWidget*>& ALeading,
                             const QList<std::pair<QLabel*, QLabel*>>& AFigures, int ASpacing,
                             int AWidth) {
  int used = 0;
  for (const QWidget* widget : ALeading) used += (used > 0 ? ASpacing : 0) + widget->sizeHint().width();
  int fit = 0;
  for (const auto& [caption, value] : AFigures) {
    used += ASpacing + caption->sizeHint().width() + ASpacing + value->sizeHint().width();
    if (used > AWidth) break;
    ++fit;
  }
  return fit;
}

void TFrmMain::FitPaneFigures() {
  // Showing or hiding a figure asks for a new layout, which comes back here; once is enough.
  if (fFittingFigures || !lbImgHeightVal || !lbImgOrigHeightVal) return;
  fFittingFigures = true;
  struct TPane {
    QWidget* panel;
    QList<QWidget*> leading;
    QList<std::pair<QLabel*, QLabel*>> figures;
  };
  const TPane panes[] = {
      {pnlImage,
       {lbPreview, cbStretch, cbCompressPreview},
       {{lbImgSizeKB, lbImgSizeKBVal}, {lbImgWidth, lbImgWidthVal}, {lbImgHeight, lbImgHeightVal}}},
      {pnlOriginal,
       {lbOriginal, cbStretchOriginal},
       {{lbImgOrigSize, lbImgOrigSizeKBVal}, {lbImgOrigWidth, lbImgOrigWidthVal}, {lbImgOrigHeight, lbImgOrigHeightVal}}},
  };
  for (const TPane& pane : panes) {
    const auto* header = static_cast<QHBoxLayout*>(pane.leading.first()->parentWidget()->layout());
    const int fit = FiguresThatFit(pane.leading, pane.figures, header->spacing(), PanelWidth(pane.panel));
    for (int i = 0; i < pane.figures.size(); ++i) {
      pane.figures[i].first->setVisible(i < fit);
      pane.figures[i].second->setVisible(i < fit);
    }
  }
  fFittingFigures = false;
}

void TFrmMain::FitWorkArea() {
  if (!pnlMain || !pnlMain->isVisible()) return;
  const QList<int> current = pnlMain->sizes();
  std::array<bool, 3> shown{};
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    shown[static_cast<std::size_t>(i)] = !pnlMain->widget(i)->isHidden();
    if (shown[static_cast<std::size_t>(i)]) total += current[i];
  }
  if (total <= 0) return;
  if (!fPreviewWidthSet) {
    // Until the user or "Split" sets it, the preview wants the room it has at the design width
    // beside the side panels' widths, with this window's margins and splitter handles.
    const int extras = width() - total;
    fWantedWidths[1] = std::max(kMinPreviewWidth, kClientWidth - extras - fWantedWidths[0] - fWantedWidths[2]);
  }
  const std::array<int, 3> widths = ShareWorkArea(fWantedWidths, shown, total);
  const QList<int> wanted{widths[0], widths[1], widths[2]};
  if (wanted != current) pnlMain->setSizes(wanted);
}

std::optional<bool> TFrmMain::EditDeploymentScript(const QString& AOutputPath,
                                                   const QString& ASourcePrefix, bool ARunOnCompletion) {
  // Owned here as well as by the window, so it goes whatever happens below.
  auto frm = std::make_unique<TFrmShellScript>(this);
  // The test run uses the values of this moment, whatever the fields say later.
  frm->SetOutputPath(AOutputPath);
  frm->SetSourcePrefix(ASourcePrefix);
  frm->SetRunOnCompletion(ARunOnCompletion);
  frm->exec();
  if (!frm->RecordModified()) return std::nullopt;
  return frm->RunOnCompletion();
}

int TFrmMain::ScriptPanelHeight() const {
  if (splLogs->isVisible() && pnlScript->isVisible()) return pnlScript->height();
  return fScriptPanelHeight;
}

void TFrmMain::SetScriptPanelHeight(int AHeight) {
  fScriptPanelHeight = std::max(1, AHeight);
  const QList<int> sizes = splLogs->sizes();
  if (sizes.size() == 2) {
    const int total = sizes[0] + sizes[1];
    if (total > fScriptPanelHeight) splLogs->setSizes({total - fScriptPanelHeight, fScriptPanelHeight});
  }
}

// ---------------------------------------------------------------------------------------------
// Input rules

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Files dropped onto a control are dropped onto the window.
  if (watched != this && FileDragEvent(event)) return true;
  if (event->type() == QEvent::MouseButtonDblClick && (watched == ebStartPath || watched == ebOutputDir)) {
    RunHandler([&] { fMainController->ShowFolderSelect(watched); });
    return true;
  }
  if (event->type() == QEvent::Resize && pnlMain && pnlMain->isVisible()) {
    auto* panel = qobject_cast<QWidget*>(watched);
    const int index = panel ? pnlMain->indexOf(panel) : -1;
    if (index >= 0 && panel->isVisible()) {
      fPanelWidths[static_cast<std::size_t>(index)] = panel->width();
      // Whatever changed the pane's width, its figures are fitted to it.
      if (index > 0) FitPaneFigures();
    }
    return false;
  }
  const bool enter = IsEnterKey(event);
  const bool leave = IsLeave(event);
  if (!enter && !leave) return QMainWindow::eventFilter(watched, event);

  bool handled = false;
  RunHandler([&] {
    if (watched == seQuality) {
      if (enter) {
        QualityEnter();
        handled = true;
      } else {
        QualityLeave();
      }
    } else if (watched == tbQuality) {
      if (enter) {
        CheckCompressPreviewLoad(tbQuality);
        handled = true;
      }
    } else if (watched == seTargetKBs || watched == seMaxWidthPx || watched == seMaxHeightPx) {
      static_cast<QSpinBox*>(watched)->interpretText();
      CheckCompressPreviewLoad(watched);
      handled = enter;
    } else if (watched == cbResampleMode) {
      const bool selected = EnsureListSelection(cbResampleMode);
      if (enter) {
        if (selected) CheckCompressPreviewLoad(cbResampleMode);
        handled = true;
      }
    } else if (watched == cbRotateAmount) {
      EnsureListSelection(cbRotateAmount);
      if (enter) {
        CheckCompressPreviewLoad(cbRotateAmount);
        handled = true;
      }
    } else if (watched == ebStartPath) {
      // Enter applies the source path; leaving applies it when it is a new one.
      if (enter || ebStartPath->text() != fPrevScanPath) {
        fMainController->Scan(ebStartPath, true);
        fPrevScanPath = ebStartPath->text();
      }
      handled = enter;
    }
  });
  return handled;
}

void TFrmMain::QualityEnter() {
  seQuality->interpretText();
  tbQuality->setValue(seQuality->value());
  CheckCompressPreviewLoad(seQuality);
}

void TFrmMain::QualityLeave() {
  seQuality->interpretText();
  if (tbQuality->value() == seQuality->value()) {
    CheckCompressPreviewLoad(seQuality);
  } else {
    tbQuality->setValue(seQuality->value());
  }
}

bool TFrmMain::EnsureListSelection(QComboBox* AList) {
  if (AList->currentIndex() >= 0) return false;
  AList->setCurrentIndex(0);
  return true;
}

void TFrmMain::ListTextEdited(QComboBox* AList, const QString& AText) {
  const int index = AList->findText(AText, Qt::MatchFixedString);
  if (index >= 0) {
    if (index != AList->currentIndex()) AList->setCurrentIndex(index);
    return;
  }
  if (AList->currentIndex() < 0) return;
  // Qt would clear the typed text along with the selection; keep what the user typed.
  QLineEdit* edit = AList->lineEdit();
  const int cursor = edit->cursorPosition();
  AList->setCurrentIndex(-1);
  edit->setText(AText);
  edit->setCursorPosition(cursor);
}

// ---------------------------------------------------------------------------------------------
// Source prefix and logs

void TFrmMain::SetPrefixDir(const QString& AOutputPath) {
  const QString prefix = ebPrefix->text();
  const QString kept = prefix.left(prefix.lastIndexOf(QLatin1Char('/')) + 1);
  int start = static_cast<int>(AOutputPath.size());
  while (start > 0 && !IsPathDelimiter(AOutputPath.at(start - 1))) --start;
  ebPrefix->setText(kept + AOutputPath.mid(start));
}

void TFrmMain::AutoPrefixClick() {
  // The item toggles its own check mark; the form-wide record follows it.
  fMainController->FormData()->SetAutoPrefix(miAutoPrefix->isChecked());
  if (miAutoPrefix->isChecked()) SetPrefixDir(ebOutputDir->text());
}

void TFrmMain::ClearLog(QPlainTextEdit* AMemo) {
  AMemo->setUpdatesEnabled(false);
  AMemo->clear();
  AMemo->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Source scanning and the file list

namespace {

const char* const kUnsupportedFiles = " unsupported files were not added";

// Start of the last component of a path.
qsizetype LastComponentStart(const QString& APath) {
  qsizetype start = APath.size();
  while (start > 0 && !IsPathDelimiter(APath.at(start - 1))) --start;
  return start;
}

// Whether the last component of a path has an extension (holds a dot).
bool HasExtension(const QString& APath) {
  return APath.indexOf(QLatin1Char('.'), LastComponentStart(APath)) >= 0;
}

// A dropped name as the list takes it: cut before a NUL (a name can arrive in a fixed-size
// buffer), then just after the first ".jpg" (else the first ".jpeg") of its last component; a
// name whose last component has another extension becomes empty (unsupported). Only the last
// component is looked at, so a folder named like "trip.jpgs" cannot turn its pictures into a
// name that does not exist. What is left without an extension is a folder.
QString NormaliseDroppedName(const QString& AName) {
  QString name = AName;
  const qsizetype nul = name.indexOf(QChar(u'\0'));
  if (nul >= 0) name.truncate(nul);
  const qsizetype start = LastComponentStart(name);
  qsizetype at = name.indexOf(QLatin1String(".jpg"), start, Qt::CaseInsensitive);
  if (at >= 0) return name.left(at + 4);
  at = name.indexOf(QLatin1String(".jpeg"), start, Qt::CaseInsensitive);
  if (at >= 0) return name.left(at + 5);
  if (HasExtension(name)) return {};
  return name;
}

// The local files of a drag, as native paths; empty when it carries none.
QStringList DroppedFiles(const QMimeData* AData) {
  QStringList names;
  if (!AData || !AData->hasUrls()) return names;
  for (const QUrl& url : AData->urls()) {
    if (url.isLocalFile()) names << QDir::toNativeSeparators(url.toLocalFile());
  }
  return names;
}

}  // namespace

void TFrmMain::ConnectFileListEvents() {
  TMainController* c = fMainController.get();
  auto handler = [](auto&& AFunction) {
    return [fn = std::forward<decltype(AFunction)>(AFunction)](auto&&...) { RunHandler(fn); };
  };

  // Menus.
  connect(mmiOpenFolder, &QAction::triggered, this, handler([this, c] { c->ShowFolderSelect(mmiOpenFolder); }));
  connect(mmiOpen, &QAction::triggered, this, handler([this, c] { c->ShowFileSelect(mmiOpen); }));
  connect(miSelectOutputDir, &QAction::triggered, this,
          handler([this, c] { c->ShowFolderSelect(miSelectOutputDir); }));
  connect(ClearImageList1, &QAction::triggered, this, handler([this, c] { c->ClearFilesClick(ClearImageList1); }));
  connect(miClearFiles, &QAction::triggered, this, handler([this, c] { c->ClearFilesClick(miClearFiles); }));
  connect(miRefresh, &QAction::triggered, this, handler([this, c] { c->Refresh(miRefresh); }));
  connect(miFilesSizeFilter, &QAction::triggered, this,
          handler([this, c] { c->ShowFileSizeFilter(miFilesSizeFilter); }));
  connect(miDeepScan, &QAction::triggered, this, handler([this, c] { c->DeepScanClick(miDeepScan); }));
  connect(mniSelectAll, &QAction::triggered, this, handler([this] { SelectAllClick(); }));
  connect(mniUnSelectAll, &QAction::triggered, this, handler([this] { UnSelectAllClick(); }));
  connect(pmCheckBoxList, &QMenu::aboutToShow, this, handler([this, c] { c->CheckListPopup(pmCheckBoxList); }));

  // The list: a changed selection is a click on an entry; a changed entry is a check-mark toggle
  // (entries change their text only from code, with the list's signals blocked).
  connect(cblFiles, &QListWidget::itemSelectionChanged, this, handler([this, c] { c->FilesClick(cblFiles); }));
  connect(cblFiles, &QListWidget::itemChanged, this,
          handler([this, c] { btnStart->setEnabled(c->FileIsSelected()); }));

  // Enter, leave and double click of the two folder fields.
  ebStartPath->installEventFilter(this);
  ebOutputDir->installEventFilter(this);
  // Controls that take drops of their own (text fields) pass dropped files on to the window.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->acceptDrops()) child->installEventFilter(this);
  }
}

void TFrmMain::SelectAllClick() {
  {
    const QSignalBlocker blocker(cblFiles);
    cblFiles->setUpdatesEnabled(false);
    for (int i = 0; i < cblFiles->count(); ++i) cblFiles->item(i)->setCheckState(Qt::Checked);
    cblFiles->setUpdatesEnabled(true);
  }
  btnStart->setEnabled(cblFiles->count() > 0 &&
                       (cbIncludeInJSONFile->isChecked() || cbCompress->isChecked() ||
                        cbApplyGraphics->isChecked()));
}

void TFrmMain::UnSelectAllClick() {
  {
    const QSignalBlocker blocker(cblFiles);
    cblFiles->setUpdatesEnabled(false);
    for (int i = 0; i < cblFiles->count(); ++i) cblFiles->item(i)->setCheckState(Qt::Unchecked);
    cblFiles->setUpdatesEnabled(true);
  }
  btnStart->setEnabled(false);
}

void TFrmMain::AcceptFiles(const QStringList& ANames) {
  TMainController& c = *fMainController;
  c.SetDragAndDropping(true);
  try {
    // From the first drop on, the list is a collection of files rather than a view of one folder.
    if (fDirectoryScanned) {
      c.CheckAddPath();
      ebStartPath->clear();
      fDirectoryScanned = false;
    }

    QSet<QString> known;
    known.reserve(FilenameList.size());
    for (const QString& name : std::as_const(FilenameList)) known.insert(name.toCaseFolded());
    auto addCandidate = [&](const QString& AName) {
      const QString key = AName.toCaseFolded();
      if (known.contains(key)) return;
      known.insert(key);
      FilenameList.prepend(AName);
    };

    int unsupported = 0;
    QString last;
    for (const QString& dropped : ANames) {
      const QString name = NormaliseDroppedName(dropped);
      if (name.isEmpty()) {
        ++unsupported;
        last.clear();
      } else if (HasExtension(name)) {
        addCandidate(name);
        last = name;
      } else {
        last.clear();
        for (const QString& file : TMainController::FindJPEGFiles(name, true)) {
          const QString found = NormaliseDroppedName(file);
          if (!found.isEmpty()) addCandidate(found);
          last = file;
        }
      }
    }
    if (unsupported > 0) {
      Platform().MessageDlg(QString::number(unsupported) + QString::fromLatin1(kUnsupportedFiles),
                            TMsgDlgType::mtError, mbOK, this);
    }

    c.AddMissingPaths();
    c.Scan(nullptr, false);
    {
      const QSignalBlocker blocker(cblFiles);
      int row = -1;
      for (int i = 0; i < cblFiles->count() && row < 0 && !last.isEmpty(); ++i) {
        if (cblFiles->item(i)->text() == last) row = i;
      }
      cblFiles->clearSelection();
      cblFiles->setCurrentRow(row);
      if (row >= 0) cblFiles->scrollToItem(cblFiles->item(row));
    }
    c.LoadSelectedFromFile(true);
    cblFiles->setFocus();
  } catch (const std::exception& e) {
    ShowExceptionWithType(e);
  } catch (...) {
    ShowUnknownException();
  }
  c.SetDragAndDropping(false);
}

bool TFrmMain::FileDragEvent(QEvent* AEvent) {
  const QEvent::Type type = AEvent->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(AEvent);
  // Closing stops the window taking drops.
  if (!acceptDrops()) return false;
  const QStringList names = DroppedFiles(drop->mimeData());
  if (names.isEmpty()) return false;
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    // Merged once the drop is over, so the program the files came from is not kept waiting
    // while a folder is searched or a message is shown.
    QMetaObject::invokeMethod(this, [this, names] { AcceptFiles(names); }, Qt::QueuedConnection);
  }
  return true;
}

void TFrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!FileDragEvent(event)) QMainWindow::dragEnterEvent(event);
}

void TFrmMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!FileDragEvent(event)) QMainWindow::dragMoveEvent(event);
}

void TFrmMain::dropEvent(QDropEvent* event) {
  if (!FileDragEvent(event)) QMainWindow::dropEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Views

void TFrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (fFormOpenClose || !fMainController) return;
  RunHandler([this] { fMainController->ResizeEvent(this); });
}

void TFrmMain::miHideConfigClick() {
  const bool hide = !pnlConfig->isHidden();
  pnlConfig->setVisible(!hide);
  pnlConfigFlow->setVisible(!hide);
  miHideConfig->setChecked(hide);
}

void TFrmMain::miSplitClick() {
  const int previewWidth = PanelWidth(pnlImage);
  const int originalWidth = PanelWidth(pnlOriginal);
  const int half = TMainController::SplitWidth(previewWidth, originalWidth);
  // The original panel takes what the preview panel gives up.
  SetPanelWidth(pnlImage, previewWidth + originalWidth - half);
  fMainController->ResizeEvent(miSplit);
}

void TFrmMain::miApplyBestFitClick() {
  miApplyBestFit->setChecked(!miApplyBestFit->isChecked());
  const bool fit = miApplyBestFit->isChecked();
  TBusyCursor busy;
  fMainController->LoadImage(fMainController->PreviewShowsResult(), imgHome, fit);
  fMainController->LoadImage(false, imgOriginal, fit);
}

}  // namespace vellumo
