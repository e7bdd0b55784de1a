// WebP and AVIF beside JPEG: what each format's result decodes back to through its own library,
// where the files go, what is refused, and that JPEG stays exactly as it was.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"
#include "uAvifEncoder.h"
#include "uFormatJob.h"
#include "uImageFormat.h"
#include "uJPEGCompressor.h"
#include "uJpegMetadata.h"

using namespace vellumo;
using namespace vellumo::test;
namespace fs = std::filesystem;

namespace {

TBytes SrgbProfile() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  TBytes icc(size);
  cmsSaveProfileToMem(p, icc.data(), &size);
  cmsCloseProfile(p);
  return icc;
}

std::vector<TSegment> IccSegment(const TBytes& icc) {
  TBytes payload(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE") + 12);
  payload.push_back(1);
  payload.push_back(1);
  payload.insert(payload.end(), icc.begin(), icc.end());
  return {{0xE2, std::move(payload)}};
}

const TImageFormat kOthers[] = {TImageFormat::WebP, TImageFormat::Avif};

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(srcDir); }

  std::string Source(const TBytes& bytes, const std::string& name = "photo.jpg") {
    WriteFile(srcDir / name, bytes);
    return (srcDir / name).string();
  }

  std::unique_ptr<TJPEGCompressor> Engine(TFormatSet formats, int quality = 80, int targetKB = 0) {
    auto e = std::make_unique<TJPEGCompressor>();
    e->SetOutputDir(outDir.string());
    e->SetCompressionQuality(quality);
    e->SetTargetKB(targetKB);
    e->SetFormats(formats);
    e->SetEncoderThreads(2);
    return e;
  }

  TempDir dir;
  fs::path srcDir = dir / "src";
  fs::path outDir = dir / "out";
};

