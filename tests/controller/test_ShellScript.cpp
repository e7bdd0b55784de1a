// The deployment script editor: opening with and without a script, the two variables inserted
// into the memo, OK and Close and the run-script switch, test runs of a real shell script and
// the recovery of Run and the cursor when a start fails.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <functional>

#include "ControllerFixture.h"
#include "uAppFiles.h"
#include "uDynamicScript.h"
#include "uFrmShellScript.h"

namespace vellumo {

// Exercises the script editor from opening to closing, with script files in a temporary folder and
// message boxes answered from a queue. Tests either build a TFrmShellScript directly or go through
// OpenEditor, which lets the controller show it modally and slips a step into the modal loop from
// a timer. The run tests start real shell processes and wait for the runner's Terminated signal
// with WaitForTestRun. Answers must be queued before the box that takes them appears, and TearDown
// fails a test that leaves answers over or the busy cursor on.
struct TDynamicScriptTestAccess {
  // Swapping the shell for a path that does not exist makes a start fail on demand; the same call
  // with kScriptShell puts it right again.
  static void SetShell(TDynamicScript& script, const QString& shell) { script.fShell = shell; }
};

namespace test {
namespace {

// Generous: a waiting test only ever fails by timing out when something is broken.
constexpr int kWaitMs = 30000;

// The information box's text as this platform names its scripts.
QString NoScriptInfo() {
  // The text is written with .bat and then given the platform's own extension, so one expectation
  // serves every platform.
  return QStringLiteral(
             "Use this feature to create a deployment script (.bat). \r\n\r\nThis script can be "
             "set to run after the compression queue has completed. \r\n\r\nThis is useful for "
             "deploying the compressed images to a website (eg FTP/SCP/SSH).\r\n\r\nTip: Use SSH "
             "keys so you can connect to your server(s) without needing to enter a password.")
      .replace(QStringLiteral(".bat"), kScriptExtension);
}

// Waits for the editor's test run to end; false when it did not within kWaitMs.
bool WaitForTestRun(TFrmShellScript& AFrm) {
  // The run may be over already, for instance after a failed start. Terminated would then not come
  // again and the loop would sit out the full timeout.
  if (!AFrm.ScriptRunner()->Running()) return true;
  QEventLoop loop;
  QObject::connect(AFrm.ScriptRunner(), &TDynamicScript::Terminated, &loop, &QEventLoop::quit);
  // Passing the loop as context drops the pending timer callback when the loop is destroyed, so
  // the captured reference cannot outlive it after an early return.
  QTimer::singleShot(kWaitMs, &loop, [&loop] { loop.exit(1); });
  // quit() ends the loop with 0 and the timeout with 1, which is how the two endings are told
  // apart.
  return loop.exec() == 0;
}

class ShellScriptTest : public ControllerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.isValid());
    SetAppFilesFolder(files.path());
    ControllerTest::SetUp();
  }
  void TearDown() override {
    ControllerTest::TearDown();
    SetAppFilesFolder(QString());
    // A leftover answer means that a box the test expected did not appear. The busy depth must be
    // back at 0, so each switch to the busy cursor needs its counterpart.
    EXPECT_TRUE(platform.boxAnswers.empty()) << "queued answers left unused";
    EXPECT_EQ(platform.busyDepth, 0);
  }

