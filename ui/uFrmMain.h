#pragma once
// The program's main window: the menus, the panels put together (settings, file list, the two
// image panes, logs) and the controller it owns. The controls the controller works with are the
// public pointers of TMainView, filled in from the panels that own them. The window's own logic
// is its creation and first-show order, closing, the work area's widths, the Enter-key and leave
// rules of the folder fields and the automatic source prefix; every other event is forwarded to
// the controller.

#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <utility>

#include "uCommandLine.h"
#include "uMainView.h"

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

class TFrmMain : public TMainView {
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

  // --- Source scanning and the file list ---
  // Merges files and folders dropped onto the window into the list (folders are searched at
  // every depth); names are normalised first, unsupported ones counted and reported.
  void AcceptFiles(const QStringList& ANames);
  // Folders and photos from the command line, opened when the window first shows: the source
  // folder replaces the saved one for the first scan, the others are merged in as a drop.
  void OpenAtStart(const TStartPaths& APaths) { fStartPaths = APaths; }

  int PanelWidth(const QWidget* APanel) const override;
  void SetPanelWidth(QWidget* APanel, int AWidth) override;
  // The widths of the work-area panels for a total of ATotal pixels: the side panels keep the
  // widths they were given (AWanted) while the preview gets at least its own; a narrower area
  // takes the shortfall from the side panels first, in proportion, down to 120 pixels for the
  // file panel and 200 for the original (or less when they were given less); a wider one gives
  // the extra to the preview. Hidden panels (AShown false) get 0.
  static std::array<int, 3> ShareWorkArea(const std::array<int, 3>& AWanted,
                                          const std::array<bool, 3>& AShown, int ATotal);
  // Shows of each pane's figures (size, width, height, in this order) those that fit whole
  // beside the pane's caption and boxes, measured from their text; the others are hidden.
  void FitPaneFigures() override;
  // How many of the figure pairs fit whole in a row AWidth pixels wide after ALeading.
  static int FiguresThatFit(const QList<QWidget*>& ALeading,
                            const QList<std::pair<QLabel*, QLabel*>>& AFigures, int ASpacing,
                            int AWidth);
  // Shares the work area out by ShareWorkArea; runs after every change of its size.
  void FitWorkArea() override;
  int ScriptPanelHeight() const override;
  void SetScriptPanelHeight(int AHeight) override;
  std::optional<bool> EditDeploymentScript(const QString& AOutputPath, const QString& ASourcePrefix,
                                           bool ARunOnCompletion) override;

  // --- Views ---
  // View > "Hide configuration": toggles the directory and settings panels together.
  void miHideConfigClick();
  // Views menu "Split": the preview and the original share their room evenly.
  void miSplitClick();
  // View > "Auto Scale": toggles best-fit display and redraws both pictures.
  void miApplyBestFitClick();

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
  bool fFirstShowDone = false;
  TStartPaths fStartPaths;
};

}  // namespace vellumo
