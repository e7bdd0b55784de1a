/*
 * Lets the user edit a script, try it out and save it. The first show loads the saved script into
 * the left memo. A test run writes the memo to a separate test file and starts it through the
 * runner, whose signals bring the output to the right memo and report the end. The busy flag ties
 * the disabled Run button and the busy cursor to one run, and EndTestRun gives both back however
 * the run or the window ends. Only OK writes the deployment script and marks the record as
 * modified.
 */
#include "uFrmShellScript.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "uAppFiles.h"
#include "uApplication.h"
#include "uFormFont.h"
#include "uPlatform.h"

namespace vellumo {

namespace {

// The size of the area below the menu bar. The bottom bar takes 41 of the 548 pixels in height,
// which leaves 507 for the two memos.
constexpr int kClientWidth = 1308;
constexpr int kClientHeight = 548;
constexpr int kOutputWidth = 454;
constexpr int kBottomBarHeight = 41;
// The output memo keeps this many lines, dropping the oldest, so a script that never stops
// writing cannot fill the memory.
constexpr int kOutputMaxLines = 100000;

// The texts name the script files' extension, which differs by platform.
QString WithExtension(const char* AText) {
  // Texts passed here must spell the extension as ".bat", since that is what gets replaced, at
  // every place it occurs.
  return QString::fromUtf8(AText).replace(QStringLiteral(".bat"), kScriptExtension);
}

const char* const kCaption = "Deployment Script Editor (.bat)";
const char* const kNoScriptInfo =
    "Use this feature to create a deployment script (.bat). \r\n\r\nThis script can be set to run "
    "after the compression queue has completed. \r\n\r\nThis is useful for deploying the "
    "compressed images to a website (eg FTP/SCP/SSH).\r\n\r\nTip: Use SSH keys so you can connect "
    "to your server(s) without needing to enter a password.";
const char* const kHintInput =
    "Eg: Execute commands to transfer images via SCP and import the .json into database";
const char* const kHintOutput = "Output";
const char* const kHintRun = "Result shown in right side panel";

// Lines are not wrapped, so one row on the screen is one line of the script or its output. The
// hint is also set as the accessible description, for users who cannot see the tool tip.
QPlainTextEdit* NewMemo(QWidget* AParent, const char* AName, const char* AHint) {
  auto* memo = new QPlainTextEdit(AParent);
  memo->setObjectName(QString::fromLatin1(AName));
  memo->setFont(LogFont());
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setToolTip(QString::fromUtf8(AHint));
  memo->setAccessibleDescription(QString::fromUtf8(AHint));
  return memo;
}

QPushButton* NewButton(QWidget* AParent, const char* AName, const char* ACaption) {
  auto* button = new QPushButton(QString::fromUtf8(ACaption), AParent);
  button->setObjectName(QString::fromLatin1(AName));
  return button;
}

}  // namespace

// Builds the controls first and connects them last, so that setting them up does not call the
// handlers and OK stays disabled.
TFrmShellScript::TFrmShellScript(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FrmShellScript"));
  setWindowTitle(WithExtension(kCaption));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setSizeGripEnabled(true);
  setFont(FormFont());

  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  miAddVariable = MainMenu1->addMenu(QStringLiteral("&Add Variable"));
  miAddVariable->setObjectName(QStringLiteral("miAddVariable"));
  cbInsertVar = miAddVariable->addAction(QStringLiteral("&Output Directory"));
  cbInsertVar->setObjectName(QStringLiteral("cbInsertVar"));
  Sourceprefixsaved1 = miAddVariable->addAction(QStringLiteral("&Source prefix"));
  Sourceprefixsaved1->setObjectName(QStringLiteral("Sourceprefixsaved1"));

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  mmInput = NewMemo(Splitter1, "mmInput", kHintInput);
  mmInput->setAccessibleName(QStringLiteral("Deployment script"));
  mmOutput = NewMemo(Splitter1, "mmOutput", kHintOutput);
  mmOutput->setAccessibleName(QStringLiteral("Script output"));
  mmOutput->setReadOnly(true);
  mmOutput->setMaximumBlockCount(kOutputMaxLines);
  Splitter1->addWidget(mmInput);
  Splitter1->addWidget(mmOutput);
  // When the window grows, the script memo takes the extra width and the output keeps its own.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The script gets what the output and the handle leave over: with a handle of 5 pixels, 1308 -
  // 454 - 5 = 849.
  Splitter1->setSizes({kClientWidth - kOutputWidth - Splitter1->handleWidth(), kOutputWidth});

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(kBottomBarHeight);
  cbRunOnCompletion = new QCheckBox(QStringLiteral("Run script after compressing"), pnlBottom);
  cbRunOnCompletion->setObjectName(QStringLiteral("cbRunOnCompletion"));
  btnRun = NewButton(pnlBottom, "btnRun", "Run");
  btnRun->setToolTip(QString::fromUtf8(kHintRun));
  btnRun->setAccessibleDescription(QString::fromUtf8(kHintRun));
  btnOK = NewButton(pnlBottom, "btnOK", "OK");
  btnOK->setEnabled(false);
  btnClose = NewButton(pnlBottom, "btnClose", "Close");
  auto* bar = new QHBoxLayout(pnlBottom);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->addStretch(1);
  bar->addWidget(cbRunOnCompletion);
  bar->addSpacing(8);
  bar->addWidget(btnRun);
  bar->addWidget(btnOK);
  bar->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A QDialog has no menu bar of its own; the layout keeps this one on top and takes its height
  // off the room for the rest.
  layout->setMenuBar(MainMenu1);
  layout->addWidget(Splitter1, 1);
  layout->addWidget(pnlBottom);
  // The menu's height is added so that the area below it keeps its 548 pixels.
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());

