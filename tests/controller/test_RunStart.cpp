// "Start": the checks and confirmations before a run, the closing steps (summary boxes, the log
// block, the duration line) and the deployment script at the end.

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "RunFixture.h"
#include "uDynamicScript.h"

namespace vellumo::test {
namespace {

// Checks the frame around a run: which boxes Start() shows and in what order, what it adds to the
// log, and how it leaves the form, both when a run is stopped and when it goes through. Answers
// are queued in platform.boxAnswers before Start(), and platform.boxes then holds what was shown.
// The log grows from run to run, while the tests that loop over runs clear the boxes before each
// round. The script's output may come after Start() has returned, so it is waited for.
const QString kStart = QStringLiteral("--------------------- Start ---------------------------");
const QString kEnd = QStringLiteral("--------------------- End -------------------------");
const QString kOverwrite = QStringLiteral("Are you sure you want to overwrite the original images? ");
const QString kSelectImages = QStringLiteral("Please select at least one image to process.");
const QString kNothingProcessed = QStringLiteral("No .jpg files processed");
const QString kScriptQuestion = QStringLiteral(
    "You are configured to run the deployment script after the compression queue has "
    "finished.\r\n\r\nAre you sure you want to run the deployment script? ");

QStringList Texts(const std::vector<TShownBox>& ABoxes) {
  QStringList texts;
  for (const TShownBox& box : ABoxes) texts << box.text;
  return texts;
}

TEST(RunDurationLine, MillisecondsBelowOneSecondThenWholeSeconds) {
  // 999 and 1000 stand on either side of the switch in unit. Seconds are cut off, not rounded:
  // 2500 ms gives 2 and 61999 ms gives 61, with no change to minutes.
  const struct {
    std::int64_t ms;
    const char* line;
  } cases[] = {
      {0, "Total duration (ms): 0"},     {999, "Total duration (ms): 999"},
      {1000, "Total duration (s): 1"},   {2500, "Total duration (s): 2"},
      {61999, "Total duration (s): 61"},
  };
  for (const auto& tc : cases) EXPECT_EQ(RunDurationLine(tc.ms), QString::fromLatin1(tc.line)) << tc.ms;
}

// Runs with nothing listed: the folder texts alone decide whether the question comes.
TEST_F(RunTest, OverwriteQuestionWhenTheOutputIsTheSourceFolder) {
  fs::create_directories(out);
  // A closing separator, letter case or a detour through .. does not make two folders different,
  // whereas a sub-folder does. With replaceOriginals the question comes even for separate folders,
  // since the results go over the sources.
  const struct {
    QString source;
    QString output;
    bool replaceOriginals;
    bool asks;
  } cases[] = {
      {Native("/photos/Pics"), Native("/photos/Pics/"), false, true},
      {Native("/photos/pics"), Native("/photos/Pics"), false, true},
      {Native("/photos/Pics"), Native("/photos/Pics/Compressed"), false, false},
      // One folder spelt two ways still holds the originals.
      {Q(src), Q(src / ".." / "src"), false, true},
      {Q(src), Q(out), false, false},
      {Q(src), Q(out), true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE((tc.source + " -> " + tc.output).toStdString());
    platform.boxes.clear();
    form->ebStartPath->setText(tc.source);
    form->ebOutputDir->setText(tc.output);
    c->FormData()->SetReplaceOriginals(tc.replaceOriginals);
    if (tc.asks) {
      // No ends the run at this one box. Without the question the empty list brings two boxes of
      // its own, the request to select an image and the closing report.
      platform.boxAnswers = {TModalResult::mrNo};
    } else {
      platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};
    }
    // Earlier rows may have logged a run already, so a refused one is checked against this text
    // and not against an empty log.
    const QString logBefore = Log();

    Start();

    if (tc.asks) {
      ASSERT_EQ(platform.boxes.size(), 1u);
      EXPECT_EQ(platform.boxes[0].text, kOverwrite);
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
      EXPECT_EQ(platform.boxes[0].buttons, mbYes | mbNo);
      EXPECT_EQ(Log(), logBefore) << "a refused run logs nothing";
    } else {
      EXPECT_EQ(Texts(platform.boxes), QStringList({kSelectImages, kNothingProcessed}));
    }
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_EQ(platform.busyDepth, 0);
  }
}

TEST_F(RunTest, SettingsThatCannotWorkStopTheRunBeforeAnything) {
  AddPhoto("a.jpg");
  form->cbCompress->setChecked(true);
  const struct {
    const char* name;
    bool targetZero;
    QString output;
    QString message;
  } cases[] = {
      {"target size 0", true, Q(out), QStringLiteral("Please enter a target file size in kilobytes")},
      // The engine would turn an empty folder into the file system's root.
      {"empty output", false, QString(), QStringLiteral("Please enter an output directory")},
      {"blank output", false, QStringLiteral("   "), QStringLiteral("Please enter an output directory")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform.boxes.clear();
    (tc.targetZero ? form->rbTarget : form->rbQuality)->setChecked(true);
    // Zero in every row, yet it matters only where rbTarget is checked; the two quality rows must
    // get past it to the output folder check.
    form->seTargetKBs->setValue(0);
    form->ebOutputDir->setText(tc.output);
    platform.boxAnswers = {TModalResult::mrOk};

    Start();

    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, tc.message);
    EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(platform.processMessagesCalls, 0) << "no progress dialog";
    EXPECT_TRUE(form->btnStart->isEnabled());
  }
  // Checked after all rows, including the first, whose output folder was valid: the run must not
  // create it before the settings have passed.
  EXPECT_FALSE(fs::exists(out));
}

// A run that a check or a question stops leaves the form as the user left it: the edit that was
// not applied yet is still there, and the selection's record is untouched.
TEST_F(RunTest, ARefusedRunKeepsTheUnappliedEditsInTheForm) {
  const QString a = AddPhoto("a.jpg");
  // Two rows are stopped by a settings check and one by answering No, so both ways out of Start()
  // are held to the same promise.
  const struct {
    const char* name;
    bool targetZero;
    QString output;
    bool replaceOriginals;
    TModalResult answer;
    QString message;
  } cases[] = {
      {"no target size", true, Q(out), false, TModalResult::mrOk,
       QStringLiteral("Please enter a target file size in kilobytes")},
      {"no output folder", false, QString(), false, TModalResult::mrOk,
       QStringLiteral("Please enter an output directory")},
      {"overwrite answered No", false, Q(out), true, TModalResult::mrNo, kOverwrite},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    platform.boxes.clear();
    TImageConfig* record = Select(a);
    record->SetQuality(80);
    // Comes before the edits, so that the form starts from the record's 80 and the values set
    // below are unapplied changes on top of it.
    c->ObjToForm(nullptr, false);
    form->cbCompress->setChecked(true);
    // The user's edits, not applied.
    form->seQuality->setValue(50);
    form->ebTitle->setText(QStringLiteral("Elephants at dusk"));
    (tc.targetZero ? form->rbTarget : form->rbQuality)->setChecked(true);
    form->ebOutputDir->setText(tc.output);
    c->FormData()->SetReplaceOriginals(tc.replaceOriginals);
    platform.boxAnswers = {tc.answer};

    Start();

    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, tc.message);
    // The form must still say 50 and the record 80. Applying the form before the checks would turn
    // the record into 50, and reloading the record on the way out would turn the form back to 80.
    EXPECT_EQ(form->seQuality->value(), 50);
    EXPECT_EQ(form->ebTitle->text(), QStringLiteral("Elephants at dusk"));
    EXPECT_EQ(form->rbTarget->isChecked(), tc.targetZero);
    EXPECT_TRUE(form->cbCompress->isChecked());
    EXPECT_EQ(c->SelectedFilename(), a);
    EXPECT_EQ(c->ImageConfig()->Quality(), 80) << "the record is not written either";
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(Log().isEmpty());
  }
}

TEST_F(RunTest, NothingCheckedWarnsRunsAndReportsNothingProcessed) {
  AddPhoto("a.jpg", /*AChecked=*/false);
  form->cbCompress->setChecked(true);
  // Cancel on the first box does not stop the run, which goes on to its closing report.
  platform.boxAnswers = {TModalResult::mrCancel, TModalResult::mrOk};
  // The user reads the warning for a while; that time is not the run's.
  platform.boxDelaysMs = {1100};

  Start();

  ASSERT_EQ(platform.boxes.size(), 2u);
  EXPECT_EQ(platform.boxes[0].text, kSelectImages);
  EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(platform.boxes[0].buttons, mbOK | mbCancel);
  EXPECT_EQ(platform.boxes[1].text, kNothingProcessed);
  EXPECT_EQ(platform.boxes[1].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(platform.boxes[1].buttons, mbOK);
  const QStringList lines = Log().split('\n');
  // Start line, duration and end line only: with no image processed neither a summary nor engine
  // lines are added.
  ASSERT_EQ(lines.size(), 3) << Log().toStdString();
  EXPECT_EQ(lines[0], kStart);
  // The 1100 ms spent in the first box would push a counted duration past one second and turn this
  // line into "Total duration (s): 1".
  EXPECT_TRUE(lines[1].startsWith("Total duration (ms): ")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], kEnd);
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
  EXPECT_EQ(platform.processMessagesCalls, 1) << "the progress dialog paints once";
  EXPECT_EQ(platform.busyDepth, 0);
}

TEST_F(RunTest, SummaryBoxAndLogBlockOfARunAppendedOncePerRun) {
  const QString a = AddPhoto("a.jpg");
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);

