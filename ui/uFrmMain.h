#pragma once
// The program's main window. Every control is a public member named as the controller knows
// it, with the same objectName, so TMainController can read and write the window by name. The
// window's own logic is its creation and first-show order, closing, the Enter-key and leave rules
// of its input fields, the quality synchronisation and the automatic source prefix; every other
// event is forwarded to the controller.
//
// State flags are accessors: FormOpenClose()/SetFormOpenClose(bool), FormCreating()/
// SetFormCreating(bool), Loading()/SetLoading(bool), DirectoryScanned()/SetDirectoryScanned(bool).
//
// Qt specifics the controller relies on:
// - The work area pnlMain is a horizontal QSplitter holding pnlFiles, pnlImage and pnlOriginal;
//   spFiles and spOriginal are its handles (a handle follows its panel's visibility). Set a
//   work-area panel's width with SetPanelWidth (a splitter owns its children's geometry, so
//   resize() would be undone); PanelWidth reads it, also before the window was first shown.
// - The four settings groups sit in the flow panel pnlConfigFlow at fixed widths (370 at
//   creation); change a group's width with setFixedWidth. The flow panel's height follows the
//   number of rows the groups wrap into.
// - The logs page holds pnlLogs and pnlScript in a vertical QSplitter; spScript is its handle.
// - Check boxes and radio buttons report through toggled (also on changes made in code, as the
//   controller expects); spin edits through valueChanged; edits through textChanged.

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <utility>

#include "uCommandLine.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QSplitterHandle;
class QTabWidget;

namespace vellumo {

class TMainController;
class TImageView;

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  TFrmMain(const TFrmMain&) = delete;
  TFrmMain& operator=(const TFrmMain&) = delete;

  TMainController* Controller() const { return fMainController.get(); }

  // Public operations.
  void SetControlState(bool AEnabled);
  void SetShrinkState();
  void CheckCompressPreviewLoad(QObject* Sender);
  // Sets the source prefix to the current prefix up to and including its last "/", followed
  // by the last component of AOutputPath (empty when it ends with a path delimiter).
  void SetPrefixDir(const QString& AOutputPath);
  // Number of checked file-list entries.
  int SelectedFileCount() const;

  // --- Source scanning and the file list ---
  // Merges files and folders dropped onto the window into the list (folders are searched at
  // every depth); names are normalised first, unsupported ones counted and reported.
  void AcceptFiles(const QStringList& ANames);
  // Folders and photos from the command line, opened when the window first shows: the source
  // folder replaces the saved one for the first scan, the others are merged in as a drop.
  void OpenAtStart(const TStartPaths& APaths) { fStartPaths = APaths; }
  // The source path the list was last built from; leaving the source field rescans only when
  // its text differs.
  const QString& PrevScanPath() const { return fPrevScanPath; }
  void SetPrevScanPath(const QString& AValue) { fPrevScanPath = AValue; }

  // Width of a work-area panel (pnlFiles, pnlImage or pnlOriginal); the middle panel gives or
  // takes the difference.
  int PanelWidth(const QWidget* APanel) const;
  void SetPanelWidth(QWidget* APanel, int AWidth);
  // The widths of the work-area panels for a total of ATotal pixels: the side panels keep the
  // widths they were given (AWanted) while the preview gets at least its own; a narrower area
  // takes the shortfall from the side panels first, in proportion, down to 120 pixels for the
  // file panel and 200 for the original (or less when they were given less); a wider one gives
  // the extra to the preview. Hidden panels (AShown false) get 0.
  static std::array<int, 3> ShareWorkArea(const std::array<int, 3>& AWanted,
                                          const std::array<bool, 3>& AShown, int ATotal);
  // Shows of each pane's figures (size, width, height, in this order) those that fit whole
  // beside the pane's caption and boxes, measured from their text; the others are hidden.
  void FitPaneFigures();
  // How many of the figure pairs fit whole in a row AWidth pixels wide after ALeading.
  static int FiguresThatFit(const QList<QWidget*>& ALeading,
                            const QList<std::pair<QLabel*, QLabel*>>& AFigures, int ASpacing,
                            int AWidth);
  // Shares the work area out by ShareWorkArea; runs after every change of its size.
  void FitWorkArea();
  // Height of the script log panel pnlScript, also while the logs page is not shown.
  int ScriptPanelHeight() const;
  void SetScriptPanelHeight(int AHeight);

  // --- Views ---
  // View > "Hide configuration": toggles the directory and settings panels together.
  void miHideConfigClick();
  // Views menu "Split": the preview and the original share their room evenly.
  void miSplitClick();
  // View > "Auto Scale": toggles best-fit display and redraws both pictures.
  void miApplyBestFitClick();

  // State flags.
  bool FormOpenClose() const { return fFormOpenClose; }
  void SetFormOpenClose(bool AValue) { fFormOpenClose = AValue; }
  bool FormCreating() const { return fFormCreating; }
  void SetFormCreating(bool AValue) { fFormCreating = AValue; }
  bool Loading() const { return fLoading; }
  void SetLoading(bool AValue) { fLoading = AValue; }
  bool DirectoryScanned() const { return fDirectoryScanned; }
  void SetDirectoryScanned(bool AValue) { fDirectoryScanned = AValue; }