TEST(FormatSet, ParsesAnyNonEmptySubsetAndKeepsPictureOrder) {
  struct Case {
    const char* text;
    bool ok;
    const char* names;
  } cases[] = {
      {"jpeg", true, "jpeg"},           {"webp,jpeg", true, "webp,jpeg"}, {"jpeg,webp,avif", true, "avif,webp,jpeg"},
      {"avif", true, "avif"},           {"jpg,avif", true, "avif,jpeg"},  {"", false, ""},
      {"webp,", false, ""},             {"png", false, ""},               {"webp,webp", false, ""},
      {"WEBP", false, ""},              {" webp", false, ""},
  };
  for (const Case& c : cases) {
    TFormatSet set;
    EXPECT_EQ(TFormatSet::Parse(c.text, set), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(set.Names(), c.names) << c.text;
  }
  EXPECT_EQ(TFormatSet::FromBits(0).Bits(), 0u);
  EXPECT_EQ(TFormatSet::FromBits(8).Bits(), 0u);
  EXPECT_EQ(TFormatSet::FromBits(6).First(), TImageFormat::Avif);
  EXPECT_EQ(FormatPathFor("/o/a.b.JPG", TImageFormat::WebP), "/o/a.b.webp");
  EXPECT_EQ(FormatPathFor("/o.d/noext", TImageFormat::Avif), "/o.d/noext.avif");
}

TEST(FormatQuality, AvifQuantiserFollowsQuality) {
  EXPECT_EQ(AvifQuantizer(100), 0);
  EXPECT_EQ(AvifQuantizer(50), 32);
  EXPECT_EQ(AvifQuantizer(1), 62);
  EXPECT_EQ(QualityOnFormatScale(TImageFormat::WebP, 80), 80);
  for (int q = 2; q <= 100; ++q) EXPECT_LE(AvifQuantizer(q), AvifQuantizer(q - 1));
}

// A photo's AVIF must not depend on how many photos run beside it (the threads its encode gets):
// a resumed run or a longer list would otherwise write other bytes for the same photo.
TEST(AvifEncoder, BytesDoNotDependOnTheThreadCount) {
  // Several superblock rows at odd sizes; the larger in 2x2 tiles.
  const TRGBImage photo = MakePhoto(333, 410, 3);
  const TBytes one = TAvifEncoder(TEncoderOptions{1}).Encode(photo, 60, {});
  for (int threads : {2, 3, 8}) EXPECT_EQ(TAvifEncoder(TEncoderOptions{threads}).Encode(photo, 60, {}), one) << threads;
  const TRGBImage tiled = MakePhoto(1031, 1024, 4);
  EXPECT_EQ(TAvifEncoder(TEncoderOptions{5}).Encode(tiled, 30, {}), TAvifEncoder(TEncoderOptions{1}).Encode(tiled, 30, {}));
}

// Stored turned (EXIF orientation 6) with an sRGB profile, EXIF and XMP: every format shows it
// upright, carries the profile, and with keep-metadata an upright EXIF and the XMP packet.
TEST_F(FormatsTest, EachFormatDecodesBackUprightWithItsProfileAndMetadata) {
  const TBytes icc = SrgbProfile();
  // Orientation 6 shows the stored picture turned a quarter clockwise, so it is stored turned the other way.
  const Corners stored = {kGreen, kWhite, kRed, kBlue};
  auto segments = IccSegment(icc);
  segments.push_back({0xE1, MakeExif({.orientation = 6})});
  const std::string xmpNs = "http://ns.adobe.com/xap/1.0/";
  TBytes xmp(xmpNs.begin(), xmpNs.end());
  xmp.push_back(0);
  const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  segments.push_back({0xE1, xmp});
  const std::string src = Source(WithSegments(EncodeWithLibjpeg(Quadrants(320, 240, stored), 95), segments));

  for (bool keep : {false, true}) {
    auto engine = Engine(TFormatSet::Jpeg().With(TImageFormat::WebP).With(TImageFormat::Avif));
    engine->SetKeepMetadata(keep);
    engine->SetCreateThumbnail(true);
    ASSERT_TRUE(engine->Process(src, true)) << ::testing::PrintToString(engine->Messages());
    ASSERT_EQ(engine->FormatResults().size(), 2u);
    EXPECT_EQ(engine->FormatResults()[0].format, TImageFormat::Avif);  // picture order
    for (TImageFormat f : kOthers) {
      SCOPED_TRACE(FormatName(f));
      const std::string ext = FormatExtension(f);
      const TBytes bytes = ReadFile(outDir / ("photo" + ext));
      ASSERT_TRUE(LooksLike(f, bytes));
      const TDecodedPicture back = DecodeImage(f, bytes, 1u << 30);
      EXPECT_EQ(back.pixels.width, 240);
      EXPECT_EQ(back.pixels.height, 320);
      ExpectCorners(back.pixels, kUpright, 30);
      EXPECT_EQ(back.icc, icc);
      if (keep) {
        ASSERT_FALSE(back.exif.empty());
        // Our reader takes a JPEG payload: put the header back.
        TBytes payload = {'E', 'x', 'i', 'f', 0, 0};
        const auto tiff = std::search(back.exif.begin(), back.exif.end(), std::begin("MM"), std::begin("MM") + 2);
        const auto ii = std::search(back.exif.begin(), back.exif.end(), std::begin("II"), std::begin("II") + 2);
        payload.insert(payload.end(), std::min(tiff, ii), back.exif.end());
        EXPECT_EQ(ExifOrientation(payload), 1);
        EXPECT_EQ(std::string(back.xmp.begin(), back.xmp.end()), packet);
      } else {
        EXPECT_TRUE(back.exif.empty());
        EXPECT_TRUE(back.xmp.empty());
      }
      const TDecodedPicture thumb = DecodeImage(f, ReadFile(outDir / ("photo_thumbnail" + ext)), 1u << 30);
      EXPECT_EQ(thumb.pixels.width, 120);
      EXPECT_EQ(thumb.pixels.height, 160);
      ExpectCorners(thumb.pixels, kUpright, 40);
    }
    EXPECT_EQ(Listing(outDir), (std::vector<std::string>{"photo.avif", "photo.jpg", "photo.webp", "photo_thumbnail.avif",
                                                          "photo_thumbnail.jpg", "photo_thumbnail.webp"}));
    fs::remove_all(outDir);
  }
}

// Adding formats changes nothing of the JPEG: the same bytes and the same lines first.
TEST_F(FormatsTest, JpegResultAndLogAreThoseOfAJpegOnlyRun) {
  const std::string src = Source(EncodeWithLibjpeg(MakePhoto(400, 300, 5), 92));
  for (int target : {0, 12}) {
    auto plain = Engine(TFormatSet::Jpeg(), 70, target);
    plain->SetCreateThumbnail(true);
    plain->Process(src, true);
    const TBytes jpeg = ReadFile(outDir / "photo.jpg");
    const TBytes thumb = ReadFile(outDir / "photo_thumbnail.jpg");
    fs::remove_all(outDir);

    auto both = Engine(TFormatSet::Jpeg().With(TImageFormat::WebP), 70, target);
    both->SetCreateThumbnail(true);
    both->Process(src, true);
    EXPECT_EQ(ReadFile(outDir / "photo.jpg"), jpeg);
    EXPECT_EQ(ReadFile(outDir / "photo_thumbnail.jpg"), thumb);
    EXPECT_EQ(both->CompressedFilesize(), plain->CompressedFilesize());
    ASSERT_GT(both->Messages().size(), plain->Messages().size());
    for (std::size_t i = 1; i < plain->Messages().size(); ++i) EXPECT_EQ(both->Messages()[i], plain->Messages()[i]);
    EXPECT_EQ(both->Messages()[plain->Messages().size()].rfind("WebP file size (KB): ", 0), 0u);
    fs::remove_all(outDir);
  }
}

// A target is met at full size where a quality of 50 or more reaches it, else at a smaller scale;
// the search takes few encodes.
TEST_F(FormatsTest, TargetSizeIsMetFullSizeFirstThenAtSmallerScales) {
  const std::string src = Source(EncodeWithLibjpeg(MakePhoto(400, 300, 3), 95));
  for (TImageFormat f : kOthers) {
    SCOPED_TRACE(FormatName(f));
    // What quality 70 gives is within reach at full size; a twentieth of quality 25's is not.
    auto probe = Engine(TFormatSet().With(f), 70);
    probe->Process(src, false);
    const std::uint64_t at70 = probe->FormatResults()[0].sizeKB;
    for (std::uint64_t target : {at70, std::max<std::uint64_t>(1, at70 / 20)}) {
      auto engine = Engine(TFormatSet().With(f), 80, static_cast<int>(target));
      engine->Process(src, true);
      const TFormatResult& r = engine->FormatResults()[0];
      EXPECT_EQ(r.outcome, TFormatOutcome::Written) << ::testing::PrintToString(engine->Messages());
      EXPECT_LE(r.encodes, 12);
      const TDecodedPicture back = DecodeImage(f, ReadFile(r.path), 1u << 30);
      EXPECT_EQ(back.pixels.width, r.width);
      if (target == at70) {
        EXPECT_LE(r.sizeKB, target);
        EXPECT_GE(r.quality, 68);  // the search settles within two points
        EXPECT_EQ(r.width, 400);
      } else {
        EXPECT_LT(r.width, 400);
        EXPECT_EQ(r.width * 3, r.height * 4);
      }
    }
  }
}

TEST_F(FormatsTest, GraphicsShrinkAndTurnEveryFormat) {
  const std::string src = Source(EncodeWithLibjpeg(Quadrants(400, 300), 90));
  auto engine = Engine(TFormatSet().With(TImageFormat::WebP).With(TImageFormat::Avif), 80);
  engine->SetApplyGraphics(true);
  engine->SetShrinkByMaxPx(200);
  engine->SetRotateAmount(ra90);
  ASSERT_TRUE(engine->Process(src, true));
  for (const TFormatResult& r : engine->FormatResults()) {
    SCOPED_TRACE(FormatName(r.format));
    const TDecodedPicture back = DecodeImage(r.format, ReadFile(r.path), 1u << 30);
    EXPECT_EQ(back.pixels.width, 150);
    EXPECT_EQ(back.pixels.height, 200);
    ExpectCorners(back.pixels, {kGreen, kWhite, kRed, kBlue}, 30);
  }
  EXPECT_EQ(Listing(outDir), (std::vector<std::string>{"photo.avif", "photo.webp"}));
  EXPECT_EQ(engine->Outcome(), TProcessOutcome::Compressed);
}

// Not smaller than the source: not written, and the log says so; an older file stays as it was.
TEST_F(FormatsTest, AResultNotSmallerThanItsSourceIsNotWritten) {
  const std::string src = Source(EncodeWithLibjpeg(MakePhoto(200, 150, 9), 20));
  fs::create_directories(outDir);
  WriteFile(outDir / "photo.webp", TBytes{1, 2, 3});
  auto engine = Engine(TFormatSet().With(TImageFormat::WebP).With(TImageFormat::Avif), 100);
  engine->SetCreateThumbnail(true);
  EXPECT_FALSE(engine->Process(src, true));
  EXPECT_EQ(engine->Outcome(), TProcessOutcome::KeptOriginal);
  for (const TFormatResult& r : engine->FormatResults()) EXPECT_EQ(r.outcome, TFormatOutcome::NotSmaller);
  EXPECT_EQ(Listing(outDir), std::vector<std::string>{"photo.webp"});
  EXPECT_EQ(ReadFile(outDir / "photo.webp"), (TBytes{1, 2, 3}));
  const auto& log = engine->Messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "WebP not smaller than the original, not written: " + (outDir / "photo.webp").string()),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "AVIF not smaller than the original, not written: " + (outDir / "photo.avif").string()),
            log.end());
}