  // The second run writes over the first result with the same settings, so the saving is the same
  // and the counts in the log can be compared with run.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    platform.boxes.clear();
    platform.boxAnswers = {TModalResult::mrOk};
    Start();

    const std::uint64_t saved = FileKB(src / "a.jpg") - FileKB(out / "a.jpg");
    ASSERT_EQ(platform.boxes.size(), 1u);
    const TShownBox& box = platform.boxes[0];
    EXPECT_EQ(box.type, TMsgDlgType::mtInformation);
    EXPECT_EQ(box.buttons, mbOK);
    const QString head = QStringLiteral("Finished processing 1 .jpg files. \r\nTotal saved (KB): %1\r\n").arg(saved);
    EXPECT_TRUE(box.text.startsWith(head + "Total duration (ms): ")) << box.text.toStdString();

    const QString log = Log();
    EXPECT_EQ(Count(log, kStart), run);
    EXPECT_EQ(Count(log, kEnd), run);
    EXPECT_EQ(Count(log, QStringLiteral("Finished processing 1 .jpg files. \nTotal saved (KB): %1\nTotal duration (ms): ").arg(saved)), run);
    // The engine's lines stand as one block with an empty line after them.
    EXPECT_EQ(Count(log, "Processed a.jpg in "), run);
    EXPECT_EQ(Count(log, "\n\nFinished processing"), run);
    EXPECT_TRUE(log.endsWith(kEnd));
  }
  EXPECT_TRUE(form->btnStart->isEnabled());
}

