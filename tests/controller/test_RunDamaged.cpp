// Damaged photos of a real size among good ones in a run from the window: each is one log line
// with its reason, nothing is written for it, and the good photos are done with their thumbnails.

#include <QCheckBox>
#include <QSpinBox>
#include <algorithm>
#include <set>

#include "RunFixture.h"

namespace vellumo::test {
namespace {

class RunDamagedTest : public RunTest {
 protected:
  void TearDown() override {
    TMainController::SetKeepMetadata(false);
    RunTest::TearDown();
  }
  void List(const std::string& AName, const TBytes& ABytes) {
    WriteFile(src / AName, ABytes);
    form->FilenameList.append(Q(src / AName));
    AddEntry(QString::fromStdString(AName));
  }
};

TEST_F(RunDamagedTest, DamagedPhotosAmongGoodOnesAreRefusedAndTheRunGoesOn) {
  const TRGBImage picture = MakePhoto(2000, 1500, 9);  // 3 megapixels
  const TBytes progressive = EncodeWithLibjpeg(picture, 90, true);
  TBytes wrongRestart = EncodeWithLibjpeg(picture, TEncodeOptions{.quality = 90, .restartRows = 1});
  // A restart marker in the middle with the wrong number: the blocks up to the next one are lost.
  std::vector<std::size_t> restarts;
  for (std::uint8_t m = 0xD0; m <= 0xD7; ++m)
    for (std::size_t at : FindAllMarkers(wrongRestart, m)) restarts.push_back(at);
  std::sort(restarts.begin(), restarts.end());
  ASSERT_GT(restarts.size(), 10u);
  std::uint8_t& code = wrongRestart[restarts[restarts.size() / 2] + 1];
  code = static_cast<std::uint8_t>(0xD0 | ((code + 3) & 7));

  List("a-good.jpg", EncodeWithLibjpeg(picture, 95));
  List("b-cut.jpg", TBytes(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 6 / 10)));
  List("c-good.jpg", progressive);
  List("d-restart.jpg", wrongRestart);
  form->cbCompress->setChecked(true);
  form->seQuality->setValue(70);
  form->cbCreateThumbnails->setChecked(true);
  form->miKeepMetadata->setChecked(true);
  platform.boxAnswers = {TModalResult::mrOk};

  Start();

  const QString log = Log();
  EXPECT_EQ(Count(log, "Error processing b-cut.jpg: EJPEG Premature end of JPEG file"), 1) << log.toStdString();
  EXPECT_EQ(Count(log, "Error processing d-restart.jpg: EJPEG "), 1) << log.toStdString();
  EXPECT_EQ(Count(log, "Error processing"), 2) << log.toStdString();
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(out)) written.insert(e.path().filename().string());
  written.erase("images.json");
  EXPECT_EQ(written, (std::set<std::string>{"a-good.jpg", "a-good_thumbnail.jpg", "c-good.jpg", "c-good_thumbnail.jpg"}));
  for (const char* name : {"a-good.jpg", "c-good.jpg"}) {
    EXPECT_LT(fs::file_size(out / name), fs::file_size(src / name));
    EXPECT_EQ(WidthOf(out / name), 2000);
  }
  ASSERT_FALSE(platform.boxes.empty());
  EXPECT_TRUE(platform.boxes.back().text.startsWith("Finished processing 4 .jpg files. "))
      << platform.boxes.back().text.toStdString();
}

}  // namespace
}  // namespace vellumo::test