// Only a JPEG replaces its original; the other formats lie beside it.
TEST_F(FormatsTest, ReplacingOriginalsWritesOtherFormatsBesideTheSource) {
  const TBytes original = EncodeWithLibjpeg(MakePhoto(300, 200, 4), 95);
  const std::string src = Source(original);
  auto engine = Engine(TFormatSet::Jpeg().With(TImageFormat::WebP), 60);
  engine->SetReplaceOriginal(true);
  engine->SetOutputDir("");
  ASSERT_TRUE(engine->Process(src, true));
  EXPECT_EQ(Listing(srcDir), (std::vector<std::string>{"photo.jpg", "photo.webp"}));
  EXPECT_NE(ReadFile(src), original);
  // Made from the original's pixels, not from the JPEG that replaced it.
  EXPECT_EQ(engine->FormatResults()[0].outcome, TFormatOutcome::Written);

  // Without JPEG the original stays untouched.
  const std::string other = Source(original, "other.jpg");
  auto webpOnly = Engine(TFormatSet().With(TImageFormat::WebP), 60);
  webpOnly->SetReplaceOriginal(true);
  ASSERT_TRUE(webpOnly->Process(other, true));
  EXPECT_EQ(ReadFile(other), original);
  EXPECT_TRUE(fs::exists(srcDir / "other.webp"));
}

