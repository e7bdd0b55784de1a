#pragma once
// The logs page's splitter (splLogs): the compression logs above, the script logs below them
// (spScript is the handle between), each with its context menu that clears it.

#include <QSplitter>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitterHandle;

namespace vellumo {

class TMainView;

class TLogsPanel : public QSplitter {
 public:
  explicit TLogsPanel(QWidget* AParent);

  // Points the view's members of the same names at this panel and its controls.
  void Publish(TMainView& AView);

  // Height of the script log panel pnlScript, also while the logs page is not shown.
  int ScriptPanelHeight() const;
  void SetScriptPanelHeight(int AHeight);

  QWidget* pnlLogs = nullptr;
  QLabel* lbLogs = nullptr;               // " Compression logs:"
  QPlainTextEdit* mmMessages = nullptr;
  QSplitterHandle* spScript = nullptr;
  QWidget* pnlScript = nullptr;
  QLabel* lbScriptLogs = nullptr;         // "Script logs:"
  QPlainTextEdit* mmScript = nullptr;

  QMenu* pmLogs = nullptr;                // on mmMessages
  QAction* miClear = nullptr;
  QMenu* pmScriptLogs = nullptr;          // on mmScript
  QAction* miClearSciptLogs = nullptr;

 private:
  // A caption above a read-only log memo with its context menu, in a panel of its own.
  QWidget* NewLogPanel(const char* APanel, const char* ACaption, const QString& ACaptionText,
                       QLabel*& ALabel, const char* AMemo, QPlainTextEdit*& AMemoOut);
  // Empties a log memo with its repainting suspended.
  static void ClearLog(QPlainTextEdit* AMemo);

  int fScriptPanelHeight = 543;
};

}  // namespace vellumo
