// The engine's graphics step and thumbnails, through Process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "uJPEGCompressor.h"
#include "uRaster.h"

namespace vellumo {
namespace {

namespace fs = std::filesystem;
using test::DecodeWithLibjpeg;
using test::EncodeWithLibjpeg;
using test::MakePhoto;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Corners;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kWhite;
using test::Quadrants;

void ExpectCorners(const TRGBImage& img, const Corners& expected) { test::ExpectCorners(img, expected, 20); }

std::string WritePhoto(const fs::path& path, const TRGBImage& pixels, int quality) {
  fs::create_directories(path.parent_path());
  WriteFile(path, EncodeWithLibjpeg(pixels, quality));
  return path.string();
}

bool HasLine(const TJPEGCompressor& engine, const std::string& prefix) {
  const auto& lines = engine.Messages();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// An engine set up for the graphics step alone, as the batch run would with "Compress" off,
// encoding as plain libjpeg does so results compare byte for byte.
std::unique_ptr<TJPEGCompressor> GraphicsOnly(int maxPx, TResampleMode mode = rmRecommended,
                                              TRotateAmount rotate = raNone) {
  auto engine = std::make_unique<TJPEGCompressor>();
  engine->SetEncoding(ecStandard);
  engine->SetCompress(false);
  engine->SetApplyGraphics(true);
  engine->SetShrinkByMaxPx(maxPx);
  engine->SetResampleMode(mode);
  engine->SetRotateAmount(rotate);
  return engine;
}

// One 4000 x 3000 photo shared by the tests that need its size.
class LargePhoto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    path_ = WritePhoto(*dir_ / "large.jpg", MakePhoto(4000, 3000, 11), 85);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static std::string path_;
};
TempDir* LargePhoto::dir_ = nullptr;
std::string LargePhoto::path_;

// Each mode once on the 4000 x 3000 photo; the exact pixels of every mode are checked on a small
// picture below.
TEST_F(LargePhoto, ShrinksToMaximumWidthOrHeight) {
  struct Case {
    TResampleMode mode;
    bool byHeight;
    int maxPx;
    int width, height;
  };
  const Case cases[] = {
      {rmNone, false, 2560, 2560, 1920},
      {rmFastest, true, 1080, 1440, 1080},
      {rmRecommended, false, 2560, 2560, 1920},
      {rmBest, true, 1080, 1440, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " max " + std::to_string(c.maxPx));
    auto engine = GraphicsOnly(c.maxPx, c.mode);
    engine->SetShrinkByHeight(c.byHeight);
    ASSERT_TRUE(engine->Process(path_, false));
    EXPECT_EQ(engine->ImageWidth(), c.width);
    EXPECT_EQ(engine->ImageHeight(), c.height);
    const TRGBImage result = DecodeWithLibjpeg(engine->MemoryStream());
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
  }
}

TEST_F(LargePhoto, ThumbnailOfTheLargePhotoIs160By120) {
  TempDir out;
  TJPEGCompressor engine;
  engine.SetCompressionQuality(80);
  engine.SetCreateThumbnail(true);
  engine.SetOutputDir(out.path().string());
  engine.Process(path_, true);
  const TRGBImage thumb = DecodeWithLibjpeg(ReadFile(out / "large_thumbnail.jpg"));
  EXPECT_EQ(thumb.width, 160);
  EXPECT_EQ(thumb.height, 120);
  EXPECT_TRUE(HasLine(engine, "JPEG thumbnail saved to: " + (out / "large_thumbnail.jpg").string()));
}

// The altered picture is exactly our raster layer's output encoded as a plain baseline JPEG:
// at quality 90 for the resamplers, at the working image's own quality for the point stretch.
// 400 x 180 to 250 wide also checks the rounding: 180 * 0.625 = 112.5 becomes 112.
TEST(Graphics, ShrinkEncodesTheRasterLayersPixels) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "p.jpg", MakePhoto(400, 180, 3), 92);
  const TRGBImage decoded = DecodeWithLibjpeg(ReadFile(path));
  struct Case {
    TResampleMode mode;
    TRGBImage expected;
    int quality;
  };
  const Case cases[] = {
      {rmNone, StretchPoint(decoded, 250, 112), 70},
      {rmFastest, Resample(decoded, 250, 112, TResampler::Nearest), 90},
      {rmRecommended, Resample(decoded, 250, 112, TResampler::Bilinear), 90},
      {rmBest, Resample(decoded, 250, 112, TResampler::Bicubic), 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    auto engine = GraphicsOnly(250, c.mode);
    engine->JPEG().SetQuality(70);  // the working image's quality; only the point stretch uses it
    ASSERT_TRUE(engine->Process(path, false));
    EXPECT_EQ(engine->ImageWidth(), 250);
    EXPECT_EQ(engine->ImageHeight(), 112);
    EXPECT_TRUE(engine->MemoryStream() == EncodeWithLibjpeg(c.expected, c.quality));
  }
}

TEST(Graphics, MaximumAtOrAboveTheSizeReencodesAtQuality90InEveryMode) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "p.jpg", MakePhoto(1200, 800, 4), 75);
  const TBytes expected = EncodeWithLibjpeg(DecodeWithLibjpeg(ReadFile(path)), 90);
  for (TResampleMode mode : {rmNone, rmFastest, rmRecommended, rmBest}) {
    for (int maxPx : {2560, 1200}) {  // equal to the width is no shrink either
      SCOPED_TRACE("mode " + std::to_string(mode) + " max " + std::to_string(maxPx));
      auto engine = GraphicsOnly(maxPx, mode);
      ASSERT_TRUE(engine->Process(path, false));
      EXPECT_EQ(engine->ImageWidth(), 1200);
      EXPECT_EQ(engine->ImageHeight(), 800);
      EXPECT_TRUE(engine->MemoryStream() == expected);
    }
  }
}