  // Each call places the second control after the first, so the pairs have to be set in the order
  // of the chain.
  setTabOrder(mmInput, mmOutput);
  setTabOrder(mmOutput, cbRunOnCompletion);
  setTabOrder(cbRunOnCompletion, btnRun);
  setTabOrder(btnRun, btnOK);
  setTabOrder(btnOK, btnClose);

  // One runner serves all test runs of this window. It must exist before SetOutputPath and
  // SetSourcePrefix are called, as these hand their values straight to it.
  fScriptRunner = std::make_unique<TDynamicScript>();
  connect(fScriptRunner.get(), &TDynamicScript::OutputLinesAdded, this,
          &TFrmShellScript::AppendOutput);
  connect(fScriptRunner.get(), &TDynamicScript::Terminated, this, &TFrmShellScript::OnTerminated);

  connect(mmInput, &QPlainTextEdit::textChanged, this, &TFrmShellScript::mmInputChange);
  connect(cbRunOnCompletion, &QCheckBox::toggled, this, &TFrmShellScript::cbRunOnCompletionClick);
  connect(cbInsertVar, &QAction::triggered, this, &TFrmShellScript::cbInsertVarClick);
  connect(Sourceprefixsaved1, &QAction::triggered, this, &TFrmShellScript::Sourceprefixsaved1Click);
  // Run and OK write files and can throw, and an exception must not leave a Qt slot, so both go
  // through RunHandler. Close cannot fail that way and is connected directly.
  connect(btnRun, &QPushButton::clicked, this, [this] { RunHandler([this] { btnRunClick(); }); });
  connect(btnOK, &QPushButton::clicked, this, [this] { RunHandler([this] { btnOKClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &TFrmShellScript::btnCloseClick);
}

TFrmShellScript::~TFrmShellScript() {
  // Before the memos go: the runner stops following its command and delivers nothing more.
  fScriptRunner.reset();
  // Returns the busy cursor if a run was still going. The button it touches is still there,
  // because child widgets are deleted later, by the base class.
  EndTestRun();
}

void TFrmShellScript::SetRunOnCompletion(bool AValue) {
  fRunOnCompletion = AValue;
  // A change of the box emits toggled, which also enables OK.
  cbRunOnCompletion->setChecked(AValue);
}

void TFrmShellScript::SetOutputPath(const QString& AValue) { fScriptRunner->SetOutputPath(AValue); }

void TFrmShellScript::SetSourcePrefix(const QString& AValue) {
  fScriptRunner->SetSourcePrefix(AValue);
}

void TFrmShellScript::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, for instance when the window is restored, and
  // not from the program.
  QDialog::showEvent(event);
  // Once: showing the window again (after minimising) must not reload over the user's edits.
  if (event->spontaneous() || fShown) return;
  // Set before the loading, because FormShow can open a message box whose event loop runs while
  // this call is still active.
  fShown = true;
  RunHandler([this] { FormShow(); });
}

void TFrmShellScript::FormShow() {
  {
    // Emptying the memos is no edit of the script.
    const QSignalBlocker blocker(mmInput);
    mmInput->clear();
  }
  mmOutput->clear();
  const QString script = AppFilePath(kDeploymentScriptName);
  if (QFileInfo::exists(script)) {
    // The lines are joined again with a line break after each one, the last included: "a" and "b"
    // become "a\nb\n". A file without lines leaves the memo empty.
    fFile.LoadFromFile(script);
    // Loading counts as a change, also when the script is empty.
    mmInput->setPlainText(fFile.Lines.isEmpty() ? QString()
                                                : fFile.Lines.join(QLatin1Char('\n')) + u'\n');
    mmInputChange();
  } else {
    // With no saved script the memo stays empty, and the blocked clearing above has not enabled
    // OK.
    Platform().MessageDlg(WithExtension(kNoScriptInfo), TMsgDlgType::mtInformation, mbOK, this);
  }
  mmInput->setFocus(Qt::OtherFocusReason);
}

void TFrmShellScript::mmInputChange() { btnOK->setEnabled(true); }

void TFrmShellScript::cbRunOnCompletionClick() { btnOK->setEnabled(true); }

void TFrmShellScript::cbInsertVarClick() { InsertAtCaret(kOutputDirVariable); }

void TFrmShellScript::Sourceprefixsaved1Click() { InsertAtCaret(kSourcePrefixVariable); }

void TFrmShellScript::InsertAtCaret(const QString& AText) {
  // Inserting changes the text, so textChanged enables OK just as typing does.
  mmInput->insertPlainText(AText);
  mmInput->setFocus(Qt::OtherFocusReason);
}

// Only starts the run. The output and the end arrive later through AppendOutput and OnTerminated,
// so on success the button stays disabled and the cursor busy when this returns.
void TFrmShellScript::btnRunClick() {
  if (fBusy) return;  // a test run is still going (Run is disabled then)
  Platform().BeginBusy();
  fBusy = true;
  btnRun->setEnabled(false);
  bool started = false;
  try {
    mmOutput->clear();
    fFile.SetText(mmInput->toPlainText());
    // The test run has its own file, so trying out a script leaves the saved deployment script as
    // it was.
    fFile.SaveToFile(AppFilePath(kTestScriptName));
    fScriptRunner->SetScriptFilename(kTestScriptName);
    started = fScriptRunner->RunScript();
  } catch (...) {
    // The button and cursor are given back before the exception goes on, since no end-of-run
    // signal would come to do it.
    EndTestRun();
    throw;
  }
  if (!started) {
    // No end-of-run signal follows a refused start; say why it did not run.
    AppendOutput({fScriptRunner->ErrorMsg()});
    EndTestRun();
  }
}

void TFrmShellScript::OnTerminated() {
  // Set when the shell itself could not be started.
  if (!fScriptRunner->ErrorMsg().isEmpty()) AppendOutput({fScriptRunner->ErrorMsg()});
  EndTestRun();
}

// Can be called at any time and more than once, as the end of the run, closing and the destructor
// may each do so. The flag makes sure that one BeginBusy is matched by one EndBusy.
void TFrmShellScript::EndTestRun() {
  if (btnRun) btnRun->setEnabled(true);
  if (!fBusy) return;
  fBusy = false;
  Platform().EndBusy();
}

void TFrmShellScript::AppendOutput(const QStringList& ALines) {
  // appendPlainText starts a new paragraph itself, so the lines are joined without a break at the
  // end.
  mmOutput->appendPlainText(ALines.join(QLatin1Char('\n')));
}

void TFrmShellScript::btnOKClick() {
  fFile.SetText(mmInput->toPlainText());
  // Saving comes before the flags and accept: if it throws, the window stays open and
  // RecordModified still answers false.
  fFile.SaveToFile(AppFilePath(kDeploymentScriptName));
  fRecordModified = true;
  // The check box is read only here, so after Close RunOnCompletion still gives the value set
  // before.
  fRunOnCompletion = cbRunOnCompletion->isChecked();
  accept();
}

void TFrmShellScript::btnCloseClick() { reject(); }

// QDialog calls this for Escape and the close box too, so those also leave the record unmodified.
void TFrmShellScript::reject() {
  fRecordModified = false;
  QDialog::reject();
}

// Both accept and reject end here, which makes it the one place to return the cursor when the
// window closes.
void TFrmShellScript::done(int r) {
  // The busy cursor belongs to this window; a test run still going is stopped when the window
  // is freed.
  EndTestRun();
  QDialog::done(r);
}

}  // namespace vellumo
