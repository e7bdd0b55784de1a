// Which images a run processes and with which settings: the checked candidates, a source field
// naming one file, the "Global" rule, failures that must not stop the run, and replacing the
// originals.

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>

#include "RunFixture.h"

namespace vellumo::test {
namespace {

class RunProcessTest : public RunTest {
 protected:
  // Form: compress at 70 and shrink to 200 px wide.
  void SetFormSettings() {
    form->cbCompress->setChecked(true);
    form->rbQuality->setChecked(true);
    form->seQuality->setValue(70);
    form->cbApplyGraphics->setChecked(true);
    form->rbByWidth->setChecked(true);
    form->seMaxWidthPx->setValue(200);
  }
  // A stored record: compress at 40 and shrink to 100 px wide.
  TImageConfig* StoreRecord(const QString& APath) {
    TImageConfig* r = Select(APath);
    r->SetCompress(true);
    r->SetQuality(40);
    r->SetApplyGraphics(true);
    r->SetShrinkByWidth(true);
    r->SetShrinkByValue(100);
    c->SetSelectedFilename(QString());
    return r;
  }
};

TEST_F(RunProcessTest, GlobalTickedProcessesEveryImageWithTheFormsValues) {
  const QString a = AddPhoto("a.jpg");
  AddPhoto("b.jpg", true, 2);
  SetFormSettings();
  StoreRecord(a);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  for (const char* name : {"a.jpg", "b.jpg"}) {
    SCOPED_TRACE(name);
    // A width of 100 here would mean that the stored record of a.jpg had won over the form; b.jpg
    // gets nothing from StoreRecord() and must come out the same.
    EXPECT_EQ(WidthOf(out / name), 200);
    EXPECT_TRUE(WrittenAtQuality(out / name, 70)) << LumaDC(out / name);
  }
  // The stored record took the form's values.
  EXPECT_EQ(Access::Records(*c).at(a)->Quality(), 70);
  EXPECT_EQ(Access::Records(*c).at(a)->ShrinkByValue(), 200);
}

TEST_F(RunProcessTest, GlobalUntickedUsesStoredRecordsElseTheFormWideRecord) {
  const QString a = AddPhoto("a.jpg");
  AddPhoto("b.jpg", true, 2);
  SetFormSettings();  // shown, but neither applied nor saved
  StoreRecord(a);
  form->cbApplyToAll->setChecked(false);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  // Three sets of settings are in play: the record gives 100 px at 40, the form-wide record 320 px
  // at 80, and the form shows 200 px at 70, which must turn up in neither output.
  EXPECT_EQ(WidthOf(out / "a.jpg"), 100);
  EXPECT_TRUE(WrittenAtQuality(out / "a.jpg", 40)) << LumaDC(out / "a.jpg");
  // Never selected: the form-wide record's settings (compress at 80, no graphics).
  EXPECT_EQ(WidthOf(out / "b.jpg"), 320);
  EXPECT_TRUE(WrittenAtQuality(out / "b.jpg", 80)) << LumaDC(out / "b.jpg");
}

TEST_F(RunProcessTest, OnlyCheckedCandidatesInCandidateOrderFirstNameGoverns) {
  fs::create_directories(src / "sub");
  const QString a = AddPhoto("a.jpg");
  AddPhoto("b.jpg", /*AChecked=*/false, 2);
  // A second candidate named like the first entry, listed under bare names: the first entry's
  // check mark governs it. Entries match ignoring case.
  WriteFile(src / "sub" / "A.JPG", EncodeWithLibjpeg(MakePhoto(160, 120, 3), 97));
  form->FilenameList.prepend(Q(src / "sub" / "A.JPG"));
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  // Two are processed with a single checked entry, because both spellings of a.jpg resolve to it;
  // b.jpg is held back by its own unchecked entry.
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Finished processing 2 .jpg files. "));
  EXPECT_FALSE(fs::exists(out / "b.jpg"));
  const QString log = Log();
  // Candidate order: the sub-folder's A.JPG first, then a.jpg.
  EXPECT_LT(log.indexOf("Processed A.JPG"), log.indexOf("Processed a.jpg")) << log.toStdString();
}

TEST_F(RunProcessTest, FullPathEntriesMatchWholePaths) {
  const QString a = WritePhoto("a.jpg");
  const QString b = WritePhoto("b.jpg", 320, 240, 97, 2);
  form->FilenameList = {a, b};
  // The entries stand in the opposite order to the candidates. Pairing by position would process
  // a.jpg and skip b.jpg, the reverse of what is expected below.
  AddEntry(b.toUpper(), true);  // matched ignoring case
  AddEntry(a, false);
  form->cbCompress->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_TRUE(fs::exists(out / "b.jpg"));
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
}

TEST_F(RunProcessTest, SourceFieldNamingOneFileProcessesJustThatFile) {
  AddPhoto("listed.jpg");
  const QString single = WritePhoto("single.jpg");
  form->ebStartPath->setText(single);
  form->cbCompress->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_TRUE(fs::exists(out / "single.jpg"));
  EXPECT_FALSE(fs::exists(out / "listed.jpg")) << "the list is not consulted";
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Finished processing 1 .jpg files. "));
}

TEST_F(RunProcessTest, FolderWithADotInItsNameIsStillAFolder) {
  // The .2020 looks like a file extension, so a guess from the text alone would take the folder
  // for a single file.
  const fs::path dotted = dir / "Holiday.2020";
  fs::create_directories(dotted);
  WriteFile(dotted / "a.jpg", EncodeWithLibjpeg(MakePhoto(320, 240), 97));
  form->ebStartPath->setText(Q(dotted));
  form->FilenameList = {Q(dotted / "a.jpg")};
  AddEntry("a.jpg");
  form->cbCompress->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  EXPECT_FALSE(Log().contains("not found")) << Log().toStdString();
}

TEST_F(RunProcessTest, ImagesWithNothingToDoAreSkippedButStepped) {
  AddPhoto("a.jpg");
  form->cbCompress->setChecked(false);
  form->cbApplyGraphics->setChecked(false);
  // Inclusion in the manifest does not count as work by itself: with compression and graphics both
  // off the image is skipped and not even images.json is written.
  form->cbIncludeInJSONFile->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  ASSERT_EQ(platform.boxes.size(), 1u);
  EXPECT_EQ(platform.boxes[0].text, "No .jpg files processed");
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
  EXPECT_FALSE(fs::exists(out / "images.json"));
}

TEST_F(RunProcessTest, DamagedImageInTheMiddleIsOneLogLineAndTheRunGoesOn) {
  AddPhoto("a.jpg");
  AddPhoto("b.jpg", true, 2);
  AddPhoto("c.jpg", true, 3);
  const TBadJpeg bad = BadJpegs()[2];  // truncated data
  // Replaces the bytes after AddPhoto() has listed and checked the file, so the damaged photo goes
  // through the run between two good ones.
  WriteFile(src / "b.jpg", bad.bytes);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(60);
  form->cbIncludeInJSONFile->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  EXPECT_TRUE(fs::exists(out / "c.jpg"));
  EXPECT_FALSE(fs::exists(out / "b.jpg"));
  const QString log = Log();
  EXPECT_EQ(Count(log, "Error processing b.jpg"), 1) << log.toStdString();
  // Handed to the engine, so counted; but it saved nothing and gets no manifest record.
  const std::uint64_t saved = FileKB(src / "a.jpg") - FileKB(out / "a.jpg") + FileKB(src / "c.jpg") -
                              FileKB(out / "c.jpg");
  // The count is of files handed over, 3, while the saving is summed over the two written ones:
  // with a.jpg going from 40 to 15 KB and c.jpg from 38 to 14, it would say 49.
  EXPECT_TRUE(platform.boxes[0].text.startsWith(
      QStringLiteral("Finished processing 3 .jpg files. \r\nTotal saved (KB): %1\r\n").arg(saved)))
      << platform.boxes[0].text.toStdString();
  const std::string manifest = ReadText(out / "images.json");
  EXPECT_EQ(manifest.find("b.jpg"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("c.jpg"), std::string::npos);
}

TEST_F(RunProcessTest, FailureOutsideTheEngineBecomesOneLogLine) {
  const QString a = WritePhoto("a.jpg");
  // An object of another class as the main view makes ProcessFile() fail outside the engine; the
  // exception must end up as a log line and not reach the caller.
  QObject notTheWindow;
  c->SetMainView(&notTheWindow);
  EXPECT_NO_THROW(c->ProcessFile(a));
  // The window has to be back before Start(), which works through it, and before the local object
  // goes out of scope.
  c->SetMainView(form.get());
  // The pending line reaches the log with the next block.
  platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};
  Start();
  EXPECT_EQ(Count(Log(), "EUnsupportedClassType: Unsupported class type\n"), 1) << Log().toStdString();
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
}

TEST_F(RunProcessTest, KeptOriginalCountsAsNothingSaved) {
  // A low-quality source re-encoded at 100 would grow; the original's bytes are kept instead.
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(320, 240), 30));
  form->FilenameList = {Q(src / "a.jpg")};
  AddEntry("a.jpg");
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(99);
  form->cbIncludeInJSONFile->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  // The figures below rest on this: with identical bytes the size before equals the size after,
  // the saving is 0 and both manifest sizes are the same kb.
  ASSERT_EQ(ReadFile(out / "a.jpg"), ReadFile(src / "a.jpg"));
  EXPECT_TRUE(platform.boxes[0].text.contains("\r\nTotal saved (KB): 0\r\n")) << platform.boxes[0].text.toStdString();
  const std::string kb = std::to_string(FileKB(src / "a.jpg"));
  const std::string manifest = ReadText(out / "images.json");
  EXPECT_NE(manifest.find("\"fileSizeKB\": " + kb + ","), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"uncompressedFileSizeKB\": " + kb + "\r\n"), std::string::npos);
}