TEST(Graphics, AVeryThinPictureKeepsOneRow) {
  // 4 * 40 / 400 rounds to 0; an empty picture cannot be encoded, so the row stays.
  TempDir dir;
  const std::string path = WritePhoto(dir / "strip.jpg", MakePhoto(400, 4, 12), 90);
  for (TResampleMode mode : {rmNone, rmBest}) {
    auto engine = GraphicsOnly(40, mode);
    ASSERT_TRUE(engine->Process(path, false)) << engine->Messages().back();
    EXPECT_EQ(engine->ImageWidth(), 40);
    EXPECT_EQ(engine->ImageHeight(), 1);
  }
}

TEST(Graphics, NoMaximumAndNoRotationLeavesTheBytesAlone) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "p.jpg", MakePhoto(320, 240, 5), 75);
  for (int maxPx : {0, -10}) {
    auto engine = GraphicsOnly(maxPx, rmBest);
    ASSERT_TRUE(engine->Process(path, false));
    EXPECT_TRUE(engine->MemoryStream() == ReadFile(path)) << maxPx;
  }
}

TEST(Graphics, RotationsMoveTheCorners) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "q.jpg", Quadrants(300, 200), 95);
  // Corners of the source: red, green / blue, white.
  struct Case {
    TRotateAmount amount;
    int width, height;
    Corners corners;  // top-left, top-right, bottom-left, bottom-right
  };
  const Case cases[] = {
      {ra90, 200, 300, {kGreen, kWhite, kRed, kBlue}},
      {ra180, 300, 200, {kWhite, kBlue, kGreen, kRed}},
      {ra270, 200, 300, {kBlue, kRed, kWhite, kGreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.amount));
    auto engine = GraphicsOnly(0, rmRecommended, c.amount);  // rotation alone, no maximum
    ASSERT_TRUE(engine->Process(path, false));
    EXPECT_EQ(engine->ImageWidth(), c.width);
    EXPECT_EQ(engine->ImageHeight(), c.height);
    ExpectCorners(DecodeWithLibjpeg(engine->MemoryStream()), c.corners);
  }
}

TEST(Graphics, PointStretchThenRotation) {
  // The plain stretch shrinks at the working image's quality, then the rotation re-encodes
  // those pixels at 90.
  TempDir dir;
  const std::string path = WritePhoto(dir / "q.jpg", Quadrants(300, 200), 95);
  auto engine = GraphicsOnly(150, rmNone, ra270);
  engine->JPEG().SetQuality(70);
  ASSERT_TRUE(engine->Process(path, false));
  EXPECT_EQ(engine->ImageWidth(), 100);
  EXPECT_EQ(engine->ImageHeight(), 150);
  ExpectCorners(DecodeWithLibjpeg(engine->MemoryStream()), {kBlue, kRed, kWhite, kGreen});

  const TRGBImage stretched = StretchPoint(DecodeWithLibjpeg(ReadFile(path)), 150, 100);
  const TRGBImage reloaded = DecodeWithLibjpeg(EncodeWithLibjpeg(stretched, 70));
  EXPECT_TRUE(engine->MemoryStream() == EncodeWithLibjpeg(Rotate(reloaded, ra270), 90));
}

