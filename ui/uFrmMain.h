#pragma once
// The program's main window: the menus, the panels put together (settings, file list, the two
// image panes, logs) and the controller it owns. The controls the controller works with are the
// public pointers of TMainView, filled in from the panels that own them. The window's own logic
// is its creation and first-show order, closing, the Enter-key, leave and double-click rules of
// the folder fields, files dropped anywhere on it (handed to the file list) and the automatic
// source prefix; every other event is forwarded to the controller. Its menus are built in
// uFrmMainMenus.cpp.

#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

#include "uCommandLine.h"
#include "uMainView.h"
#include "uWorkArea.h"

namespace vellumo {

class TLogsPanel;
class TMainController;
class TSettingsPanel;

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
  // The work area's share of its width between its panels (see TWorkArea).
  static std::array<int, 3> ShareWorkArea(const std::array<int, 3>& AWanted,
                                          const std::array<bool, 3>& AShown, int ATotal) {
    return TWorkArea::ShareWorkArea(AWanted, AShown, ATotal);
  }
  void FitPaneFigures() override;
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
  void CreateMenus();
  void CreateControls();
  void SetAccessibility();
  void ConnectEvents();
  void FormShow();
  // Reports the command line's paths that name nothing and merges the others into the list.
  void OpenStartFiles(const TStartPaths& APaths);

  void CloseApplicationClick();
  void CreateParallelFilesMenu();
  void CreateMemoryBudgetMenu();
  void CreateEncodingMenu();
  void CreateFormatsMenu();

  // Source scanning and the file list: menus, list handlers, the source field's rules.
  void ConnectFileListEvents();
  // Hands a drag or drop event carrying local files to the file list; false for others.
  bool FileDragEvent(QEvent* AEvent);
  void AutoPrefixClick();

  TSettingsPanel* fSettings = nullptr;
  TWorkArea* fWorkArea = nullptr;
  TLogsPanel* fLogs = nullptr;
  std::unique_ptr<TMainController> fMainController;
  bool fFirstShowDone = false;
  TStartPaths fStartPaths;
};

}  // namespace vellumo
