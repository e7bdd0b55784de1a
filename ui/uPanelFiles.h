#pragma once
// The file list of the work area (pnlFiles: its caption and the check list cblFiles) with what
// the list takes part in: files and folders dropped onto the window are merged into it, and
// select all / none tick or clear every entry.

#include <QStringList>
#include <QWidget>

class QAbstractItemDelegate;
class QEvent;
class QLabel;
class QListWidget;

namespace vellumo {

class TMainController;
class TMainView;

class TFilesPanel : public QWidget {
 public:
  TFilesPanel(TMainView& AView, QWidget* AParent);

  // Points the view's members of the same names at this panel and its controls.
  void Publish(TMainView& AView);

  // The controller the list and its menus report to; the window makes it after its controls.
  void SetController(TMainController* AController);

  // Merges files and folders dropped onto the window into the list (folders are searched at
  // every depth); names are normalised first, unsupported ones counted and reported.
  void AcceptFiles(const QStringList& ANames);
  // Handles a drag or drop event carrying local files for the whole window; false for others.
  bool FileDragEvent(QEvent* AEvent);
  void SelectAllClick();
  // The text entry ARow shows at the list's current width.
  QString ShownEntryText(int ARow) const;
  // The whole path an entry stands for (a bare name is completed from the source folder).
  QString FullPath(const QString& AEntry) const;
  void UnSelectAllClick();

  QLabel* lbFiles = nullptr;
  QListWidget* cblFiles = nullptr;

 private:
  // Ticks or clears every entry, with the list's signals blocked.
  void CheckAll(Qt::CheckState AState);

  TMainView& fView;
  QAbstractItemDelegate* fDelegate = nullptr;
  TMainController* fController = nullptr;
};

}  // namespace vellumo