  QString FilePath(const QString& AName) const { return QDir(files.path()).filePath(AName); }
  // The file is opened without the Text flag, so line ends reach the disk exactly as given, which
  // the cases with "\r\n" depend on.
  void WriteFile(const QString& AName, const QByteArray& ABytes) const {
    QFile file(FilePath(AName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
  }
  QByteArray ReadFile(const QString& AName) const {
    QFile file(FilePath(AName));
    // The marker keeps a missing file apart from an empty one, which matters where an emptied
    // script must still have been written.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
  }

  // Opens the editor as the menu does and runs AStep once it is shown; AStep closes it.
  void OpenEditor(std::function<void(TFrmShellScript&)> AStep) {
    // ShowDeploymentScript blocks until the editor closes, so the step is scheduled beforehand and
    // runs inside the editor's own modal event loop.
    QTimer::singleShot(0, [AStep] {
      auto* frm = qobject_cast<TFrmShellScript*>(QApplication::activeModalWidget());
      if (!frm) {
        ADD_FAILURE() << "no script editor";
        // Closes whichever other dialog is modal, so that the blocked call below can return and
        // the test fails instead of hanging.
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
        return;
      }
      AStep(*frm);
      // An ASSERT that fails inside a step leaves only that lambda, possibly before its closing
      // click. Rejecting the editor here keeps the modal loop from waiting forever.
      if (frm->isVisible()) {
        ADD_FAILURE() << "the step left the editor open";
        frm->reject();
      }
    });
    c->ShowDeploymentScript();
    // The editor is a child of the main form, so one that was not deleted would still be found
    // among its children.
    EXPECT_TRUE(form->findChildren<TFrmShellScript*>().isEmpty()) << "the editor was not freed";
  }

  // Turns the run-script switch on through the editor, saving AScript.
  void SaveScriptAndSwitchOn(const QString& AScript) {
    // The information box appears only while no script exists. Queuing an answer regardless would
    // leave it unused and fail TearDown.
    if (!QFileInfo::exists(FilePath(kDeploymentScriptName))) {
      platform.boxAnswers.push_back(TModalResult::mrOk);
    }
    // Capturing by reference works because OpenEditor does not return until the step has run.
    OpenEditor([&](TFrmShellScript& frm) {
      frm.mmInput->setPlainText(AScript);
      frm.cbRunOnCompletion->setChecked(true);
      frm.btnOK->click();
    });
    ASSERT_TRUE(c->RunScript());
    // Clears the record of boxes so that a caller can afterwards expect exactly those of its own
    // steps.
    platform.boxes.clear();
  }

  // The test and temporary scripts, or folders standing in their place.
  void RemoveScripts() const {
    // QFile::remove does not delete folders and removeRecursively does nothing for a plain file,
    // so the pair clears the name whichever of the two stands there.
    for (const QString& name : {kTestScriptName, kTempScriptName}) {
      QFile::remove(FilePath(name));
      QDir(FilePath(name)).removeRecursively();
    }
  }

  QTemporaryDir files;
};

TEST_F(ShellScriptTest, OpeningShowsTheSavedScriptOrExplainsTheFeature) {
  struct Case {
    const char* name;
    const char* script;  // nullptr: no deployment script
    bool switchOn;
    bool infoBox;
    const char* memo;
    bool okEnabled;
  };
  // OK starts disabled only when there is neither a script nor the switch, so there is nothing to
  // confirm. The third row also shows the reading of a script: "\r\n" becomes "\n" in the memo and
  // the unfinished last line gains a line break.
  const Case cases[] = {
      {"no script", nullptr, false, true, "", false},
      {"no script, switch on", nullptr, true, true, "", true},
      {"a script", "echo one\r\necho two", false, false, "echo one\necho two\n", true},
      // An empty file is a script all the same.
      {"an empty script", "", false, false, "", true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    QFile::remove(FilePath(kDeploymentScriptName));
    if (tc.script) WriteFile(kDeploymentScriptName, tc.script);
    platform.boxes.clear();
    if (tc.infoBox) platform.boxAnswers.push_back(TModalResult::mrOk);

    TFrmShellScript frm(form.get());
    // The switch is set before the editor is shown, because the state of OK on opening depends on
    // it when there is no script.
    frm.SetRunOnCompletion(tc.switchOn);
    frm.show();

    if (tc.infoBox) {
      ASSERT_EQ(platform.boxes.size(), 1u);
      EXPECT_EQ(platform.boxes[0].text, NoScriptInfo());
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtInformation);
      EXPECT_EQ(platform.boxes[0].buttons, TMsgDlgButtons{mbOK});
    } else {
      EXPECT_TRUE(platform.boxes.empty());
    }
    EXPECT_EQ(frm.mmInput->toPlainText(), tc.memo);
    EXPECT_EQ(frm.cbRunOnCompletion->isChecked(), tc.switchOn);
    EXPECT_EQ(frm.btnOK->isEnabled(), tc.okEnabled);
    EXPECT_TRUE(frm.btnRun->isEnabled());
    EXPECT_TRUE(frm.mmOutput->isReadOnly());
  }
}

TEST_F(ShellScriptTest, AddVariableReplacesTheSelectionOrInsertsAtTheCaret) {
  struct Case {
    const char* name;
    // A pointer to member lets each row name its menu action, although the editor it belongs to is
    // built only inside the loop.
    QAction* TFrmShellScript::*item;
    int selStart;
    int selEnd;  // equal to selStart: a bare caret
    const char* expected;
  };
  // In "scp -r out host:dir" the word out spans positions 7 to 10 and dir spans 16 to 19, the end
  // of the text. Position 8 falls between the o and the u.
  const Case cases[] = {
      {"word selected", &TFrmShellScript::cbInsertVar, 7, 10, "scp -r [OUTPUT_DIR] host:dir"},
      {"selection backwards", &TFrmShellScript::Sourceprefixsaved1, 19, 16,
       "scp -r out host:[SOURCE_PREFIX]"},
      {"caret inside a word", &TFrmShellScript::cbInsertVar, 8, 8,
       "scp -r o[OUTPUT_DIR]ut host:dir"},
      {"caret at the end", &TFrmShellScript::Sourceprefixsaved1, 19, 19,
       "scp -r out host:dir[SOURCE_PREFIX]"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TFrmShellScript frm(form.get());
    frm.mmInput->setPlainText(QStringLiteral("scp -r out host:dir"));
    // Disabled by hand, since filling the memo may have enabled it already; the check below then
    // credits the insertion alone.
    frm.btnOK->setEnabled(false);
    QTextCursor cursor = frm.mmInput->textCursor();
    cursor.setPosition(tc.selStart);
    // The first call places the anchor and this one moves only the caret. From 19 to 16 that gives
    // a backward selection, and with equal positions none.
    cursor.setPosition(tc.selEnd, QTextCursor::KeepAnchor);
    frm.mmInput->setTextCursor(cursor);

    (frm.*(tc.item))->trigger();

    EXPECT_EQ(frm.mmInput->toPlainText(), tc.expected);
    EXPECT_TRUE(frm.btnOK->isEnabled());
  }
}

TEST_F(ShellScriptTest, OkWritesTheScriptAlsoWhenEmptyAndSetsTheSwitch) {
  platform.boxAnswers.push_back(TModalResult::mrOk);  // no script yet
  OpenEditor([](TFrmShellScript& frm) {
    EXPECT_FALSE(frm.cbRunOnCompletion->isChecked());
    frm.mmInput->setPlainText(QStringLiteral("scp -r \"[OUTPUT_DIR]\" host:[SOURCE_PREFIX]\r\ndate"));
    frm.cbRunOnCompletion->setChecked(true);
    frm.btnOK->click();
  });
  // The memo's line break is written in the platform's form, and one more follows the last line
  // although none was typed there.
  EXPECT_EQ(ReadFile(kDeploymentScriptName),
            ("scp -r \"[OUTPUT_DIR]\" host:[SOURCE_PREFIX]" + kScriptLineBreak + "date" +
             kScriptLineBreak)
                .toUtf8());
  EXPECT_TRUE(c->RunScript());
  // isHidden reports whether the panel itself was hidden, so the answer does not depend on the
  // main form being on screen.
  EXPECT_FALSE(form->pnlScript->isHidden());

  // Opened again: the saved script and the switch; an emptied script is still written.
  OpenEditor([](TFrmShellScript& frm) {
    EXPECT_TRUE(frm.cbRunOnCompletion->isChecked());
    EXPECT_TRUE(frm.mmInput->toPlainText().startsWith("scp -r"));
    frm.mmInput->clear();
    frm.btnOK->click();
  });
  EXPECT_TRUE(QFileInfo::exists(FilePath(kDeploymentScriptName)));
  // An empty memo gives a file of zero bytes, without the line break that ends a script with text.
  EXPECT_EQ(ReadFile(kDeploymentScriptName), QByteArray());
  EXPECT_TRUE(c->RunScript());

  // Switched off again, the script log panel goes.
  OpenEditor([](TFrmShellScript& frm) {
    frm.cbRunOnCompletion->setChecked(false);
    frm.btnOK->click();
  });
  EXPECT_FALSE(c->RunScript());
  EXPECT_TRUE(form->pnlScript->isHidden());
  EXPECT_EQ(platform.boxes.size(), 1u);  // only the first opening's information box
}

TEST_F(ShellScriptTest, CloseAndTheCloseBoxLeaveTheScriptAndTheSwitchAlone) {
  SaveScriptAndSwitchOn(QStringLiteral("echo keep"));
  const QByteArray saved = ReadFile(kDeploymentScriptName);
  const std::pair<const char*, std::function<void(TFrmShellScript&)>> closers[] = {
      {"Close", [](TFrmShellScript& frm) { frm.btnClose->click(); }},
      {"close box", [](TFrmShellScript& frm) { frm.close(); }},
  };
  for (const auto& [name, closeIt] : closers) {
    SCOPED_TRACE(name);
    // The switch is on, so confirming would bring the panel back. Hiding it first makes that
    // visible in the check after closing.
    form->pnlScript->setVisible(false);
    OpenEditor([&closeIt](TFrmShellScript& frm) {
      frm.mmInput->setPlainText(QStringLiteral("rm -rf [OUTPUT_DIR]"));
      frm.cbRunOnCompletion->setChecked(false);
      closeIt(frm);
      // Checked inside the step because the closed editor still exists there; it is freed before
      // OpenEditor returns.
      EXPECT_FALSE(frm.RecordModified());
      // The check box was cleared, yet this stays true: the box is taken over on OK and not when
      // the editor is merely closed.
      EXPECT_TRUE(frm.RunOnCompletion());
    });
    EXPECT_EQ(ReadFile(kDeploymentScriptName), saved);
    EXPECT_TRUE(c->RunScript());
    // Nothing confirmed, so the panel is not touched either.
    EXPECT_TRUE(form->pnlScript->isHidden());
  }
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(ShellScriptTest, ConfirmingTheSwitchWhileReplacingOriginalsWarnsAndSetsItAnyway) {
  WriteFile(kDeploymentScriptName, "echo deploy\n");
  struct Case {
    const char* name;
    bool replaceOriginals;
    bool checked;
    bool warning;
  };
  // The warning needs both conditions at once, so the two other rows change one of them each and
  // must stay silent.
  const Case cases[] = {
      {"replacing, switched on", true, true, true},
      {"replacing, switched off", true, false, false},
      {"not replacing, switched on", false, true, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform.boxes.clear();
    c->FormData()->SetReplaceOriginals(tc.replaceOriginals);
    // The answer changes nothing.
    if (tc.warning) platform.boxAnswers.push_back(TModalResult::mrCancel);
    OpenEditor([&tc](TFrmShellScript& frm) {
      frm.cbRunOnCompletion->setChecked(tc.checked);
      frm.btnOK->click();
    });
    if (tc.warning) {
      ASSERT_EQ(platform.boxes.size(), 1u);
      EXPECT_EQ(platform.boxes[0].text,
                "The deployment script will not run while replacing originals is enabled.");
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
      EXPECT_EQ(platform.boxes[0].buttons, TMsgDlgButtons{mbOK | mbCancel});
    } else {
      EXPECT_TRUE(platform.boxes.empty());
    }
    // With Cancel as the answer in the first row the switch still ends up on, which shows that the
    // warning informs and does not ask.
    EXPECT_EQ(c->RunScript(), tc.checked);
  }
}

TEST_F(ShellScriptTest, AScriptThatCannotBeWrittenKeepsTheEditorOpen) {
  ASSERT_TRUE(QDir(files.path()).mkdir(kDeploymentScriptName));  // exists, so no information box
  platform.boxAnswers.push_back(TModalResult::mrOk);               // the error box
  OpenEditor([this](TFrmShellScript& frm) {
    // The folder in the script's place cannot be read either; that reaches the error box.
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
    // The box from opening is dropped and a new answer queued, so the count of one below belongs
    // to the failed save.
    platform.boxes.clear();
    platform.boxAnswers.push_back(TModalResult::mrOk);
    frm.mmInput->setPlainText(QStringLiteral("echo x"));
    frm.cbRunOnCompletion->setChecked(true);
    frm.btnOK->click();
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(platform.boxes[0].text.isEmpty());
    EXPECT_TRUE(frm.isVisible());
    // A write that fails must not count as confirmed, which is also why the controller's switch is
    // still off after the editor is closed.
    EXPECT_FALSE(frm.RecordModified());
    frm.btnClose->click();
  });
  EXPECT_FALSE(c->RunScript());
}

class ShellScriptRunTest : public ShellScriptTest {
 protected:
  void SetUp() override {
#ifdef Q_OS_WIN
    // GTEST_SKIP returns from SetUp, and googletest then leaves out the test body.
    GTEST_SKIP() << "the scripts here are POSIX shell scripts";
#endif
    ShellScriptTest::SetUp();
  }
};

TEST_F(ShellScriptRunTest, RunTriesTheUnsavedTextWithTheValuesOfTheOpening) {
  // The space in the folder name and the missing slash at the end of the prefix check that both
  // values are put into the script unchanged.
  form->ebOutputDir->setText(QStringLiteral("/srv/out A"));
  form->ebPrefix->setText(QStringLiteral("web/pics"));
  WriteFile(kDeploymentScriptName, "echo saved\n");
  OpenEditor([this](TFrmShellScript& frm) {
    // The main window's fields change while the editor is open.
    form->ebOutputDir->setText(QStringLiteral("/elsewhere"));
    form->ebPrefix->setText(QStringLiteral("other"));
    // The middle line goes to standard error, so the expected output shows that both streams reach
    // the memo and keep their order. It also contains both variables.
    const QString script = QStringLiteral(
        "echo one\n"
        "echo \"[OUTPUT_DIR]|[SOURCE_PREFIX]\" >&2\n"
        "echo three");
    frm.mmInput->setPlainText(script);

    frm.btnRun->click();
    // Checked right after the click, before events are handled: Run is locked and the cursor busy
    // from the start and not from the first output.
    EXPECT_FALSE(frm.btnRun->isEnabled());
    EXPECT_EQ(platform.busyDepth, 1);
    ASSERT_TRUE(WaitForTestRun(frm));
    EXPECT_EQ(frm.mmOutput->toPlainText(), "one\n/srv/out A|web/pics\nthree");
    EXPECT_TRUE(frm.btnRun->isEnabled());
    EXPECT_EQ(platform.busyDepth, 0);
    // The test script holds the text as typed; the expansion went to the temporary script.
    EXPECT_EQ(ReadFile(kTestScriptName), (script + kScriptLineBreak).toUtf8());

    // A second run starts with an empty output memo.
    frm.mmInput->setPlainText(QStringLiteral("echo again"));
    frm.btnRun->click();
    ASSERT_TRUE(WaitForTestRun(frm));
    EXPECT_EQ(frm.mmOutput->toPlainText(), "again");
    frm.btnClose->click();
  });
  // Trying out a script must not touch the deployment script, which still holds the text from
  // before the editor was opened.
  EXPECT_EQ(ReadFile(kDeploymentScriptName), "echo saved\n");
}

TEST_F(ShellScriptRunTest, RunComesBackWhenAStartFails) {
  struct Case {
    const char* name;
    std::function<void(TFrmShellScript&)> breakIt;
    bool errorBox;     // the failure reaches the default error box
    bool outputNotice; // the runner's reason is shown in the output memo
  };
  // Failing to write the test script raises an error that ends in the error box. The two later
  // failures happen in the runner, which keeps the reason in ErrorMsg and lets the editor show it
  // in the output memo.
  const Case cases[] = {
      {"test script not writable",
       [this](TFrmShellScript&) { ASSERT_TRUE(QDir(files.path()).mkdir(kTestScriptName)); },
       true, false},
      {"temporary script not writable",
       [this](TFrmShellScript&) { ASSERT_TRUE(QDir(files.path()).mkdir(kTempScriptName)); },
       false, true},
      {"shell missing",
       [this](TFrmShellScript& frm) {
         TDynamicScriptTestAccess::SetShell(*frm.ScriptRunner(), FilePath("no-such-shell"));
       },
       false, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The round before leaves its scripts behind, and mkdir would fail where a file of that name
    // exists.
    RemoveScripts();
    platform.boxes.clear();
    if (tc.errorBox) platform.boxAnswers.push_back(TModalResult::mrOk);

    TFrmShellScript frm(form.get());
    tc.breakIt(frm);
    frm.mmInput->setPlainText(QStringLiteral("echo never"));
    // Old text in the memo shows that the runner's reason replaces earlier output and is not
    // appended to it.
    frm.mmOutput->setPlainText(QStringLiteral("earlier output"));
    frm.btnRun->click();
    // Also right when nothing was started, as the wait returns at once if the runner is not
    // running.
    ASSERT_TRUE(WaitForTestRun(frm));

    EXPECT_TRUE(frm.btnRun->isEnabled());
    EXPECT_EQ(platform.busyDepth, 0);
    EXPECT_EQ(platform.boxes.size(), tc.errorBox ? 1u : 0u);
    if (tc.errorBox) {
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
    }
    if (tc.outputNotice) {
      EXPECT_FALSE(frm.ScriptRunner()->ErrorMsg().isEmpty());
      EXPECT_EQ(frm.mmOutput->toPlainText(), frm.ScriptRunner()->ErrorMsg());
    }
    EXPECT_FALSE(frm.mmOutput->toPlainText().contains("never"));

    // Once the cause is gone, Run works again.
    RemoveScripts();
    // Needed after the missing shell; in the two other cases the shell was not changed.
    TDynamicScriptTestAccess::SetShell(*frm.ScriptRunner(), kScriptShell);
    frm.btnRun->click();
    ASSERT_TRUE(WaitForTestRun(frm));
    // Comparing the whole memo shows that the failure's message has been cleared as well.
    EXPECT_EQ(frm.mmOutput->toPlainText(), "never");
    EXPECT_EQ(platform.busyDepth, 0);
  }
}

TEST_F(ShellScriptRunTest, AFloodingScriptLeavesTheEditorUsableAndClosingEndsIt) {
  // An empty script is enough to keep the information box away, so no answer has to be queued.
  WriteFile(kDeploymentScriptName, "");
  OpenEditor([this](TFrmShellScript& frm) {
    frm.mmInput->setPlainText(QStringLiteral("while :; do echo 0123456789; done"));
    frm.btnRun->click();

    // The editor keeps handling events while the lines pour in.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // With an interval of 0 the timer fires as often as the event loop gets round to it. Were the
    // output to keep the loop busy without a break, the tick count would stay at 0.
    ticker.start(0);
    QEventLoop loop;
    QObject::connect(frm.mmOutput, &QPlainTextEdit::textChanged, &loop, [&] {
      // Waiting for five batches' worth of lines makes sure that delivery goes on beyond the first
      // batch.
      if (frm.mmOutput->blockCount() >= 5 * kOutputBatchLines) loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, [&loop] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0) << "only " << frm.mmOutput->blockCount() << " lines arrived";
    EXPECT_GT(ticks, 0);
    // The script loops endlessly, so it must still be running here; this rules out that the next
    // step closes an editor whose run is already over.
    EXPECT_TRUE(frm.ScriptRunner()->Running());
    EXPECT_EQ(platform.busyDepth, 1);

    // Closing gives the cursor back at once; freeing the editor stops the script.
    frm.btnClose->click();
    EXPECT_EQ(platform.busyDepth, 0);
  });
}

}  // namespace
}  // namespace test
}  // namespace vellumo