TEST(Graphics, RotatedImageGetsAnUnrotatedThumbnail) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "in" / "q.jpg", Quadrants(300, 200), 98);
  TJPEGCompressor engine;
  engine.SetCompressionQuality(80);
  engine.SetApplyGraphics(true);
  engine.SetRotateAmount(ra90);
  engine.SetCreateThumbnail(true);
  engine.SetOutputDir((dir / "out").string());
  ASSERT_TRUE(engine.Process(path, true));

  const TRGBImage result = DecodeWithLibjpeg(ReadFile(dir / "out" / "q.jpg"));
  EXPECT_EQ(result.width, 200);
  EXPECT_EQ(result.height, 300);
  ExpectCorners(result, {kGreen, kWhite, kRed, kBlue});

  EXPECT_EQ(engine.ThumbnailFilename(), (dir / "out" / "q_thumbnail.jpg").string());
  const TRGBImage thumb = DecodeWithLibjpeg(ReadFile(engine.ThumbnailFilename()));
  EXPECT_EQ(thumb.width, 160);
  EXPECT_EQ(thumb.height, 107);
  ExpectCorners(thumb, {kRed, kGreen, kBlue, kWhite});
  EXPECT_TRUE(HasLine(engine, "JPEG thumbnail saved to: " + engine.ThumbnailFilename()));
}

TEST(Graphics, ThumbnailSizesFollowTheLongerSide) {
  struct Case {
    int width, height;
    int thumbWidth, thumbHeight;
  };
  const Case cases[] = {{1000, 2000, 80, 160}, {150, 400, 60, 160}, {120, 90, 120, 90}, {161, 20, 160, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TempDir dir;
    const std::string path = WritePhoto(dir / "p.jpg", MakePhoto(c.width, c.height, 6), 95);
    TJPEGCompressor engine;
    engine.SetCompressionQuality(60);
    engine.SetCreateThumbnail(true);
    engine.SetOutputDir((dir / "out").string());
    engine.Process(path, true);
    const TRGBImage thumb = DecodeWithLibjpeg(ReadFile(dir / "out" / "p_thumbnail.jpg"));
    EXPECT_EQ(thumb.width, c.thumbWidth);
    EXPECT_EQ(thumb.height, c.thumbHeight);
  }
}

// A small picture at a low quality: its thumbnail at quality 90 is no smaller in KB than the
// source, yet it is still the shrunk picture, never a copy of the source.
TEST(Graphics, ThumbnailOfATinyLowQualitySourceIsWithinTheSize) {
  const struct {
    int width, height, thumbWidth, thumbHeight;
  } cases[] = {{400, 266, 160, 106}, {120, 90, 120, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TempDir dir;
    const std::string path = WritePhoto(dir / "small.jpg", MakePhoto(c.width, c.height, 8), 5);
    TJPEGCompressor engine;
    engine.SetCompressionQuality(10);
    engine.SetCreateThumbnail(true);
    engine.SetOutputDir((dir / "out").string());
    engine.Process(path, true);
    const fs::path thumb = dir / "out" / "small_thumbnail.jpg";
    ASSERT_TRUE(fs::exists(thumb));
    EXPECT_GE(BytesToKB(fs::file_size(thumb)), BytesToKB(fs::file_size(path)));  // the case that matters
    const TRGBImage t = DecodeWithLibjpeg(ReadFile(thumb));
    EXPECT_EQ(t.width, c.thumbWidth);
    EXPECT_EQ(t.height, c.thumbHeight);
    EXPECT_TRUE(HasLine(engine, "JPEG thumbnail saved to: " + thumb.string()));
  }
}

TEST(Graphics, ThumbnailNamesAndPlaces) {
  struct Case {
    std::string source;  // relative to the test folder
    bool outputDir;      // "out" as the output folder; else the result replaces its source
    std::string expected;
  };
  const Case cases[] = {
      {"in/a.jpeg", true, "out/a_thumbnail.jpeg"},
      {"in/a.jpeg", false, "in/a_thumbnail.jpeg"},
      {"in/holiday.beach.JPG", false, "in/holiday.beach_thumbnail.JPG"},
      {"in.d/photo", false, "in.d/photo_thumbnail"},  // a dot in a folder name is no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const std::string path = WritePhoto(dir / c.source, MakePhoto(400, 300, 9), 95);
    TJPEGCompressor engine;
    engine.SetCompressionQuality(70);
    engine.SetCreateThumbnail(true);
    if (c.outputDir) {
      engine.SetOutputDir((dir / "out").string());
    } else {
      engine.SetReplaceOriginal(true);
    }
    ASSERT_TRUE(engine.Process(path, true));
    EXPECT_EQ(engine.ThumbnailFilename(), (dir / c.expected).string());
    EXPECT_TRUE(fs::exists(dir / c.expected));
  }
}

TEST(Graphics, ThumbnailGoesToTheOutputFolderAlsoWhenReplacingOriginals) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "in" / "a.jpeg", MakePhoto(400, 300, 9), 95);
  TJPEGCompressor engine;
  engine.SetCompressionQuality(70);
  engine.SetCreateThumbnail(true);
  engine.SetReplaceOriginal(true);
  engine.SetOutputDir((dir / "out").string());
  ASSERT_TRUE(engine.Process(path, true));
  EXPECT_EQ(engine.ThumbnailFilename(), (dir / "out" / "a_thumbnail.jpeg").string());
  // Made from the replaced file, which holds the compressed result.
  EXPECT_TRUE(fs::exists(dir / "out" / "a_thumbnail.jpeg"));
  EXPECT_FALSE(fs::exists(dir / "out" / "a.jpeg"));
}

