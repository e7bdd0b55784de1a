// Settings > "Formats": the ticks, at least one, kept in QSettings; a run in the window writes what
// the command line writes with the same --format; the preview shows the first format in picture
// order through its own library, with figures naming it.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <sstream>

#include "RunFixture.h"
#include "uCli.h"
#include "uImageFormat.h"
#include "uImageView.h"
#include "uJPEGCompressor.h"

namespace vellumo::test {
namespace {

class RunFormatsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    form->cbCompress->setChecked(true);
    form->seQuality->setValue(60);
  }
  void TearDown() override {
    TMainController::SetFormats(TFormatSet::Jpeg());
    RunTest::TearDown();
  }
  QAction* Tick(const char* AName) { return form->miFormats->findChild<QAction*>(QString::fromLatin1(AName)); }
};

TEST_F(RunFormatsTest, TicksKeepAtLeastOneFormatAndLiveInTheSettings) {
  QAction* avif = Tick("miFormatAvif");
  QAction* webp = Tick("miFormatWebP");
  QAction* jpeg = Tick("miFormatJpeg");
  ASSERT_TRUE(avif && webp && jpeg);
  EXPECT_EQ(form->miFormats->title(), "Formats");
  EXPECT_TRUE(jpeg->isChecked());
  EXPECT_FALSE(webp->isChecked());
  EXPECT_FALSE(avif->isChecked());
  // The last tick stays.
  jpeg->trigger();
  EXPECT_TRUE(jpeg->isChecked());
  EXPECT_TRUE(TMainController::Formats().IsJpegOnly());
  webp->trigger();
  jpeg->trigger();
  EXPECT_EQ(TMainController::Formats().Names(), "webp");
  avif->trigger();
  EXPECT_EQ(TMainController::Formats().Names(), "avif,webp");
  // A settings file edited by hand: "Formats=webp,avif" without quotes reads as a list; nonsense
  // reads as the default.
  QSettings settings(QStringLiteral("Halvorn"), QStringLiteral("Vellumo"));
  settings.setValue(QStringLiteral("Formats"), QStringList{QStringLiteral("webp"), QStringLiteral("avif")});
  EXPECT_EQ(TMainController::Formats().Names(), "avif,webp");
  settings.setValue(QStringLiteral("Formats"), QStringLiteral("gif"));
  EXPECT_TRUE(TMainController::Formats().IsJpegOnly());
}

TEST_F(RunFormatsTest, AWindowRunWritesWhatTheCommandLineWrites) {
  WriteFile(src / "a.jpg", EncodeWithLibjpeg(MakePhoto(360, 240, 5), 95));
  form->FilenameList.append(Q(src / "a.jpg"));
  AddEntry(QStringLiteral("a.jpg"));
  form->cbCreateThumbnails->setChecked(true);
  Tick("miFormatWebP")->trigger();
  Tick("miFormatAvif")->trigger();
  platform.boxAnswers = {TModalResult::mrOk};
  Start();
  const fs::path cliOut = dir / "cli";
  std::ostringstream o, e;
  ASSERT_EQ(cli::Run({"-o", cliOut.string(), "-q", "60", "--thumbnails", "--format", "jpeg,webp,avif",
                      (src / "a.jpg").string()},
                     o, e),
            0)
      << e.str();
  for (const char* name : {"a.jpg", "a.webp", "a.avif", "a_thumbnail.webp", "a_thumbnail.avif"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(out / name));
    EXPECT_EQ(ReadFile(out / name), ReadFile(cliOut / name));
  }
  EXPECT_TRUE(Log().contains(QStringLiteral("AVIF saved to: ") + Q(out / "a.avif"))) << Log().toStdString();
}

TEST_F(RunFormatsTest, PreviewShowsTheFirstFormatDecodedThroughItsOwnLibrary) {
  form->SetFormCreating(false);
  form->SetFormOpenClose(false);
  form->imgHome->resize(864, 692);
  form->cbCompressPreview->setEnabled(true);
  WriteFile(src / "p.jpg", EncodeWithLibjpeg(MakePhoto(600, 400, 8), 95));
  c->LoadImagePreview(Q(src / "p.jpg"));
  Tick("miFormatWebP")->trigger();
  Tick("miFormatAvif")->trigger();  // AVIF comes first whatever the order of the ticks

  form->cbCompressPreview->setChecked(true);
  c->WaitForPreview();
  TJPEGCompressor reference;
  reference.SetCompressionQuality(60);
  reference.SetFormats(TFormatSet().With(TImageFormat::Avif));
  ASSERT_TRUE(reference.Process((src / "p.jpg").string(), false));
  EXPECT_EQ(form->lbImgSizeKB->text(), "AVIF size (KB):");
  EXPECT_EQ(form->lbImgSizeKBVal->text(), QString::number(reference.FormatResults()[0].sizeKB));
  EXPECT_EQ(form->lbImgWidthVal->text(), "600");
  EXPECT_EQ(form->imgHome->Picture().size(), QSize(600, 400));
  // The pane shows the AVIF's own decode.
  const TDecodedPicture back = DecodeImage(TImageFormat::Avif, reference.FormatResults()[0].bytes, 1u << 30);
  const QColor shown = form->imgHome->Picture().pixelColor(300, 200);
  const std::uint8_t* expected = back.pixels.Row(200) + 300 * 3;
  EXPECT_EQ(shown.red(), expected[0]);
  EXPECT_EQ(shown.green(), expected[1]);
  EXPECT_EQ(shown.blue(), expected[2]);

  // Back to JPEG: the caption is the plain one again.
  Tick("miFormatAvif")->trigger();
  Tick("miFormatWebP")->trigger();
  c->WaitForPreview();
  EXPECT_EQ(form->lbImgSizeKB->text(), "Size (KB):");
}

}  // namespace
}  // namespace vellumo::test