// Damaged sources fail in every format mode with nothing written.
TEST_F(FormatsTest, DamagedSourcesFailCleanlyInEveryFormatMode) {
  const TFormatSet modes[] = {TFormatSet().With(TImageFormat::WebP), TFormatSet().With(TImageFormat::Avif),
                              TFormatSet::Jpeg().With(TImageFormat::WebP).With(TImageFormat::Avif)};
  for (const TBadJpeg& bad : BadJpegs()) {
    for (const TFormatSet& mode : modes) {
      SCOPED_TRACE(bad.name + " " + mode.Names());
      const std::string src = Source(bad.bytes, "bad.jpg");
      auto engine = Engine(mode, 70);
      engine->SetCreateThumbnail(true);
      EXPECT_FALSE(engine->Process(src, true));
      EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
      EXPECT_EQ(Listing(outDir), std::vector<std::string>{});
      const auto& log = engine->Messages();
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Error processing ", 0) == 0; }), 1)
          << ::testing::PrintToString(log);
      for (const TFormatResult& r : engine->FormatResults()) EXPECT_EQ(r.outcome, TFormatOutcome::Failed);
    }
  }
}

TEST(FormatDecode, DamagedStreamsOfEachFormatFailCleanly) {
  const TRGBImage photo = MakePhoto(96, 64, 2);
  for (TImageFormat f : kOthers) {
    SCOPED_TRACE(FormatName(f));
    const TBytes good = MakeImageEncoder(f, {})->Encode(photo, 70, {});
    EXPECT_EQ(DecodeImage(f, good, 1u << 30).pixels.width, 96);
    EXPECT_THROW(DecodeImage(f, good, 1000), EEncode);  // larger than allowed
    for (std::size_t cut : {std::size_t(0), std::size_t(10), good.size() / 2, good.size() - 1}) {
      EXPECT_THROW(DecodeImage(f, TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), 1u << 30), EEncode)
          << cut;
    }
    TBytes flipped = good;
    for (std::size_t i = flipped.size() / 3; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
    try {
      DecodeImage(f, flipped, 1u << 30);  // a decoder may take damaged data as other pixels
    } catch (const EEncode&) {
    }
  }
}

}  // namespace