TEST(Graphics, NoThumbnailUnlessAsked) {
  TempDir dir;
  const std::string path = WritePhoto(dir / "a.jpg", MakePhoto(400, 300, 9), 95);
  TJPEGCompressor engine;
  engine.SetCompressionQuality(70);
  engine.SetOutputDir((dir / "out").string());
  ASSERT_TRUE(engine.Process(path, true));
  EXPECT_EQ(engine.ThumbnailFilename(), "");
  EXPECT_FALSE(fs::exists(dir / "out" / "a_thumbnail.jpg"));
}

TEST(Graphics, ScaleFallbackKeepsTheGraphicsStep) {
  // Whether a target is met at full size or only at 1/2, 1/4 or 1/8 scale, the result is turned
  // (the former top-right corner, green, at the top-left) and a shrink still due at the smaller
  // scale is made: no batch mixes turned and unturned pictures.
  TempDir dir;
  const std::string path = WritePhoto(dir / "q.jpg", Quadrants(1600, 1200), 95);
  struct Case {
    const char* name;
    int maxPx;
    int targetKB;
    int width, height;  // 0: only the bounds below are known
  };
  const Case cases[] = {
      {"met at once", 0, 10000, 1200, 1600},
      {"fallback to 1/8, no shrink due there", 500, 1, 150, 200},
      {"fallback, shrink still due", 180, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGCompressor engine;
    // Plain libjpeg's sizes: with the smaller encoder these flat quadrants meet 1 KB at 1/4.
    engine.SetEncoding(ecStandard);
    engine.SetApplyGraphics(true);
    engine.SetShrinkByMaxPx(c.maxPx);
    engine.SetShrinkByBoth(true);
    engine.SetRotateAmount(ra90);
    engine.SetTargetKB(c.targetKB);
    ASSERT_TRUE(engine.Process(path, false));
    const TRGBImage result = DecodeWithLibjpeg(engine.MemoryStream());
    EXPECT_EQ(result.width, engine.ImageWidth());
    EXPECT_EQ(result.height, engine.ImageHeight());
    EXPECT_LT(result.width, result.height);
    if (c.width != 0) {
      EXPECT_EQ(result.width, c.width);
      EXPECT_EQ(result.height, c.height);
    }
    if (c.maxPx > 0) {
      EXPECT_LE(result.height, c.maxPx);
    }
    ExpectCorners(result, {kGreen, kWhite, kRed, kBlue});
  }
}

}  // namespace
}  // namespace vellumo
