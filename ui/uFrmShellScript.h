#pragma once
// The deployment script editor: the user writes the deployment script, inserts its two
// variables, tries the script out with the values the main window had when the editor opened,
// and decides whether the script runs after each batch run. Shown modally and freed by the main
// window's EditDeploymentScript, which the controller's ShowDeploymentScript calls.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "uDynamicScript.h"

class QAction;
class QCheckBox;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSplitter;
class QWidget;

namespace vellumo {

class TFrmShellScript : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmShellScript(QWidget* AOwner = nullptr);
  // Frees the runner, which stops following a test run still going.
  ~TFrmShellScript() override;

  TFrmShellScript(const TFrmShellScript&) = delete;
  TFrmShellScript& operator=(const TFrmShellScript&) = delete;

  QMenuBar* MainMenu1 = nullptr;
  QMenu* miAddVariable = nullptr;
  QAction* cbInsertVar = nullptr;          // "Output Directory"
  QAction* Sourceprefixsaved1 = nullptr;   // "Source prefix"
  QSplitter* Splitter1 = nullptr;
  QPlainTextEdit* mmInput = nullptr;       // the script
  QPlainTextEdit* mmOutput = nullptr;      // the test run's output, read-only
  QWidget* pnlBottom = nullptr;
  QCheckBox* cbRunOnCompletion = nullptr;
  QPushButton* btnRun = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnClose = nullptr;

  // True when the window was closed with OK.
  bool RecordModified() const { return fRecordModified; }
  // Whether the script runs after each batch run; setting it also sets the check box.
  bool RunOnCompletion() const { return fRunOnCompletion; }
  void SetRunOnCompletion(bool AValue);
  // The values the test run puts in for "[OUTPUT_DIR]" and "[SOURCE_PREFIX]".
  void SetOutputPath(const QString& AValue);
  void SetSourcePrefix(const QString& AValue);
  // The editor's own runner, which test runs go through.
  TDynamicScript* ScriptRunner() const { return fScriptRunner.get(); }

  // Handlers.
  void FormShow();
  void mmInputChange();
  void cbRunOnCompletionClick();
  void cbInsertVarClick();
  void Sourceprefixsaved1Click();
  // Writes the script memo to the test script and runs it; a test script that cannot be written
  // throws, with Run and the cursor given back first.
  void btnRunClick();
  void OnTerminated();
  // Writes the script memo to the deployment script (also when empty) and closes; throws, with
  // the window left open, when the script cannot be written.
  void btnOKClick();
  void btnCloseClick();

  // Closing any other way (close box, Escape) counts as Close.
  void reject() override;
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Replaces the script memo's selection (or inserts at the caret) with AText.
  void InsertAtCaret(const QString& AText);
  void AppendOutput(const QStringList& ALines);
  // Run back on and the busy cursor off, once per test run.
  void EndTestRun();

  std::unique_ptr<TDynamicScript> fScriptRunner;
  TScriptLines fFile;
  bool fRecordModified = false;
  bool fRunOnCompletion = false;
  // A test run holds the busy cursor until it ends or the window closes.
  bool fBusy = false;
  bool fShown = false;
};

}  // namespace vellumo
