// The image manifest a run writes: which images get a record, what a record holds, when the file
// is written, removed or left alone, and a manifest that cannot be written.

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include "RunFixture.h"

namespace vellumo::test {
namespace {

class ManifestRunTest : public RunTest {
 protected:
  // Compression at quality 60 gives a run something to do, and the ticked box asks for the
  // manifest; tests override these where they need to.
  void SetUp() override {
    RunTest::SetUp();
    form->cbCompress->setChecked(true);
    form->seQuality->setValue(60);
    form->cbIncludeInJSONFile->setChecked(true);
  }
};

// A file added through "Add JPGs" and applied is processed with what was applied to it, and the
// picture shown before with its own settings; the manifest names each once.
TEST_F(ManifestRunTest, AnAddedAndAppliedFileIsProcessedWithItsOwnSettings) {
  WritePhoto("a.jpg");
  fs::create_directories(dir / "more");
  const QString added = Q(dir / "more" / "c.jpg");
  WriteFile(dir / "more" / "c.jpg", EncodeWithLibjpeg(MakePhoto(320, 240, 3), 97));
  // The form-wide settings are filled in before the scan. The listed a.jpg gets no settings of its
  // own, so its result is expected at this quality of 70.
  TFormData* formWide = c->FormData();
  formWide->SetCompress(true);
  formWide->SetQuality(70);
  formWide->SetAddToJSON(true);
  c->Scan(nullptr, true);
  ASSERT_EQ(c->SelectedFilename(), Q(src / "a.jpg"));
  form->cblFiles->item(0)->setCheckState(Qt::Checked);

  // The file dialog's answer has to be queued before ShowFileSelect asks for it.
  platform.fileAnswers.push_back({added});
  ASSERT_EQ(c->ShowFileSelect(form->mmiOpen), added);
  // The added file is the one shown now, so applying 30 belongs to c.jpg and must leave a.jpg at
  // 70.
  form->seQuality->setValue(30);
  c->ApplyClick(form->btnApply);
  ASSERT_FALSE(form->cbApplyToAll->isChecked());
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_TRUE(WrittenAtQuality(out / "c.jpg", 30)) << LumaDC(out / "c.jpg");
  EXPECT_TRUE(WrittenAtQuality(out / "a.jpg", 70)) << LumaDC(out / "a.jpg");
  const std::string manifest = ReadText(out / "images.json");
  // The manifest writes a slash as \/, hence the escaped pattern. A count of exactly 1 catches a
  // file listed twice as well as one left out.
  EXPECT_EQ(Count(QString::fromStdString(manifest), "Compressed\\/a.jpg\""), 1) << manifest;
  EXPECT_EQ(Count(QString::fromStdString(manifest), "Compressed\\/c.jpg\""), 1) << manifest;
}

// Four images take different ways through one run: a.jpg has texts, b.jpg has none, c.jpg is
// processed but not listed, and d.jpg is skipped. The manifest is compared as a whole, including
// spacing and line ends.
TEST_F(ManifestRunTest, RecordsOfARunWithEachImagesOwnSettings) {
  const QString a = AddPhoto("a.jpg");
  const QString b = AddPhoto("b.jpg", true, 2);
  const QString c3 = AddPhoto("c.jpg", true, 3);
  const QString d = AddPhoto("d.jpg", true, 4);
  // Off, so that a change to one image's record stays with that image.
  form->cbApplyToAll->setChecked(false);
  form->ebPrefix->setText("images/Compressed");
  TImageConfig* ra = Select(a);
  ra->SetTitle("Caf\xC3\xA9");
  ra->SetDescription("Sunset \"at\" the beach");
  Select(c3)->SetAddToJSON(false);           // processed, not listed
  Select(d)->SetCompress(false);             // neither compressed nor altered: not processed
  c->SetSelectedFilename(QString());
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  ASSERT_TRUE(fs::exists(out / "a_thumbnail.jpg"));
  ASSERT_TRUE(fs::exists(out / "b_thumbnail.jpg"));
  ASSERT_TRUE(fs::exists(out / "c.jpg"));
  ASSERT_FALSE(fs::exists(out / "d.jpg"));
  // Fields stand in alphabetical order and lines end in CR LF. An empty title or description is
  // left out rather than written as an empty string, so the record of b.jpg has four fields
  // against six for a.jpg.
  const std::string expected =
      "[\r\n {\r\n"
      "  \"description\": \"Sunset \\\"at\\\" the beach\",\r\n"
      "  \"fileSizeKB\": " + std::to_string(FileKB(out / "a.jpg")) + ",\r\n"
      "  \"original\": \"images\\/Compressed\\/a.jpg\",\r\n"
      "  \"thumbnail\": \"images\\/Compressed\\/a_thumbnail.jpg\",\r\n"
      "  \"title\": \"Caf\\u00e9\",\r\n"
      "  \"uncompressedFileSizeKB\": " + std::to_string(FileKB(src / "a.jpg")) + "\r\n"
      " },{\r\n"
      "  \"fileSizeKB\": " + std::to_string(FileKB(out / "b.jpg")) + ",\r\n"
      "  \"original\": \"images\\/Compressed\\/b.jpg\",\r\n"
      "  \"thumbnail\": \"images\\/Compressed\\/b_thumbnail.jpg\",\r\n"
      "  \"uncompressedFileSizeKB\": " + std::to_string(FileKB(src / "b.jpg")) + "\r\n"
      " }]";
  EXPECT_EQ(ReadText(out / "images.json"), expected);

  const QString log = Log();
  EXPECT_EQ(Count(log, "Added " + a + " to JSON file\n"), 1) << log.toStdString();
  EXPECT_EQ(Count(log, "Added " + b + " to JSON file\n"), 1);
  // Two lines in total, so c.jpg and d.jpg are not reported as added.
  EXPECT_EQ(Count(log, " to JSON file"), 2);
  // The box counts processed images, a.jpg, b.jpg and c.jpg, not the two records in the manifest.
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Finished processing 3 .jpg files. "));
}

TEST_F(ManifestRunTest, PrefixFieldAsTheRecordIsBuilt) {
  AddPhoto("a.jpg");
  // Without thumbnails the record must have no thumbnail field at all, which the last check of the
  // loop looks for.
  form->cbCreateThumbnails->setChecked(false);
  const struct {
    QString prefix;
    const char* original;
  } cases[] = {
      {"images/", "\"original\": \"images\\/a.jpg\""},
      {"C:\\web", "\"original\": \"C:\\\\web\\\\a.jpg\""},
      {"", "\"original\": \"a.jpg\""},
  };
  // The prefix "images/" is not given a second slash, and C:\web is joined with a backslash, which
  // JSON doubles. An empty prefix leaves the bare file name, with no separator in front.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.prefix.toStdString());
    form->ebPrefix->setText(tc.prefix);
    platform.boxAnswers = {TModalResult::mrOk};
    Start();
    const std::string text = ReadText(out / "images.json");
    EXPECT_NE(text.find(tc.original), std::string::npos) << text;
    EXPECT_EQ(text.find("thumbnail"), std::string::npos);
  }
}

// An old manifest is removed only if the box is ticked and a file name is given. A name of blanks
// counts as none, so that case leaves the file alone.
TEST_F(ManifestRunTest, RunWithoutRecordsRemovesAnEarlierManifestOnlyWhenIncluding) {
  const struct {
    const char* name;
    bool include;
    QString filename;
    bool kept;
  } cases[] = {
      {"included", true, "images.json", false},
      {"not included", false, "images.json", true},
      {"no file name", true, "  ", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Set up anew in each round, because the first case deletes the manifest.
    fs::create_directories(out);
    WriteFile(out / "images.json", TBytes{'[', ']'});
    form->cbIncludeInJSONFile->setChecked(tc.include);
    form->ebFilename->setText(tc.filename);
    platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};  // selection, nothing processed

    Start();  // nothing listed, so nothing qualifies

    EXPECT_EQ(fs::exists(out / "images.json"), tc.kept);
  }
}

// Blanks around the name are trimmed and the missing "data" folder is made by the run; the test
// does not create it.
TEST_F(ManifestRunTest, NameWithAFolderCreatesIt) {
  AddPhoto("a.jpg");
  form->ebFilename->setText(" data/images.json ");
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  EXPECT_NE(ReadText(out / "data" / "images.json").find("a.jpg"), std::string::npos);
}

// A failed manifest must not cut the run short: the summary box, the end line in the log and the
// reset of the window still come, and then the error is shown.
TEST_F(ManifestRunTest, ManifestThatCannotBeWrittenReachesTheErrorBoxAfterTheClosingSteps) {
  AddPhoto("a.jpg");
  // A folder stands where the manifest should go.
  fs::create_directories(out / "images.json" / "keep");
  // Qt ignores click() on a disabled button, so without this the run might never begin.
  form->btnStart->setEnabled(true);
  // One answer for the summary box and one for the error box that follows it.
  platform.boxAnswers = {TModalResult::mrOk, TModalResult::mrOk};

  form->btnStart->click();

  ASSERT_EQ(platform.boxes.size(), 2u);
  EXPECT_TRUE(platform.boxes[0].text.startsWith("Finished processing 1 .jpg files. "));
  EXPECT_EQ(platform.boxes[1].type, TMsgDlgType::mtError);
  EXPECT_TRUE(platform.boxes[1].text.contains("images.json")) << platform.boxes[1].text.toStdString();
  // The image written before the failure stays in place.
  EXPECT_TRUE(fs::exists(out / "a.jpg"));
  EXPECT_EQ(Count(Log(), "--------------------- End -------------------------"), 1);
  EXPECT_TRUE(form->btnStart->isEnabled());
  // Zero means that the busy state was left as often as it was entered, in spite of the failure.
  EXPECT_EQ(platform.busyDepth, 0);
}

}  // namespace
}  // namespace vellumo::test