// Settings > "Replace original images".
TEST_F(RunProcessTest, ReplaceOriginalsToggleWarnsWhileTheScriptIsOn) {
  const QString kWarning = QStringLiteral(
      "Replacing originals will disable the running of the deployment script. \r\n\r\nWould you "
      "like to continue?");
  QAction* item = form->miReplaceOriginals;
  const struct {
    bool runScript;
    TModalResult answer;  // mrNone: no box expected
    bool ticked;
  } cases[] = {
      {false, TModalResult::mrNone, true},
      {true, TModalResult::mrOk, true},
      {true, TModalResult::mrCancel, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(static_cast<int>(tc.answer));
    platform.boxes.clear();
    // setChecked() does not emit triggered(), so the tick and the stored flag are reset here
    // without setting off the question.
    item->setChecked(false);
    c->FormData()->SetReplaceOriginals(false);
    SetRunScript(tc.runScript);
    if (tc.answer != TModalResult::mrNone) platform.boxAnswers = {tc.answer};

    item->trigger();  // the menu click, through the window

    ASSERT_EQ(platform.boxes.size(), tc.answer == TModalResult::mrNone ? 0u : 1u);
    if (!platform.boxes.empty()) {
      EXPECT_EQ(platform.boxes[0].text, kWarning);
      EXPECT_EQ(platform.boxes[0].type, TMsgDlgType::mtWarning);
      EXPECT_EQ(platform.boxes[0].buttons, mbOK | mbCancel);
    }
    // trigger() flips the tick before the handler runs, so Cancel has to take it back; the tick
    // and the stored flag must agree in each case.
    EXPECT_EQ(item->isChecked(), tc.ticked);
    EXPECT_EQ(c->FormData()->ReplaceOriginals(), tc.ticked);
  }
  // Ticked: a click unticks it without a question.
  platform.boxes.clear();
  // The script is still on from the last case, so the absence of a box shows that unticking does
  // not ask, not that there was no reason to.
  item->setChecked(true);
  c->FormData()->SetReplaceOriginals(true);
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(c->FormData()->ReplaceOriginals());
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(RunProcessTest, ReplacingOriginalsWritesOverTheSourceAfterTheQuestion) {
  AddPhoto("a.jpg");
  const TBytes before = ReadFile(src / "a.jpg");
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(50);
  form->cbCreateThumbnails->setChecked(false);
  c->FormData()->SetReplaceOriginals(true);

  platform.boxAnswers = {TModalResult::mrNo};
  Start();
  EXPECT_EQ(ReadFile(src / "a.jpg"), before) << "refused: nothing written";

  // The same setup again, now allowed: the first answer is for the overwrite question, the second
  // for the summary.
  platform.boxAnswers = {TModalResult::mrYes, TModalResult::mrOk};
  Start();
  EXPECT_LT(fs::file_size(src / "a.jpg"), before.size());
  EXPECT_FALSE(fs::exists(out / "a.jpg"));
}

}  // namespace
}  // namespace vellumo::test
