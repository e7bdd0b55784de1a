// The compressed preview is what a run writes: after steps of the quality, whose source the
// preview decodes only once, the pane shows the very picture and size of the file the run then
// writes with the same settings.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <cstring>

#include "RunFixture.h"
#include "uImageView.h"
#include "uJPEGImage.h"

namespace vellumo::test {
namespace {

QImage Decoded(const fs::path& AFile) {
  TJPEGImage image;
  image.LoadFromBytes(ReadFile(AFile));
  const TRGBImage& pixels = image.Pixels();
  QImage picture(pixels.width, pixels.height, QImage::Format_RGB888);
  for (int y = 0; y < pixels.height; ++y) {
    std::memcpy(picture.scanLine(y), pixels.Row(y), std::size_t(pixels.width) * 3);
  }
  return picture;
}

class PreviewMatchesRunTest : public RunTest {
 protected:
  void TearDown() override {
    TMainController::SetKeepMetadata(false);
    RunTest::TearDown();
  }
};

TEST_F(PreviewMatchesRunTest, ThePreviewAfterQualityStepsIsWhatTheRunWrites) {
  // As after the window's first show.
  form->SetFormCreating(false);
  form->SetFormOpenClose(false);
  form->imgHome->resize(864, 692);
  const QString photo = AddPhoto("a.jpg");
  // On its side, so the picture is turned on decode, and with metadata that the run keeps.
  form->miKeepMetadata->setChecked(true);
  ASSERT_TRUE(TMainController::KeepMetadata());
  TExifFields exif;
  exif.orientation = 6;
  WriteFile(src / "a.jpg", WithSegments(EncodeWithLibjpeg(MakePhoto(320, 240, 3), 97),
                                        {{0xE1, MakeExif(exif)}, {0xFE, {'a', 'b'}}}));
  c->LoadImagePreview(photo);
  form->miApplyBestFit->trigger();  // full size: every pixel of the result is compared
  ASSERT_FALSE(form->miApplyBestFit->isChecked());
  form->cbCompressPreview->setEnabled(true);
  form->cbCompress->setChecked(true);
  form->tbQuality->setValue(80);
  form->cbCompressPreview->setChecked(true);
  c->WaitForPreview();
  for (int quality : {79, 70}) {
    form->tbQuality->setValue(quality);
    c->WaitForPreview();
  }
  const QString shownKB = form->lbImgSizeKBVal->text();
  const QImage shown = form->imgHome->Picture();
  ASSERT_EQ(shown.size(), QSize(240, 320));

  platform.boxAnswers = {TModalResult::mrOk};
  Start();

  ASSERT_TRUE(fs::exists(out / "a.jpg")) << Log().toStdString();
  EXPECT_TRUE(WrittenAtQuality(out / "a.jpg", 70)) << LumaDC(out / "a.jpg");
  EXPECT_EQ(shownKB, QString::number(FileKB(out / "a.jpg")));
  EXPECT_EQ(shown, Decoded(out / "a.jpg"));
  const std::vector<TBytes> comments{{'a', 'b'}};
  EXPECT_EQ(SegmentsOf(ReadFile(out / "a.jpg"), 0xFE), comments) << "the metadata was kept";
}

}  // namespace
}  // namespace vellumo::test
