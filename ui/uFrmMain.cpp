#include "uFrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "uAccessibleComboBox.h"
#include "uAccessibleTabBar.h"
#include "uApplication.h"
#include "uFormFont.h"
#include "uFormData.h"
#include "uFrmShellScript.h"
#include "uImageView.h"
#include "uMainController.h"
#include "uMainModel.h"
#include "uPanelFiles.h"
#include "uPanelLogs.h"
#include "uPanelSettings.h"
#include "uPanelUtil.h"
#include "uPathText.h"
#include "uPlatform.h"
#include "uScreenFit.h"

namespace vellumo {

namespace {

// Design sizes.
constexpr int kClientWidth = TWorkArea::kClientWidth;
constexpr int kClientHeight = 800;
constexpr int kBottomBarHeight = 35;

const char* const kCloseQuestion = "Are you sure you want to close this application?";
const char* const kCancelRunQuestion =
    "Images are being compressed.\r\n\r\nCancel the run and close? The images being compressed "
    "now are finished first; the others are left as they are.";
const char* const kStartPathNotFound = "Path not found: %1";
const char* const kDefaultFolderNotFound = "Folder not found: %1";
const char* const kSettingsSavedText =
    "The current settings have been saved.\r\n\r\nThey will be used as your default settings and "
    "restored on the next startup.";

// Hints.
const char* const kHintApply = "Apply settings to the current image";
const char* const kHintStart = "Start processing all of the selected images. Replaces existing files";

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : TMainView(parent) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Vellumo"));
  setFont(FormFont());
  // Before any control is asked for its interface.
  InstallAccessibleComboBox();
  InstallAccessibleTabBar();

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
  SetPanelWidth(pnlFiles, TWorkArea::kFilesPanelWidth);
  const int menuHeight = menuBar()->sizeHint().height();
  resize(kClientWidth, kClientHeight + menuHeight);
  // The design size does not fit every screen (1280 by 800 is common); the window opens at most
  // as large as the area the desktop leaves for windows.
  if (const QScreen* screen = this->screen()) TScreenFit::FitInto(*this, screen->availableGeometry());
  new TScreenFit(*this);
  SetPanelWidth(pnlOriginal, kClientWidth - TWorkArea::kOriginalSplitterLeft - TWorkArea::kSplitterWidth);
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
  auto* directory = new TDirectoryPanel(tsHome);
  directory->Publish(*this);
  homeLayout->addWidget(pnlConfig);

  // 2. Settings panel: four groups that wrap on narrow windows.
  fSettings = new TSettingsPanel(tsHome);
  fSettings->Publish(*this);
  homeLayout->addWidget(pnlConfigFlow);

  // 3. Work area: the file list and the two picture panes.
  fWorkArea = new TWorkArea(*this, tsHome);
  fWorkArea->Publish(*this);
  homeLayout->addWidget(pnlMain, 1);

  // Logs page.
  auto* logsLayout = new QVBoxLayout(tsLogs);
  logsLayout->setContentsMargins(4, 4, 4, 4);
  fLogs = new TLogsPanel(tsLogs);
  fLogs->Publish(*this);
  logsLayout->addWidget(splLogs);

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
  // The panels name their own controls; what is left is the window's.
  pcMain->setAccessibleName(QStringLiteral("Pages"));
  // The bar has a name of its own: its first tab is called "Home" already.
  pcMain->tabBar()->setAccessibleName(QStringLiteral("Page tabs"));

  // Hints are read out as descriptions too.
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (!widget->toolTip().isEmpty() && widget->accessibleDescription().isEmpty()) {
      widget->setAccessibleDescription(widget->toolTip().trimmed());
    }
  }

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
  fSettings->SetController(*this, c);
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

  // Menus of this window's own.
  connect(cbSetThumbnailSize, &QAction::triggered, this,
          handler([this, c] { c->ShowDlgThumbnailSize(cbSetThumbnailSize); }));
  connect(miAutoPrefix, &QAction::triggered, this, handler([this] { AutoPrefixClick(); }));
  connect(CloseApplication1, &QAction::triggered, this, handler([this] { CloseApplicationClick(); }));

