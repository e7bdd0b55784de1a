#pragma once
// What the controller sees of the main window: the controls it reads and writes, named as they
// are in the window (with the same objectNames), the window's state flags and the few window
// operations it calls. The window (TFrmMain, in ui/) builds the controls, fills in these pointers
// and implements the operations; the controller includes this header only, so it never depends
// on the window that owns it.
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
#include <QString>
#include <QStringList>
#include <optional>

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

class TImageView;

class TMainView : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainView(QWidget* parent = nullptr);
  ~TMainView() override;

  TMainView(const TMainView&) = delete;
  TMainView& operator=(const TMainView&) = delete;

  // Width of a work-area panel (pnlFiles, pnlImage or pnlOriginal); the middle panel gives or
  // takes the difference.
  virtual int PanelWidth(const QWidget* APanel) const = 0;
  virtual void SetPanelWidth(QWidget* APanel, int AWidth) = 0;
  // Shares the work area out between its panels; runs after every change of its size.
  virtual void FitWorkArea() = 0;
  // Shows of each pane's figures (size, width, height, in this order) those that fit whole
  // beside the pane's caption and boxes; the others are hidden.
  virtual void FitPaneFigures() = 0;
  // Height of the script log panel pnlScript, also while the logs page is not shown.
  virtual int ScriptPanelHeight() const = 0;
  virtual void SetScriptPanelHeight(int AHeight) = 0;
  // Opens the deployment script editor modally, its test run using AOutputPath and
  // ASourcePrefix as they are now and its run switch starting at ARunOnCompletion. Returns the
  // run switch the user chose when the editor was closed with OK, nothing otherwise.
  virtual std::optional<bool> EditDeploymentScript(const QString& AOutputPath,
                                                   const QString& ASourcePrefix,
                                                   bool ARunOnCompletion) = 0;

  // Number of checked file-list entries.
  int SelectedFileCount() const;
  // The source path the list was last built from; leaving the source field rescans only when
  // its text differs.
  const QString& PrevScanPath() const { return fPrevScanPath; }
  void SetPrevScanPath(const QString& AValue) { fPrevScanPath = AValue; }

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
  QMenu* miMemoryBudget = nullptr;        // memory a run's pictures may take; in QSettings
  QAction* miKeepMetadata = nullptr;      // checkable; remembered in QSettings
  QAction* miCheckForUpdates = nullptr;   // checkable; remembered in QSettings
  QMenu* miEncoding = nullptr;            // "Smaller files" / "Standard"; remembered in QSettings
  QMenu* miFormats = nullptr;             // "AVIF", "WebP", "JPEG" ticks, at least one; in QSettings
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
  bool fFormOpenClose = false;
  bool fFormCreating = false;
  bool fLoading = false;
  bool fDirectoryScanned = false;
  QString fPrevScanPath;
};

}  // namespace vellumo
