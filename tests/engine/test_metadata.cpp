// Orientation, colour profile and the other metadata a photo carries, through Process on files
// the tests make.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <lcms2.h>

#include "TestUtil.h"
#include "uJPEGCompressor.h"
#include "uJpegMetadata.h"

namespace vellumo {
namespace {

namespace fs = std::filesystem;
using test::DecodeWithLibjpeg;
using test::EncodeWithLibjpeg;
using test::MakeExif;
using test::ReadFile;
using test::SegmentsOf;
using test::TempDir;
using test::TExifFields;
using test::WithSegments;
using test::WriteFile;

using test::Corners;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kUpright;
using test::kWhite;
using test::Quadrants;

void ExpectCorners(const TRGBImage& img, const Corners& expected) { test::ExpectCorners(img, expected, 25); }

// How a camera stores the upright picture (red top-left, green top-right, blue bottom-left, white
// bottom-right) under each EXIF orientation: the corners of the stored pixels, and whether the
// stored picture is on its side.
struct Stored {
  // The EXIF tag value, 1 to 8, in ascending order in the table, so the entry for orientation n is
  // kStored[n - 1]. Other tests index it that way: kStored[5] is orientation 6.
  int orientation;
  // In the order top-left, top-right, bottom-left, bottom-right. For orientation 6 the stored
  // corners are green, white, red, blue; a quarter turn clockwise brings the bottom-left red to
  // the top left and the top-left green to the top right, which is the upright picture.
  Corners corners;
  // True for orientations 5 to 8, which swap rows and columns, so the stored width is the upright
  // height.
  bool sideways;
};
const Stored kStored[] = {
    {1, {kRed, kGreen, kBlue, kWhite}, false},  {2, {kGreen, kRed, kWhite, kBlue}, false},
    {3, {kWhite, kBlue, kGreen, kRed}, false},  {4, {kBlue, kWhite, kRed, kGreen}, false},
    {5, {kRed, kBlue, kGreen, kWhite}, true},   {6, {kGreen, kWhite, kRed, kBlue}, true},
    {7, {kWhite, kGreen, kBlue, kRed}, true},   {8, {kBlue, kRed, kWhite, kGreen}, true},
};

// Unequal sides make a missed quarter turn show in the dimensions as well as in the corners. Both
// divide evenly by 2, 4 and 8, so the scale fallback gives whole sizes, such as 40 x 30 at 1/8.
constexpr int kUprightWidth = 320;
constexpr int kUprightHeight = 240;

// Builds the file a camera would write: the sides are exchanged for a sideways entry, so once the
// tag is obeyed each orientation gives the same 320 x 240 upright picture.
TBytes OrientedJpeg(const Stored& s, int quality = 95) {
  const TRGBImage stored = s.sideways ? Quadrants(kUprightHeight, kUprightWidth, s.corners)
                                      : Quadrants(kUprightWidth, kUprightHeight, s.corners);
  TExifFields exif;
  exif.orientation = s.orientation;
  return WithSegments(EncodeWithLibjpeg(stored, quality), {{0xE1, MakeExif(exif)}});
}

TEST(Orientation, EveryOrientationComesOutUpright) {
  // At a fixed quality, after a target search that falls back to 1/8 scale, with and without the
  // user's quarter turn (which turns the upright picture), and in the thumbnail.
  TempDir dir;
  struct Run {
    const char* name;
    // 0 stands for no target: the run then encodes at the fixed quality and the full size is
    // expected.
    int targetKB;
    TRotateAmount rotate;
    int width, height;  // at full scale
    Corners corners;
  };
  // The turned corners follow from red, green, blue, white upright. ra90 is anticlockwise: the
  // top-right green moves to the top left and the bottom-right white to the top right. ra270 is
  // clockwise, so the bottom-left blue comes to the top left. Both exchange 320 and 240.
  const Run runs[] = {
      {"quality 80", 0, raNone, 320, 240, kUpright},
      {"quality 80, turned", 0, ra90, 240, 320, {kGreen, kWhite, kRed, kBlue}},
      {"target met only at a smaller scale", 1, raNone, 320, 240, kUpright},
      {"target met only at a smaller scale, turned", 1, ra270, 240, 320, {kBlue, kRed, kWhite, kGreen}},
  };
  for (const Stored& s : kStored) {
    const fs::path source = dir / ("o" + std::to_string(s.orientation) + ".jpg");
    WriteFile(source, OrientedJpeg(s));
    for (const Run& r : runs) {
      SCOPED_TRACE("orientation " + std::to_string(s.orientation) + ", " + r.name);
      TJPEGCompressor engine;
      // Plain libjpeg's sizes: with the smaller encoder these flat quadrants meet 1 KB at full size.
      engine.SetEncoding(ecStandard);
      engine.SetCompressionQuality(80);
      engine.SetTargetKB(r.targetKB);
      // Runs without a user's turn leave the graphics step off, so they show that the EXIF turn
      // does not depend on it.
      engine.SetApplyGraphics(r.rotate != raNone);
      // No shrinking by pixels, so any size below the full one can only come from the scale
      // fallback, which the divisor below relies on.
      engine.SetShrinkByMaxPx(0);
      engine.SetRotateAmount(r.rotate);
      engine.SetCreateThumbnail(true);
      engine.SetThumbnailSizePx(64);
      engine.SetOutputDir((dir / "out").string());
      ASSERT_TRUE(engine.Process(source.string(), true));
      const TBytes result = ReadFile(engine.OutputFilename());
      const TRGBImage pixels = DecodeWithLibjpeg(result);
      EXPECT_EQ(engine.ImageWidth(), pixels.width);
      EXPECT_EQ(engine.ImageHeight(), pixels.height);
      // The scale fallback divides both sides alike.
      const int divisor = r.targetKB > 0 ? r.width / pixels.width : 1;
      // At least 2 proves that the fallback really ran; had the target been met at full size, the
      // run would test nothing beyond the fixed-quality one.
      if (r.targetKB > 0) {
        EXPECT_GE(divisor, 2);
      }
      // Dividing back also catches widths that are no whole fraction: 120 from 320 gives divisor
      // 2, and 160 is not 120. The height must then fit the same divisor.
      ASSERT_EQ(pixels.width, r.width / divisor);
      ASSERT_EQ(pixels.height, r.height / divisor);
      ExpectCorners(pixels, r.corners);
      // Nothing tells a viewer to turn the picture again.
      for (const TBytes& app1 : SegmentsOf(result, 0xE1)) EXPECT_EQ(ExifOrientation(app1), 1);

      // The thumbnail is never turned by the user's rotation, but always upright.
      const TRGBImage thumb = DecodeWithLibjpeg(ReadFile(engine.ThumbnailFilename()));
      // 320 x 240 brought to 64 on its long side is 64 x 48. The turned runs expect the same size,
      // so a thumbnail made after the user's turn would fail here.
      EXPECT_EQ(thumb.width, 64);
      EXPECT_EQ(thumb.height, 48);
      ExpectCorners(thumb, kUpright);
    }
  }
}

TEST(Orientation, PreviewAndOriginalAreUpright) {
  TempDir dir;
  const fs::path source = dir / "o6.jpg";
  WriteFile(source, OrientedJpeg(kStored[5]));
  TJPEGCompressor engine;
  engine.SetCompressionQuality(70);
  // With false as the second argument the test reads the result from the engine's own images; the
  // tests that open OutputFilename() pass true.
  ASSERT_TRUE(engine.Process(source.string(), false));
  ExpectCorners(engine.JPEG().Pixels(), kUpright);
  // The file stores 240 x 320, so these sizes hold only if the original, too, is reported after
  // its EXIF turn.
  EXPECT_EQ(engine.JPEGOriginal().Width(), kUprightWidth);
  EXPECT_EQ(engine.JPEGOriginal().Height(), kUprightHeight);
  ExpectCorners(engine.JPEGOriginal().Pixels(), kUpright);
}

TEST(Orientation, NoTagOrOrientationOneEncodesLikePlainLibjpeg) {
  TempDir dir;
  const TRGBImage upright = Quadrants(kUprightWidth, kUprightHeight, kUpright);
  const TBytes plain = EncodeWithLibjpeg(upright, 95);
  TExifFields one;
  one.orientation = 1;
  // The same compressed picture twice, bare and with an explicit orientation of 1, so both must
  // take the path that leaves the pixels alone.
  for (const TBytes& bytes : {plain, WithSegments(plain, {{0xE1, MakeExif(one)}})}) {
    const fs::path source = dir / "a.jpg";
    WriteFile(source, bytes);
    TJPEGCompressor engine;
    engine.SetEncoding(ecStandard);
    engine.SetCompressionQuality(75);
    ASSERT_TRUE(engine.Process(source.string(), false));
    // The expected bytes start from the decoded source, not from `upright`: the first encode at 95
    // has already changed the pixels a little, and the engine only ever sees those.
    EXPECT_EQ(engine.MemoryStream(), EncodeWithLibjpeg(DecodeWithLibjpeg(bytes), 75));
  }
}

// A made-up RGB profile: a header that names its size and colour space, the rest noise.
TBytes FakeIccProfile(std::size_t size, const char* colourSpace = "RGB ") {
  // Needs a size of at least 40, as the last header field written ends at byte 39. The seed is
  // fixed, so equal arguments give equal bytes. The noise goes in first and the header fields
  // overwrite it; the other order would destroy them.
  TBytes icc(size);
  std::mt19937 rng(3);
  for (auto& b : icc) b = static_cast<std::uint8_t>(rng());
  // The size is big-endian in bytes 0 to 3: 150000 becomes 00 02 49 F0.
  for (int k = 0; k < 4; ++k) icc[k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
  // Copies exactly four characters, hence the trailing space in "RGB ".
  std::copy_n(colourSpace, 4, icc.begin() + 16);
  std::copy_n("acsp", 4, icc.begin() + 36);
  return icc;
}

// APP2 segments of at most `chunk` profile bytes each: "ICC_PROFILE\0", sequence number, count.
std::vector<test::TSegment> IccSegments(const TBytes& icc, std::size_t chunk) {
  std::vector<test::TSegment> segments;
  // Rounded up, so a remainder gets its own segment: 150000 bytes in chunks of 60000 give 3, the
  // last holding 30000. The count is stored in one byte, so it must not pass 255. The largest
  // usable chunk is 65519: a segment length of at most 65535, less its own 2 bytes and the 14 of
  // this header.
  const std::size_t count = (icc.size() + chunk - 1) / chunk;
  for (std::size_t i = 0; i < count; ++i) {
    // 12 bytes are the 11 letters and the literal's terminating zero, which is part of the
    // signature.
    TBytes payload(reinterpret_cast<const std::uint8_t*>("ICC_PROFILE"), reinterpret_cast<const std::uint8_t*>("ICC_PROFILE") + 12);
    // Sequence numbers start at 1, not 0.
    payload.push_back(static_cast<std::uint8_t>(i + 1));
    payload.push_back(static_cast<std::uint8_t>(count));
    const std::size_t end = std::min(icc.size(), (i + 1) * chunk);
    payload.insert(payload.end(), icc.begin() + i * chunk, icc.begin() + end);
    segments.push_back({0xE2, std::move(payload)});
  }
  return segments;
}

// The reverse of IccSegments: orders the APP2 payloads by their sequence number and joins what
// follows the 14-byte header. It takes each APP2 segment for a profile chunk, and a file with none
// gives an empty result, which the tests compare with TBytes{}.
TBytes ProfileOf(const TBytes& jpeg) {
  std::vector<TBytes> chunks = SegmentsOf(jpeg, 0xE2);
  std::sort(chunks.begin(), chunks.end(), [](const TBytes& a, const TBytes& b) { return a[12] < b[12]; });
  TBytes icc;
  for (const TBytes& c : chunks) icc.insert(icc.end(), c.begin() + 14, c.end());
  return icc;
}

TEST(IccProfile, ASeveralChunkProfileIsKeptByteForByte) {
  // In the result at a fixed quality, after the graphics step, after the scale fallback, and in
  // the thumbnail; a profile stored in chunks out of order is joined by their numbers.
  TempDir dir;
  const TBytes icc = FakeIccProfile(150000);
  std::vector<test::TSegment> segments = IccSegments(icc, 60000);
  ASSERT_EQ(segments.size(), 3u);
  // The file now holds chunks 3, 2, 1, so joining them in file order would put the 30000-byte tail
  // first.
  std::swap(segments[0], segments[2]);
  const fs::path source = dir / "p.jpg";
  WriteFile(source, WithSegments(EncodeWithLibjpeg(test::MakePhoto(400, 300, 4), 95), segments));
  struct Run {
    const char* name;
    bool graphics;
    int targetKB;
  };
  for (const Run& r : {Run{"quality", false, 0}, Run{"graphics", true, 0}, Run{"fallback", true, 1}}) {
    SCOPED_TRACE(r.name);
    TJPEGCompressor engine;
    engine.SetCompressionQuality(60);
    engine.SetApplyGraphics(r.graphics);
    engine.SetShrinkByMaxPx(200);
    engine.SetRotateAmount(ra90);
    // In the fallback run the profile alone is about 146 KB against a target of 1 KB, and it must
    // still come through whole.
    engine.SetTargetKB(r.targetKB);
    engine.SetCreateThumbnail(true);
    engine.SetOutputDir((dir / r.name).string());
    ASSERT_TRUE(engine.Process(source.string(), true));
    EXPECT_EQ(ProfileOf(ReadFile(engine.OutputFilename())), icc);
    EXPECT_EQ(ProfileOf(ReadFile(engine.ThumbnailFilename())), icc);
  }
}

TEST(IccProfile, AGreyFileCarriesOnlyAGreyProfile) {
  // A grey source's smaller result is grey, streamed or whole (with the graphics step): its grey
  // profile goes with it, an RGB one would misdescribe it. Its standard result is RGB, and the
  // other way round.
  TempDir dir;
  const TRGBImage photo = test::MakePhoto(640, 480, 6);
  const TBytes grey =
      test::EncodeGrayWithLibjpeg(test::GreyPlane(photo), photo.width, photo.height, test::TEncodeOptions{.quality = 95});
  for (const char* space : {"GRAY", "RGB "}) {
    const TBytes icc = FakeIccProfile(600, space);
    const fs::path source = dir / "grey.jpg";
    WriteFile(source, WithSegments(grey, IccSegments(icc, 65519)));
    for (const TEncoding encoding : {ecSmaller, ecStandard}) {
      for (const bool graphics : {false, true}) {
        SCOPED_TRACE(std::string(space) + (encoding == ecSmaller ? " smaller" : " standard") +
                     (graphics ? " shrunk" : " streamed"));
        TJPEGCompressor engine;
        engine.SetEncoding(encoding);
        engine.SetCompressionQuality(60);
        engine.SetApplyGraphics(graphics);
        engine.SetShrinkByMaxPx(480);
        engine.SetOutputDir((dir / "out").string());
        ASSERT_TRUE(engine.Process(source.string(), true));
        const TBytes result = ReadFile(engine.OutputFilename());
        const bool greyFile = encoding == ecSmaller;
        EXPECT_EQ(test::ComponentCount(result), greyFile ? 1 : 3);
        // The profile is expected exactly when its colour space matches the file's. GRAY with the
        // smaller encoder and RGB with the standard one are kept; the two mixed pairs must leave
        // no profile at all.
        EXPECT_EQ(ProfileOf(result), (std::string(space) == "GRAY") == greyFile ? icc : TBytes{});
      }
    }
  }
}

TEST(IccProfile, AProfileForOtherThanRgbDataIsNotPassedOn) {
  // Colour results are RGB: a CMYK or grey profile would misdescribe them.
  TempDir dir;
  for (const char* space : {"CMYK", "GRAY"}) {
    const fs::path source = dir / "p.jpg";
    WriteFile(source, WithSegments(EncodeWithLibjpeg(test::MakePhoto(200, 150, 4), 95),
                                   IccSegments(FakeIccProfile(3000, space), 65519)));
    TJPEGCompressor engine;
    engine.SetCompressionQuality(60);
    ASSERT_TRUE(engine.Process(source.string(), false));
    // Looks for any APP2 segment, not just a readable profile, so a leftover chunk would fail too.
    EXPECT_TRUE(SegmentsOf(engine.MemoryStream(), 0xE2).empty()) << space;
  }
}

TEST(KeepMetadata, OffKeepsOnlyTheProfileOnKeepsEverythingUpright) {
  // A sideways photo with GPS, its own dimensions, an embedded thumbnail, XMP, a comment and a
  // profile, shrunk to 160 wide by the graphics step.
  TempDir dir;
  TExifFields fields;
  fields.orientation = 6;
  fields.gps = true;
  // The dimensions as stored, 240 x 320, so the 160 x 120 expected later can only come from
  // rewriting these fields.
  fields.pixelWidth = kUprightHeight;
  fields.pixelHeight = kUprightWidth;
  fields.thumbnail = EncodeWithLibjpeg(test::MakePhoto(40, 30, 2), 80);
  const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
  TBytes xmp(xmpText.begin(), xmpText.end());
  // The XMP identifier ends in a zero byte, which a copy made from the std::string leaves out.
  xmp.push_back(0);
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  const TBytes comment = {'h', 'e', 'l', 'l', 'o'};
  const TBytes icc = FakeIccProfile(1000);
  // EXIF comes before XMP, and the checks on app1[0] and app1[1] rely on the result keeping that
  // order.
  std::vector<test::TSegment> segments = {{0xE1, MakeExif(fields)}, {0xE1, xmp}, {0xFE, comment}};
  for (auto& s : IccSegments(icc, 65519)) segments.push_back(s);
  const TRGBImage stored = Quadrants(kUprightHeight, kUprightWidth, kStored[5].corners);
  const fs::path source = dir / "p.jpg";
  WriteFile(source, WithSegments(EncodeWithLibjpeg(stored, 95), segments));

  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "on" : "off");
    TJPEGCompressor engine;
    engine.SetKeepMetadata(keep);
    engine.SetCompressionQuality(70);
    engine.SetApplyGraphics(true);
    engine.SetShrinkByMaxPx(160);
    ASSERT_TRUE(engine.Process(source.string(), false));
    const TBytes& result = engine.MemoryStream();
    EXPECT_EQ(ProfileOf(result), icc);
    const std::vector<TBytes> app1 = SegmentsOf(result, 0xE1);
    if (!keep) {
      EXPECT_TRUE(app1.empty());
      EXPECT_TRUE(SegmentsOf(result, 0xFE).empty());
      continue;
    }
    ASSERT_EQ(app1.size(), 2u);
    // The XMP must be unchanged byte for byte, unlike the EXIF, whose orientation, size and
    // thumbnail are rewritten.
    EXPECT_EQ(app1[1], xmp);
    EXPECT_EQ(SegmentsOf(result, 0xFE), std::vector<TBytes>{comment});
    // Read back: upright, the new size, the GPS still there (asked for), no thumbnail.
    TJPEGImage image;
    image.LoadFromBytes(result);
    EXPECT_EQ(image.Metadata().orientation, 1);
    EXPECT_EQ(ExifOrientation(app1[0]), 1);
    const TExifFields kept = test::ReadExif(app1[0]);
    EXPECT_EQ(kept.orientation, 1);
    // The upright 320 x 240 shrinks to 160 x 120; shrinking before the turn, or keeping the stored
    // sides, would give other numbers.
    EXPECT_EQ(kept.pixelWidth, 160);
    EXPECT_EQ(kept.pixelHeight, 120);
    EXPECT_TRUE(kept.gps);
    EXPECT_TRUE(kept.thumbnail.empty());
    ExpectCorners(image.Pixels(), kUpright);
  }
}

// A small CMYK input profile made with Little CMS: its colours are deliberately unlike the plain
// formula's, so a result shows which way it was converted.
TBytes MakeCmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ()));
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // 5 grid points for each of 4 inks make 625 nodes with 3 outputs each; Little CMS interpolates
  // between them.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
        // Without ink this gives L 95, a 10, b -10, a tinted paper white that no plain formula
        // yields. Full cyan alone gives L 59, a -40, b -60.
        cmsCIELab lab{90 * (1 - k) * (1 - 0.4 * std::max({c, m, y})) + 5, 50 * (m - c) + 10, 50 * (y - c) - 10};
        cmsFloat2LabEncoded(out, &lab);
        return TRUE;
      },
      nullptr, 0);
  // The pipeline takes over the stage, so freeing the pipeline below frees both; the stage must
  // not be freed separately.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsUInt32Number size = 0;
  // Called with no buffer, this only reports the size needed; the second call writes the bytes.
  cmsSaveProfileToMem(profile, nullptr, &size);
  TBytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(CmykProfile, ConvertedToSrgbThroughItsProfileAsLittleCmsDoes) {
  const TBytes icc = MakeCmykProfile();
  ASSERT_GT(icc.size(), 128u);
  const std::uint8_t blocks[4][4] = {{0, 200, 180, 0}, {180, 20, 100, 30}, {10, 10, 10, 120}, {0, 40, 220, 0}};
  const int w = 64, h = 64;
  for (const bool adobe : {false, true}) {
    SCOPED_TRACE(adobe ? "Adobe inverted CMYK" : "plain CMYK");
    std::vector<std::uint8_t> cmyk(w * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          // The picture is a 2 x 2 grid of 32-pixel blocks: x 40, y 10 falls in block 1, the top
          // right.
          const std::uint8_t v = blocks[(y / 32) * 2 + x / 32][c];
          cmyk[(y * w + x) * 4 + c] = adobe ? static_cast<std::uint8_t>(255 - v) : v;
        }
    test::TEncodeOptions options;
    // Top quality keeps the coding loss small enough for the tolerance of 3 below.
    options.quality = 100;
    options.adobeMarker = adobe;
    const TBytes plain = test::EncodeCmykWithLibjpeg(cmyk, w, h, options);

    // What Little CMS makes of each block's samples with this profile.
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The REV format reads inverted samples, so the transform can be fed the same bytes that were
    // encoded, in both cases.
    cmsHTRANSFORM t = cmsCreateTransform(in, adobe ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);

    TJPEGImage managed, formula;
    managed.LoadFromBytes(WithSegments(plain, IccSegments(icc, 65519)));
    formula.LoadFromBytes(plain);
    int differsFromFormula = 0;
    for (int block = 0; block < 4; ++block) {
      // The index of the block's centre pixel, away from edges where neighbouring colours could
      // bleed in: block 3 gives 48 * 64 + 48 = 3120. It is multiplied by 4 for CMYK samples and by
      // 3 for RGB.
      const int offset = ((16 + (block / 2) * 32) * w + 16 + (block % 2) * 32);
      std::uint8_t expected[3];
      cmsDoTransform(t, &cmyk[offset * 4], expected, 1);
      const std::uint8_t* got = managed.Pixels().pixels.data() + offset * 3;
      const std::uint8_t* plainRgb = formula.Pixels().pixels.data() + offset * 3;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], expected[ch], 3) << "block " << block << " channel " << ch;
        differsFromFormula = std::max(differsFromFormula, std::abs(got[ch] - plainRgb[ch]));
      }
    }
    // One clearly different channel in any block is enough. Without this check, a profile that
    // happened to agree with the formula would let an ignored profile pass.
    EXPECT_GT(differsFromFormula, 40) << "the profile was not used";
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
  }
}