  // Context menus.
  connect(cblFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& APos) { pmCheckBoxList->popup(cblFiles->viewport()->mapToGlobal(APos)); });
  for (TImageView* image : {imgHome, imgOriginal}) {
    connect(image, &QWidget::customContextMenuRequested, this,
            [this, image](const QPoint& APos) { pmViews->popup(image->mapToGlobal(APos)); });
  }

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
  // The work area has taken the user's widths as the ones wanted by now.
  connect(pnlMain, &QSplitter::splitterMoved, this, [this, c](int, int AIndex) {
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
          handler([c] { c->OpenWebPage(TMainController::ContactURL()); }));
  connect(miDownload, &QAction::triggered, this,
          handler([c] { c->OpenWebPage(TMainController::DownloadURL()); }));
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
  FormShow();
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
  // No saved settings: the first start. Its source folder is the default one, not the user's.
  const bool firstStart = !QFileInfo::exists(TMainModel::SettingsPath());
  // A settings file that cannot be read is reported, and the first scan is skipped.
  bool settingsLoaded = false;
  RunHandler([this, &settingsLoaded] {
    fMainController->LoadFormSettings(false);
    settingsLoaded = true;
  });
  // A folder named on the command line is scanned instead of the saved one, even when the
  // settings could not be read: the user asked for that folder.
  const TStartPaths start = std::exchange(fStartPaths, TStartPaths{});
  if (!start.sourceFolder.isEmpty()) {
    // An output folder that went with the saved source goes with the new one, as on a first
    // start; one the user chose stays.
    const QString output = ebOutputDir->text();
    if (output.trimmed().isEmpty() ||
        QDir::cleanPath(output) == QDir::cleanPath(TFormData::DefaultOutputDir(ebStartPath->text()))) {
      ebOutputDir->setText(TFormData::DefaultOutputDir(start.sourceFolder));
    }
    ebStartPath->setText(start.sourceFolder);
  }
  const QString source = ebStartPath->text();
  if (firstStart && start.sourceFolder.isEmpty() && !source.isEmpty() && !QFileInfo::exists(source)) {
    // A desktop without a Pictures folder is no error of the user's: the window opens with an
    // empty list and says which folder it looked for.
    const QString line = QString::fromLatin1(kDefaultFolderNotFound).arg(QDir::toNativeSeparators(source));
    // Above the list, where a screen reader finds it, and whole over the empty preview pane;
    // the pane's line goes once another folder is chosen.
    lbFiles->setText(line);
    imgHome->SetNote(line);
    connect(ebStartPath, &QLineEdit::textChanged, imgHome, [this] { imgHome->SetNote({}); },
            Qt::SingleShotConnection);
  } else if ((settingsLoaded || !start.sourceFolder.isEmpty()) && !source.isEmpty()) {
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
    // The question follows the run: once its files are all done, even while the question is
    // open, it asks only about closing, and Yes closes after a finished run.
    const QString closeOnly = QString::fromLatin1(kCloseQuestion);
    const QMetaObject::Connection retext = connect(fMainController.get(), &TMainController::RunFilesDone, this,
                                                   [closeOnly] { Platform().SetOpenBoxText(closeOnly); });
    const QString question =
        fMainController->RunWorking() ? QString::fromLatin1(kCancelRunQuestion) : closeOnly;
    const TModalResult answer = Platform().MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo, this);
    disconnect(retext);
    if (answer == TModalResult::mrYes) fMainController->CancelRun(true);
    return;
  }
  fFormOpenClose = true;
  setAcceptDrops(false);
  QMainWindow::closeEvent(event);
}

void TFrmMain::CloseApplicationClick() {
  // During a run closing asks its own question (cancel the run?); one question is enough.
  if (fMainController && fMainController->RunActive()) {
    close();
    return;
  }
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

int TFrmMain::PanelWidth(const QWidget* APanel) const { return fWorkArea->PanelWidth(APanel); }

void TFrmMain::SetPanelWidth(QWidget* APanel, int AWidth) { fWorkArea->SetPanelWidth(APanel, AWidth); }

void TFrmMain::FitPaneFigures() { fWorkArea->FitPaneFigures(); }

void TFrmMain::FitWorkArea() { fWorkArea->FitWorkArea(); }

int TFrmMain::ScriptPanelHeight() const { return fLogs->ScriptPanelHeight(); }

void TFrmMain::SetScriptPanelHeight(int AHeight) { fLogs->SetScriptPanelHeight(AHeight); }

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

// ---------------------------------------------------------------------------------------------
// Input rules

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Files dropped onto a control are dropped onto the window.
  if (watched != this && FileDragEvent(event)) return true;
  if (event->type() == QEvent::MouseButtonDblClick && (watched == ebStartPath || watched == ebOutputDir)) {
    RunHandler([&] { fMainController->ShowFolderSelect(watched); });
    return true;
  }
  const bool enter = IsEnterKey(event);
  if (watched != ebStartPath || (!enter && !IsLeave(event))) return QMainWindow::eventFilter(watched, event);
  // Enter applies the source path; leaving applies it when it is a new one.
  bool handled = false;
  RunHandler([&] {
    if (enter || ebStartPath->text() != fPrevScanPath) {
      fMainController->Scan(ebStartPath, true);
      fPrevScanPath = ebStartPath->text();
    }
    handled = enter;
  });
  return handled;
}

// ---------------------------------------------------------------------------------------------
// Source prefix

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

// ---------------------------------------------------------------------------------------------
// Source scanning and the file list

void TFrmMain::ConnectFileListEvents() {
  // The list's menus and its own changes.
  fWorkArea->Files()->SetController(fMainController.get());

  // Enter, leave and double click of the two folder fields.
  ebStartPath->installEventFilter(this);
  ebOutputDir->installEventFilter(this);
  // Controls that take drops of their own (text fields) pass dropped files on to the window.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->acceptDrops()) child->installEventFilter(this);
  }
}

void TFrmMain::AcceptFiles(const QStringList& ANames) { fWorkArea->Files()->AcceptFiles(ANames); }

bool TFrmMain::FileDragEvent(QEvent* AEvent) { return fWorkArea->Files()->FileDragEvent(AEvent); }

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