TEST_F(RunTest, SummaryHasNoSavedTotalWhenTheFormNeitherCompressesNorAlters) {
  // Per-image records compress; the form itself only includes in the manifest.
  const QString a = AddPhoto("a.jpg");
  Select(a)->SetCompress(true);
  c->SetSelectedFilename(QString());
  // With this off, a.jpg is compressed by its own record although the form has compression off,
  // which separates the two conditions.
  form->cbApplyToAll->setChecked(false);
  form->cbCompress->setChecked(false);
  form->cbApplyGraphics->setChecked(false);
  form->cbIncludeInJSONFile->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  ASSERT_EQ(platform.boxes.size(), 1u);
  // The duration follows the count at once. The line on savings depends on the form's settings and
  // not on the work done, as the file written below shows.
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Finished processing 1 .jpg files. \r\nTotal duration (ms): "))
      << platform.boxes[0].text.toStdString();
  EXPECT_FALSE(Log().contains("Total saved"));
  EXPECT_TRUE(fs::exists(out / "a.jpg"));
}

TEST_F(RunTest, SelectionBeforeTheRunComesBackWithItsSettings) {
  const QString a = AddPhoto("a.jpg");
  const QString b = AddPhoto("b.jpg", true, 2);
  form->cbApplyToAll->setChecked(false);
  Select(a)->SetQuality(40);
  c->ObjToForm(nullptr, false);
  form->seQuality->setValue(75);  // edited, not applied
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_EQ(c->SelectedFilename(), a);
  EXPECT_EQ(c->ImageConfig()->Filename(), a.toStdString());
  // The unapplied 75 is lost here: a run that goes through brings back the record's value, unlike
  // a refused one, which leaves the form's edits alone.
  EXPECT_EQ(form->seQuality->value(), 40);
  EXPECT_TRUE(fs::exists(out / "b.jpg"));
}