TEST(CmykProfile, AProfileLittleCmsCannotReadFallsBackToTheFormula) {
  const std::vector<std::uint8_t> cmyk(32 * 32 * 4, 60);
  test::TEncodeOptions options;
  options.quality = 100;
  const TBytes plain = test::EncodeCmykWithLibjpeg(cmyk, 32, 32, options);
  TJPEGImage broken, formula;
  // The header claims CMYK, so the profile is not ruled out by its colour space; only the noise
  // behind it makes it unreadable.
  broken.LoadFromBytes(WithSegments(plain, IccSegments(FakeIccProfile(500, "CMYK"), 65519)));
  formula.LoadFromBytes(plain);
  EXPECT_EQ(broken.Pixels().pixels, formula.Pixels().pixels);
}

// CMYK sources (their colours converted row by row by the same rule as a whole picture) and
// mirrored ones (orientation 2, turned within each row) are re-encoded band by band, to the
// very bytes of the whole-picture path; other turns need the whole picture and are declined.
TEST(StreamedCompress, CmykAndMirroredSourcesGiveTheWholePicturesBytes) {
  const int w = 96, h = 80;
  std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(w) * h * 4);
  // The i / 97 term shifts the pattern, which would otherwise repeat every 256 samples, or 64
  // pixels.
  for (std::size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<std::uint8_t>((i * 29 + i / 97) % 256);
  const auto cmykJpeg = [&](bool adobe, bool ycck) {
    test::TEncodeOptions options;
    options.adobeMarker = adobe;
    options.ycck = ycck;
    return test::EncodeCmykWithLibjpeg(cmyk, w, h, options);
  };
  const TBytes icc = MakeCmykProfile();
  const auto mirrored = [&](bool progressive) {
    TExifFields exif;
    exif.orientation = 2;
    exif.gps = true;
    return WithSegments(EncodeWithLibjpeg(test::MakePhoto(w, h, 3), 90, progressive), {{0xE1, MakeExif(exif)}});
  };
  const struct {
    const char* name;
    TBytes source;
  } cases[] = {
      {"CMYK", cmykJpeg(false, false)},
      {"Adobe CMYK", cmykJpeg(true, false)},
      {"YCCK", cmykJpeg(true, true)},
      {"CMYK with its profile", WithSegments(cmykJpeg(false, false), IccSegments(icc, 65519))},
      {"Adobe CMYK with its profile", WithSegments(cmykJpeg(true, false), IccSegments(icc, 65519))},
      {"CMYK with a profile that cannot be read",
       WithSegments(cmykJpeg(false, false), IccSegments(FakeIccProfile(500, "CMYK"), 65519))},
      {"mirrored", mirrored(false)},
      {"mirrored, progressive", mirrored(true)},
  };
  for (const auto& c : cases) {
    for (const TEncoding encoding : {ecStandard, ecSmaller}) {
      for (const bool keep : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + EncodingName(encoding) + (keep ? ", metadata kept" : ""));
        TJPEGImage whole;
        whole.LoadFromBytes(c.source);
        whole.SetEncoding(encoding);
        whole.SetKeepMetadata(keep);
        whole.SetQuality(75);
        whole.Compress();

        TJPEGImage streamed;
        streamed.LoadFromBytes(c.source);
        streamed.SetEncoding(encoding);
        streamed.SetKeepMetadata(keep);
        streamed.SetQuality(75);
        ASSERT_TRUE(streamed.CompressStreamed());
        // Shows that the result came from the band path and not from a whole decoded picture.
        EXPECT_FALSE(streamed.HasPixels());
        EXPECT_EQ(streamed.Save(), whole.Save());
        EXPECT_EQ(streamed.Metadata().orientation, 1);
      }
    }
  }

  // Orientations 3 and 4 need the last stored row first, and 5 to 8 turn columns into rows, so
  // none can be produced from the top down as the rows are decoded.
  for (const int orientation : {3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    TExifFields exif;
    exif.orientation = orientation;
    const TBytes source = WithSegments(EncodeWithLibjpeg(test::MakePhoto(w, h, 4), 90), {{0xE1, MakeExif(exif)}});
    TJPEGImage turned;
    turned.LoadFromBytes(source);
    turned.SetQuality(75);
    EXPECT_FALSE(turned.CompressStreamed());
    // Declining must leave the image as loaded: saving still gives the source bytes.
    EXPECT_EQ(turned.Save(), source);
    EXPECT_FALSE(TJPEGCompressor::Streams(true, true, false, 0, orientation));
  }
  // The same arguments as in the loop except for the orientation, so the refusals there are due to
  // the orientation alone.
  EXPECT_TRUE(TJPEGCompressor::Streams(true, true, false, 0, 2));
}

}  // namespace
}  // namespace vellumo