  // The candidate list: full paths of files that may be listed.
  QStringList FilenameList;

  // --- Main menu ---
  QMenu* miFile = nullptr;
  QAction* mmiOpenFolder = nullptr;       // F2
  QAction* mmiOpen = nullptr;             // F3
  QAction* miSelectOutputDir = nullptr;
  QAction* miFileSaveSettings = nullptr;
  QAction* CloseApplication1 = nullptr;
  QMenu* miView = nullptr;
  QAction* miHideFiles = nullptr;         // F1
  QAction* miHideConfig = nullptr;        // F9
  QAction* miHideOriginal = nullptr;      // F10
  QAction* miFullscreen = nullptr;        // F12
  QAction* ClearImageList1 = nullptr;
  QAction* miApplyBestFit = nullptr;      // F11, checkable, ticked
  QAction* miRefresh = nullptr;           // F5, in no menu (answers its key only)
  QMenu* miFilter = nullptr;
  QAction* miFilesSizeFilter = nullptr;   // F4
  QMenu* miSettings = nullptr;
  QAction* cbSetThumbnailSize = nullptr;
  QAction* miReplaceOriginals = nullptr;  // checkable
  QAction* miDeepScan = nullptr;          // F6, checkable
  QAction* miAutoPrefix = nullptr;        // checkable
  QAction* miSaveSettings = nullptr;
  QAction* miRestoreDefaults = nullptr;
  QMenu* miParallelFiles = nullptr;       // files worked on at once; remembered in QSettings
  QAction* miKeepMetadata = nullptr;      // checkable; remembered in QSettings
  QMenu* miAdvanced = nullptr;
  QAction* miDeploymentScript = nullptr;
  QMenu* miProduct = nullptr;
  QAction* miDownload = nullptr;
  QMenu* miHelp = nullptr;
  QAction* miContact = nullptr;

  // --- Context menus ---
  QMenu* pmCheckBoxList = nullptr;        // on cblFiles
  QAction* mniSelectAll = nullptr;
  QAction* mniUnSelectAll = nullptr;
  QAction* miHideSelectedImages = nullptr;
  QAction* miClearFiles = nullptr;
  QAction* miShowInGallery = nullptr;
  QAction* miOpenWithPaint = nullptr;
  QAction* miShowInExplorer = nullptr;
  QMenu* pmViews = nullptr;               // on imgHome and imgOriginal
  QAction* miSplit = nullptr;
  QAction* miHideOriginalPm = nullptr;    // checkable
  QAction* miHideImageList = nullptr;     // checkable
  QAction* miImgFullscreen = nullptr;     // checkable
  QMenu* pmLogs = nullptr;                // on mmMessages
  QAction* miClear = nullptr;
  QMenu* pmScriptLogs = nullptr;          // on mmScript
  QAction* miClearSciptLogs = nullptr;

  // --- Bottom bar ---
  QWidget* pnlBottom = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnStart = nullptr;

  // --- Pages ---
  QTabWidget* pcMain = nullptr;
  QWidget* tsHome = nullptr;
  QWidget* tsLogs = nullptr;

  // --- Directory panel ---
  QWidget* pnlConfig = nullptr;
  QLabel* lbStartPath = nullptr;          // "Source Directory:"
  QLineEdit* ebStartPath = nullptr;
  QLabel* lbOutputDir = nullptr;          // "Output Directory:"
  QLineEdit* ebOutputDir = nullptr;

  // --- Settings panel and its four groups ---
  QWidget* pnlConfigFlow = nullptr;
  QGroupBox* pnlCompression = nullptr;
  QCheckBox* cbCompress = nullptr;
  QRadioButton* rbQuality = nullptr;
  QSpinBox* seQuality = nullptr;
  QSlider* tbQuality = nullptr;
  QLabel* lbQuality = nullptr;
  QRadioButton* rbTarget = nullptr;
  QSpinBox* seTargetKBs = nullptr;
  QLabel* lbTargetKB = nullptr;

  QGroupBox* pnlGraphics = nullptr;
  QCheckBox* cbApplyGraphics = nullptr;
  QRadioButton* rbByWidth = nullptr;
  QLabel* lbMaxWidthPx = nullptr;         // " (px):"
  QSpinBox* seMaxWidthPx = nullptr;
  QRadioButton* rbByHeight = nullptr;
  QLabel* lbMaxHeightPx = nullptr;        // " (px):"
  QSpinBox* seMaxHeightPx = nullptr;
  QLabel* lbResampling = nullptr;
  QComboBox* cbResampleMode = nullptr;
  QLabel* lbRotation = nullptr;
  QComboBox* cbRotateAmount = nullptr;