// The script step: asked about unless originals are replaced, run in the background, its output
// in the script log, which is brought to the front.
class RunScriptTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    QFile script(QDir(appFiles.path()).filePath(kDeploymentScriptName));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // [OUTPUT_DIR] is a placeholder that is filled in with the output folder, so the echoed line
    // shows both that the script ran and what it was given.
    script.write("echo deployed [OUTPUT_DIR]\n");
    script.close();
    AddPhoto("a.jpg");
    form->cbCompress->setChecked(true);
    SetRunScript(true);
  }
  bool TempScriptWritten() const { return QFileInfo::exists(QDir(appFiles.path()).filePath(kTempScriptName)); }
};

TEST_F(RunScriptTest, ConfirmedScriptRunsAndItsOutputReachesTheScriptLog) {
  platform.boxAnswers = {TModalResult::mrYes, TModalResult::mrOk};

  Start();

  ASSERT_EQ(platform.boxes.size(), 2u);
  EXPECT_EQ(platform.boxes[0].text, kScriptQuestion);
  EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(platform.boxes[0].buttons, mbYes | mbNo);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tsLogs);
  EXPECT_FALSE(form->pnlScript->isHidden());
  const QString expected = QStringLiteral("deployed ") + Q(out);
  // The script runs in the background and may still be going when Start() returns, so its output
  // is waited for.
  EXPECT_TRUE(WaitFor([&] { return form->mmScript->toPlainText().contains(expected); }))
      << form->mmScript->toPlainText().toStdString();
}

TEST_F(RunScriptTest, RefusedOrReplacingOriginalsRunsWithoutTheScript) {
  {
    // Both blocks share one fixture, and neither run may write the temporary script; a file left
    // by the first would also fail the check in the second.
    SCOPED_TRACE("refused");
    platform.boxAnswers = {TModalResult::mrNo, TModalResult::mrOk};
    Start();
    EXPECT_EQ(Texts(platform.boxes).first(), kScriptQuestion);
    EXPECT_TRUE(fs::exists(out / "a.jpg")) << "the run itself goes on";
    EXPECT_FALSE(TempScriptWritten());
    EXPECT_TRUE(c->RunScript()) << "only this run goes without it";
  }
  {
    SCOPED_TRACE("replacing originals");
    platform.boxes.clear();
    c->FormData()->SetReplaceOriginals(true);
    platform.boxAnswers = {TModalResult::mrYes, TModalResult::mrOk};  // overwrite, summary
    Start();
    // The script is still switched on, so a third box would be the script question; replacing
    // originals leaves it out altogether.
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[0].text, kOverwrite);
    EXPECT_FALSE(TempScriptWritten());
  }
}

}  // namespace
}  // namespace vellumo::test