  QGroupBox* pnlIncludeInFile = nullptr;
  QCheckBox* cbIncludeInJSONFile = nullptr;
  QLabel* lbTitle = nullptr;
  QLineEdit* ebTitle = nullptr;
  QLabel* lbDescription = nullptr;
  QLineEdit* ebDescription = nullptr;

  QGroupBox* pnlGlobals = nullptr;
  QLabel* lbGlobals = nullptr;            // " Global Settings"
  QCheckBox* cbApplyToAll = nullptr;
  QCheckBox* cbCreateThumbnails = nullptr;
  QLabel* lbFilename = nullptr;
  QLineEdit* ebFilename = nullptr;
  QLabel* lbPrefix = nullptr;
  QLineEdit* ebPrefix = nullptr;

  // --- Work area ---
  QSplitter* pnlMain = nullptr;
  QWidget* pnlFiles = nullptr;
  QLabel* lbFiles = nullptr;
  QListWidget* cblFiles = nullptr;
  QSplitterHandle* spFiles = nullptr;

  QWidget* pnlImage = nullptr;
  QLabel* lbPreview = nullptr;            // "Preview:"
  QCheckBox* cbStretch = nullptr;
  QCheckBox* cbCompressPreview = nullptr;
  QLabel* lbImgSizeKB = nullptr;
  QLabel* lbImgSizeKBVal = nullptr;
  QLabel* lbImgWidth = nullptr;
  QLabel* lbImgWidthVal = nullptr;
  QLabel* lbImgHeight = nullptr;
  QLabel* lbImgHeightVal = nullptr;
  // Below the figures: says that a run would keep the original, when the result is not smaller.
  QLabel* lbImgKeptNote = nullptr;
  TImageView* imgHome = nullptr;
  QSplitterHandle* spOriginal = nullptr;

  QWidget* pnlOriginal = nullptr;
  QLabel* lbOriginal = nullptr;           // "Original:"
  QCheckBox* cbStretchOriginal = nullptr;
  QLabel* lbImgOrigSize = nullptr;
  QLabel* lbImgOrigSizeKBVal = nullptr;
  QLabel* lbImgOrigWidth = nullptr;
  QLabel* lbImgOrigWidthVal = nullptr;
  QLabel* lbImgOrigHeight = nullptr;
  QLabel* lbImgOrigHeightVal = nullptr;
  TImageView* imgOriginal = nullptr;

  // --- Logs page ---
  QSplitter* splLogs = nullptr;           // holds pnlLogs and pnlScript
  QWidget* pnlLogs = nullptr;
  QLabel* lbLogs = nullptr;               // " Compression logs:"
  QPlainTextEdit* mmMessages = nullptr;
  QSplitterHandle* spScript = nullptr;
  QWidget* pnlScript = nullptr;
  QLabel* lbScriptLogs = nullptr;         // "Script logs:"
  QPlainTextEdit* mmScript = nullptr;

 protected:
  // Views: every size change re-lays the window out (not while it opens or closes).
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Files and folders dropped onto the window or any of its controls.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Makes the window, frame included, no larger than AAvailable and centres it there.
  void FitIntoScreen(const QRect& AAvailable);
  void CreateMenus();
  void CreateControls();
  void SetAccessibility();
  void ConnectEvents();
  void FormShow();
  // Reports the command line's paths that name nothing and merges the others into the list.
  void OpenStartFiles(const TStartPaths& APaths);

  void CloseApplicationClick();
  void CreateParallelFilesMenu();

  // Source scanning and the file list: menus, list handlers, the source field's rules.
  void ConnectFileListEvents();
  void SelectAllClick();
  void UnSelectAllClick();
  // Handles a drag or drop event carrying local files for the whole window; false for others.
  bool FileDragEvent(QEvent* AEvent);
  void AutoPrefixClick();
  // Empties a log memo with its repainting suspended.
  static void ClearLog(QPlainTextEdit* AMemo);

  // Quality synchronisation between seQuality and tbQuality.
  void QualityLeave();
  void QualityEnter();
  // A list left without a selected item gets item 0.
  static bool EnsureListSelection(QComboBox* AList);
  // Keeps an editable list's index in step with its typed text: text that names no item leaves
  // the list without a selection.
  static void ListTextEdited(QComboBox* AList, const QString& AText);

  // Last known widths of [pnlFiles, pnlImage, pnlOriginal]: what PanelWidth reports while the
  // splitter has not been laid out or a panel is hidden.
  std::array<int, 3> fPanelWidths{};
  // The widths the panels were given (by the design, the settings or the user's dragging).
  std::array<int, 3> fWantedWidths{};
  // The preview's wanted width came from the user's dragging or "Split", not from the design.
  bool fPreviewWidthSet = false;
  bool fFittingFigures = false;
  int fScriptPanelHeight = 543;
  std::unique_ptr<TMainController> fMainController;
  bool fFormOpenClose = false;
  bool fFormCreating = false;
  bool fLoading = false;
  bool fDirectoryScanned = false;
  bool fFirstShowDone = false;
  TStartPaths fStartPaths;
  QString fPrevScanPath;
};

}  // namespace vellumo
