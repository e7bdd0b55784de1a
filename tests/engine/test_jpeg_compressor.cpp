#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <regex>

#include "TestUtil.h"
#include "uJPEGCompressor.h"

using namespace vellumo;
using namespace vellumo::test;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t KB(const TBytes& bytes) { return BytesToKB(bytes.size()); }

// Plain libjpeg's result for a source: decoded at 1/denominator with defaults, encoded at q.
TBytes Reference(const TBytes& source, int quality, int denominator = 1, bool progressive = false) {
  return EncodeWithLibjpeg(DecodeWithLibjpeg(source, denominator), quality, progressive);
}

// Flat 8x8 blocks of random colour: every block stays distinct even at 1/8 scale, so no
// encoding of it gets small.
TRGBImage RandomBlocks(int width, int height) {
  TRGBImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(3);
  std::vector<std::uint8_t> colours(static_cast<std::size_t>(width / 8) * (height / 8) * 3);
  for (auto& c : colours) c = static_cast<std::uint8_t>(rng());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        image.Row(y)[x * 3 + c] = colours[(static_cast<std::size_t>(y / 8) * (width / 8) + x / 8) * 3 + c];
  return image;
}

class CompressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(srcDir);
    photo = EncodeWithLibjpeg(MakePhoto(640, 480, 11), 75);
  }

  // Writes a source file and returns its path as the engine takes it.
  std::string Source(const TBytes& bytes, const std::string& name = "photo.jpg") {
    WriteFile(srcDir / name, bytes);
    return (srcDir / name).string();
  }

  // A saving engine as the batch run sets one up, encoding as plain libjpeg does so results can
  // be compared byte for byte.
  std::unique_ptr<TJPEGCompressor> Engine(int quality, int targetKB = 0) {
    auto engine = std::make_unique<TJPEGCompressor>();
    engine->SetEncoding(ecStandard);
    engine->SetOutputDir(outDir.string());
    engine->SetCompressionQuality(quality);
    engine->SetTargetKB(targetKB);
    return engine;
  }

  TempDir dir;
  fs::path srcDir = dir / "src";
  fs::path outDir = dir / "out";
  TBytes photo;  // 640x480, about 45 KB
};

}  // namespace

TEST_F(CompressorTest, FixedQualityWritesWhatLibjpegProducesAndLogsIt) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const TBytes source = EncodeWithLibjpeg(MakePhoto(640, 480, 11), 92, progressive);
    const std::string path = Source(source);
    const TBytes expected = Reference(source, 80, 1, progressive);

    auto engine = Engine(80);
    ASSERT_TRUE(engine->Process(path, true)) << ::testing::PrintToString(engine->Messages());
    const std::string out = (outDir / "photo.jpg").string();
    EXPECT_EQ(ReadFile(out), expected);
    EXPECT_EQ(engine->JPEG().Quality(), 80);
    EXPECT_EQ(engine->OutputFilename(), out);
    EXPECT_EQ(engine->Outcome(), TProcessOutcome::Compressed);
    EXPECT_EQ(engine->OriginalFilesize(), KB(source));
    EXPECT_EQ(engine->CompressedFilesize(), KB(expected));
    EXPECT_EQ(engine->ImageWidth(), 640);
    EXPECT_EQ(engine->ImageHeight(), 480);

    const Lines& lines = engine->Messages();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Processed photo\\.jpg in [0-9]+ms"))) << lines[0];
    EXPECT_EQ(lines[1], "Uncompressed file size (KB): " + std::to_string(KB(source)));
    EXPECT_EQ(lines[2], "Compressed file size (KB): " + std::to_string(KB(expected)));
    EXPECT_EQ(lines[3], "JPEG saved to: " + out);
    fs::remove_all(outDir);
  }
}

// Nothing is encoded in these cases: the result is the source's bytes, not smaller, and the
// output is a byte copy of the source.
TEST_F(CompressorTest, NothingEncodedEndsInAnUncompressedCopy) {
  const std::string path = Source(photo);
  const struct {
    const char* name;
    bool compress;
    int quality, targetKB, resultQuality;
  } cases[] = {
      {"quality 100", true, 100, 0, 90},
      {"target equal to the source's KB", true, 80, static_cast<int>(KB(photo)), 100},
      {"target above the source's KB", true, 80, static_cast<int>(KB(photo)) + 100, 100},
      {"compress off", false, 80, 0, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = Engine(c.quality, c.targetKB);
    engine->SetCompress(c.compress);
    EXPECT_FALSE(engine->Process(path, true));
    const std::string out = (outDir / "photo.jpg").string();
    EXPECT_EQ(ReadFile(out), photo);
    EXPECT_EQ(engine->Messages(), Lines{"JPEG saved to (uncompressed): " + out});
    EXPECT_EQ(engine->OriginalFilesize(), engine->CompressedFilesize());
    EXPECT_EQ(engine->JPEG().Quality(), c.resultQuality);
    EXPECT_EQ(engine->Outcome(), TProcessOutcome::KeptOriginal);
    fs::remove_all(outDir);
  }
}

// A source whose scans are complete but whose end marker is missing is a good picture and is
// kept as it is; its copy gets the end marker, so other readers do not warn. The original itself
// is never touched, and data after an end marker (a camera's trailer) is copied as it stands.
TEST_F(CompressorTest, ACopyOfAFileWithoutItsEndMarkerGetsOne) {
  const TBytes progressive = EncodeWithLibjpeg(MakePhoto(640, 480, 11), 75, true);
  const TBytes trailer = {0x00, 0x11, 0x22, 0x33};
  const struct {
    const char* name;
    TBytes source;
    TBytes copy;
  } sources[] = {
      {"baseline without end marker", TBytes(photo.begin(), photo.end() - 2), photo},
      {"progressive without end marker", TBytes(progressive.begin(), progressive.end() - 2), progressive},
      {"trailer after the end marker", [&] { TBytes b = photo; b.insert(b.end(), trailer.begin(), trailer.end()); return b; }(),
       [&] { TBytes b = photo; b.insert(b.end(), trailer.begin(), trailer.end()); return b; }()},
  };
  for (const auto& src : sources) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::string(src.name) + (compress ? ", quality 100" : ", compress off"));
      const std::string path = Source(src.source);
      auto engine = Engine(100);
      engine->SetCompress(compress);
      EXPECT_FALSE(engine->Process(path, true));
      EXPECT_EQ(engine->Outcome(), TProcessOutcome::KeptOriginal) << ::testing::PrintToString(engine->Messages());
      EXPECT_EQ(ReadFile(outDir / "photo.jpg"), src.copy);
      EXPECT_EQ(ReadFile(path), src.source);
      EXPECT_EQ(Listing(outDir), Lines{"photo.jpg"});
      fs::remove_all(outDir);

      auto replacing = Engine(100);
      replacing->SetCompress(compress);
      replacing->SetReplaceOriginal(true);
      EXPECT_FALSE(replacing->Process(path, true));
      EXPECT_EQ(replacing->Outcome(), TProcessOutcome::KeptOriginal);
      EXPECT_EQ(ReadFile(path), src.source);
    }
  }
}

// The search tries 95, 90, ... 50 at full size, then 95, 90, ... 25 at 1/2, 1/4 and 1/8 from the
// source's bytes, and keeps the first encoding within the target (or the last one). The
// reference walks the same order with plain libjpeg.
TEST_F(CompressorTest, TargetSearchKeepsTheFirstEncodingWithinTheTarget) {
  const TBytes blocks = EncodeWithLibjpeg(RandomBlocks(640, 480), 90);
  const int sizeAt50 = static_cast<int>(KB(Reference(photo, 50)));
  const struct {
    const char* name;
    const TBytes* source;
    int targetKB, denominator;
  } cases[] = {
      {"met at full scale", &photo, 40, 1},
      {"met at full scale at quality 50", &photo, sizeAt50, 1},
      {"not at full scale at quality 50, met at 1/2", &photo, 16, 2},
      {"met at 1/4", &photo, 4, 4},
      {"met at 1/8", &photo, 1, 8},
      {"never met", &blocks, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes& source = *c.source;
    const int startDenominator = 1;
    TBytes expected;
    int expectedQuality = 0, expectedDenominator = 0;
    for (int d = startDenominator; d <= 8 && expected.empty(); d *= 2)
      for (int q = 95; q >= (d == 1 ? 50 : 25); q -= 5) {
        TBytes encoded = Reference(source, q, d);
        if (KB(encoded) <= static_cast<std::uint64_t>(c.targetKB) || (d == 8 && q == 25)) {
          expected = std::move(encoded);
          expectedQuality = q;
          expectedDenominator = d;
          break;
        }
      }
    ASSERT_EQ(expectedDenominator, c.denominator) << "the fixture no longer fits this case";

    const std::string path = Source(source);
    auto engine = Engine(80, c.targetKB);
    EXPECT_TRUE(engine->Process(path, true)) << ::testing::PrintToString(engine->Messages());
    EXPECT_EQ(ReadFile(outDir / "photo.jpg"), expected);
    EXPECT_EQ(engine->JPEG().Quality(), expectedQuality);
    EXPECT_EQ(engine->ImageWidth(), (640 + c.denominator - 1) / c.denominator);
    EXPECT_EQ(engine->ImageHeight(), (480 + c.denominator - 1) / c.denominator);
    EXPECT_EQ(engine->CompressionQuality(), 80);  // the search leaves the settings alone
    fs::remove_all(outDir);
  }
}

// Process changes none of the settings, also when the search falls back to a smaller scale and
// names the result and its thumbnail itself; the job it runs is a value that gives the same
// result each time it runs.
TEST_F(CompressorTest, ProcessChangesNoSettingAndItsJobRunsAlikeTwice) {
  const std::string path = Source(photo);
  auto engine = Engine(80, 16);  // met at 1/2 only
  engine->SetApplyGraphics(true);
  engine->SetShrinkByMaxPx(0);
  engine->SetRotateAmount(ra90);
  engine->SetCreateThumbnail(true);
  const TImageJob before = engine->Job(true);
  ASSERT_TRUE(engine->Process(path, true)) << ::testing::PrintToString(engine->Messages());
  EXPECT_EQ(engine->ImageWidth(), 240);  // turned, at 1/2
  EXPECT_EQ(engine->OutputFilename(), (outDir / "photo.jpg").string());
  EXPECT_EQ(engine->ThumbnailFilename(), (outDir / "photo_thumbnail.jpg").string());
  EXPECT_EQ(engine->CompressionQuality(), 80);
  const TImageJob after = engine->Job(true);
  EXPECT_EQ(after.quality, before.quality);
  EXPECT_EQ(after.targetKB, before.targetKB);
  EXPECT_EQ(after.outputDir, before.outputDir);
  EXPECT_EQ(after.outputFilename, "");
  EXPECT_EQ(after.thumbnailFilename, "");

  ASSERT_TRUE(engine->Process(path, false));
  const TImageJob job = engine->Job(false);
  const TImageJobResult first = RunImageJob(job);
  const TImageJobResult second = RunImageJob(job);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.jpeg.memory, engine->MemoryStream());
  EXPECT_EQ(second.jpeg.memory, first.jpeg.memory);
  EXPECT_EQ(ReadFile(outDir / "photo.jpg"), first.jpeg.memory);
  EXPECT_EQ(second.log, first.log);
  EXPECT_EQ(std::tie(second.originalKB, second.compressedKB, second.width, second.height),
            std::tie(first.originalKB, first.compressedKB, first.width, first.height));
  EXPECT_EQ(second.jpeg.picture.Quality(), first.jpeg.picture.Quality());
}

// A source many times the target is no longer halved up front: it keeps its full size whenever
// a quality of at least 50 brings it within the target.
TEST_F(CompressorTest, ALargeSourceKeepsItsFullSizeWhenQuality50MeetsTheTarget) {
  // A small picture padded after its end marker to exactly 3,072,000 bytes (3000 KB).
  TBytes source = EncodeWithLibjpeg(MakePhoto(64, 48, 2), 90);
  source.resize(3'072'000, 0);
  const std::string path = Source(source);
  for (TEncoding encoding : {ecStandard, ecSmaller}) {
    SCOPED_TRACE(EncodingName(encoding));
    auto engine = Engine(80, 1000);
    engine->SetEncoding(encoding);
    EXPECT_TRUE(engine->Process(path, false));
    EXPECT_EQ(engine->OriginalFilesize(), 3000u);
    EXPECT_EQ(engine->ImageWidth(), 64);
    EXPECT_EQ(engine->JPEG().Quality(), 95);
  }
}

TEST_F(CompressorTest, ReplacingOriginals) {
  const struct {
    const char* name;
    int quality;
    bool smaller;
  } cases[] = {{"smaller result", 60, true}, {"result not smaller", 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Source(photo);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto engine = Engine(c.quality);
    engine->SetReplaceOriginal(true);
    EXPECT_EQ(engine->Process(path, true), c.smaller);
    EXPECT_EQ(Listing(outDir), Lines{});
    EXPECT_EQ(Listing(srcDir), Lines{"photo.jpg"});
    if (c.smaller) {
      EXPECT_EQ(ReadFile(path), Reference(photo, 60));
      EXPECT_EQ(engine->Messages().back(), "JPEG saved to: " + path);
      EXPECT_EQ(engine->OutputFilename(), "");
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(ReadFile(path), photo);
      EXPECT_EQ(engine->Messages(), Lines{"JPEG saved to (uncompressed): " + path});
    }
  }
}

TEST_F(CompressorTest, OutputFolderIsTheSourceFolder) {
  const std::string path = Source(photo);
  const auto before = fs::last_write_time(path);
  for (const std::string& folder : {srcDir.string(), (srcDir / "." / "").string()}) {
    SCOPED_TRACE(folder);
    auto engine = Engine(100);
    engine->SetOutputDir(folder);
    EXPECT_FALSE(engine->Process(path, true));
    EXPECT_EQ(ReadFile(path), photo);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(Listing(srcDir), Lines{"photo.jpg"});
  }
  auto engine = Engine(100);
  engine->SetOutputDir(srcDir.string());
  engine->Process(path, true);
  EXPECT_EQ(engine->Messages(), Lines{"JPEG saved to (uncompressed): " + path});
}

TEST_F(CompressorTest, MissingFileLogsItsPath) {
  auto engine = Engine(80);
  const std::string path = (srcDir / "gone.jpg").string();
  EXPECT_FALSE(engine->Process(path, true));
  EXPECT_EQ(engine->Messages(), Lines{path + " not found"});
  EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
  EXPECT_EQ(engine->OriginalFilesize(), 0u);
  EXPECT_EQ(Listing(outDir), Lines{});
}

// The second call for the same path works from the cached bytes: the disk is not read again and
// the first call's result does not feed the second.
TEST_F(CompressorTest, SecondCallForThePathUsesTheCachedSource) {
  const std::string path = Source(photo);
  TJPEGCompressor engine;
  engine.SetEncoding(ecStandard);
  engine.SetCompressionQuality(40);
  EXPECT_TRUE(engine.Process(path, false));
  EXPECT_EQ(engine.MemoryStream(), Reference(photo, 40));
  EXPECT_EQ(engine.Outcome(), TProcessOutcome::Compressed);

  WriteFile(path, TBytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
  engine.SetCompressionQuality(80);
  EXPECT_TRUE(engine.Process(path, false));
  EXPECT_EQ(engine.MemoryStream(), Reference(photo, 80));
  EXPECT_EQ(engine.MemoryStreamOrig(), photo);
  EXPECT_EQ(engine.Messages(), Lines{});
  EXPECT_EQ(Listing(dir.path()), Lines{"src"});  // memory mode writes nothing
}

// The window's preview makes a result per settings change, each with an engine of its own, all
// sharing one decode cache. A step served from that cache must give the very bytes a run writes
// with the same settings, whatever the source carries beside its pixels and whatever the
// graphics step does with it.
TBytes OnItsSide(const TBytes& jpeg) {
  TExifFields exif;
  exif.orientation = 6;
  return WithSegments(jpeg, {{0xE1, MakeExif(exif)}, {0xFE, {'h', 'i'}}});
}

TEST_F(CompressorTest, AStepFromADecodeCacheGivesTheBytesARunWrites) {
  const TBytes sideways = OnItsSide(EncodeWithLibjpeg(MakePhoto(300, 200, 5), 92));
  // Grey sources give grey results (one component) on every path.
  const auto grey = [](int width, int height, bool progressive) {
    return EncodeGrayWithLibjpeg(GreyPlane(MakePhoto(width, height, 9)), width, height,
                                 TEncodeOptions{.quality = 92, .progressive = progressive});
  };
  const TBytes greyBaseline = grey(328, 232, false);
  const struct {
    const char* name;
    TBytes source;
    bool keepMetadata;
    int targetKB;  // 0: quality 70
    // The graphics step, on when either is set.
    int shrinkToPx = 0;
    TRotateAmount rotate = raNone;
    TResampleMode resample = rmRecommended;
  } cases[] = {
      {"baseline", photo, false, 0},
      {"progressive", EncodeWithLibjpeg(MakePhoto(320, 240, 6), 92, true), false, 0},
      // Saved by libjpeg at the quality of the run: both keep its standard tables.
      {"saved at the same quality", EncodeWithLibjpeg(MakePhoto(320, 240, 8), 70), false, 0},
      {"on its side, metadata kept", sideways, true, 0},
      {"on its side, metadata dropped", sideways, false, 0},
      {"target search at full scale", photo, false, static_cast<int>(KB(photo) / 2)},
      {"shrunk", photo, false, 0, 200},
      {"turned on decode", sideways, true, 0, 0, ra90},
      {"shrunk and turned", photo, false, 0, 200, ra270, rmBest},
      {"stretched and turned", photo, false, 0, 200, ra180, rmNone},
      {"re-encoded unchanged", photo, false, 0, 4000},
      {"grey", greyBaseline, false, 0},
      {"grey progressive", grey(344, 216, true), false, 0},
      {"grey on its side, shrunk and turned", OnItsSide(greyBaseline), true, 0, 200, ra90},
      {"grey stretched", greyBaseline, false, 0, 200, raNone, rmNone},
      {"grey target search", greyBaseline, false, static_cast<int>(KB(greyBaseline) / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".jpg";
    const std::string path = Source(c.source, name);
    auto cache = std::make_shared<TDecodeCache>();
    auto setUp = [&](TJPEGCompressor& engine) {
      engine.SetKeepMetadata(c.keepMetadata);
      engine.SetEncoding(ecSmaller);  // the window's default; the run below must match it
      engine.SetApplyGraphics(c.shrinkToPx > 0 || c.rotate != raNone);
      engine.SetShrinkByMaxPx(c.shrinkToPx);
      engine.SetRotateAmount(c.rotate);
      engine.SetResampleMode(c.resample);
    };
    auto previewStep = [&](int quality, int targetKB) {
      auto engine = std::make_unique<TJPEGCompressor>();
      setUp(*engine);
      engine->SetCompressionQuality(quality);
      engine->SetTargetKB(targetKB);
      engine->SetDecodeCache(cache);
      EXPECT_TRUE(engine->Process(path, false));
      return engine;
    };
    previewStep(80, 0);
    ASSERT_FALSE(cache->Empty());
    const auto step = previewStep(70, c.targetKB);

    auto run = Engine(70, c.targetKB);
    setUp(*run);
    ASSERT_TRUE(run->Process(path, true));
    EXPECT_EQ(step->MemoryStream(), ReadFile(outDir / name));
    EXPECT_EQ(ComponentCount(step->MemoryStream()), std::string(c.name).starts_with("grey") ? 1 : 3);
    if (std::string(c.name) == "saved at the same quality")
      EXPECT_EQ(SegmentsOf(step->MemoryStream(), 0xDB), SegmentsOf(c.source, 0xDB));
    EXPECT_EQ(step->CompressedFilesize(), run->CompressedFilesize());
    EXPECT_EQ(step->JPEG().Quality(), run->JPEG().Quality());
    EXPECT_EQ(step->ImageWidth(), run->ImageWidth());
  }

  // A file rewritten under the same name is decoded anew.
  auto cache = std::make_shared<TDecodeCache>();
  const std::string path = Source(photo, "rewritten.jpg");
  TJPEGCompressor before;
  before.SetEncoding(ecStandard);
  before.SetCompressionQuality(60);
  before.SetDecodeCache(cache);
  ASSERT_TRUE(before.Process(path, false));
  const TBytes other = EncodeWithLibjpeg(MakePhoto(640, 480, 12), 75);
  WriteFile(path, other);
  TJPEGCompressor after;
  after.SetEncoding(ecStandard);
  after.SetCompressionQuality(60);
  after.SetDecodeCache(cache);
  ASSERT_TRUE(after.Process(path, false));
  EXPECT_EQ(after.MemoryStream(), Reference(other, 60));
}

// The cache keeps the graphics step's last result for the next step; a step with any other
// graphics setting must not be given it.
TEST_F(CompressorTest, AChangedGraphicsSettingIsNeverServedTheLastResult) {
  const std::string path = Source(OnItsSide(EncodeWithLibjpeg(MakePhoto(300, 200, 8), 92)));
  struct TGraphics {
    int maxPx = 150;
    TRotateAmount rotate = ra90;
    TResampleMode resample = rmRecommended;
    bool byHeight = false;
    bool byBoth = false;
    bool keepMetadata = true;
  };
  auto setUp = [](TJPEGCompressor& engine, const TGraphics& g) {
    engine.SetApplyGraphics(true);
    engine.SetShrinkByMaxPx(g.maxPx);
    engine.SetRotateAmount(g.rotate);
    engine.SetResampleMode(g.resample);
    engine.SetShrinkByHeight(g.byHeight);
    engine.SetShrinkByBoth(g.byBoth);
    engine.SetKeepMetadata(g.keepMetadata);
  };
  const TGraphics base;
  const struct {
    const char* name;
    std::function<void(TGraphics&)> change;
  } changes[] = {
      {"maximum", [](TGraphics& g) { g.maxPx = 120; }},
      {"turn", [](TGraphics& g) { g.rotate = ra270; }},
      {"no turn", [](TGraphics& g) { g.rotate = raNone; }},
      {"resampler", [](TGraphics& g) { g.resample = rmBest; }},
      {"by height", [](TGraphics& g) { g.byHeight = true; }},
      {"by the longer side", [](TGraphics& g) { g.byBoth = true; }},
      {"metadata", [](TGraphics& g) { g.keepMetadata = false; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    TGraphics changed = base;
    c.change(changed);
    auto cache = std::make_shared<TDecodeCache>();
    TJPEGCompressor first;
    setUp(first, base);
    first.SetCompressionQuality(70);
    first.SetDecodeCache(cache);
    ASSERT_TRUE(first.Process(path, false));
    TJPEGCompressor step;
    setUp(step, changed);
    step.SetCompressionQuality(70);
    step.SetDecodeCache(cache);
    ASSERT_TRUE(step.Process(path, false));
    TJPEGCompressor fresh;
    setUp(fresh, changed);
    fresh.SetCompressionQuality(70);
    ASSERT_TRUE(fresh.Process(path, false));
    EXPECT_NE(first.MemoryStream(), fresh.MemoryStream()) << "the change makes a difference";
    EXPECT_EQ(step.MemoryStream(), fresh.MemoryStream());
  }
}

TEST_F(CompressorTest, OutputDirAlwaysEndsInADelimiter) {
  const struct {
    std::string set, read;
  } cases[] = {{"/photos/web", "/photos/web/"}, {"/photos/web/", "/photos/web/"}, {"", "/"}};
  for (const auto& c : cases) {
    TJPEGCompressor engine;
    engine.SetOutputDir(c.set);
    EXPECT_EQ(engine.OutputDir(), c.read) << c.set;
  }
}

TEST_F(CompressorTest, FailedWriteSaysWhyAndNeverThatItSaved) {
  const std::string path = Source(photo);
  WriteFile(dir / "blocker", {1});
  auto engine = Engine(60);
  engine->SetOutputDir((dir / "blocker" / "web").string());
  engine->SetCreateThumbnail(true);
  EXPECT_FALSE(engine->Process(path, true));
  const std::string target = (dir / "blocker" / "web" / "photo.jpg").string();
  const Lines& lines = engine->Messages();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Error saving JPEG to " + target + ": Not a directory");
  EXPECT_EQ(lines[1].rfind("Processed photo.jpg in ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("Compressed file size (KB): ", 0), 0u);
  EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
  EXPECT_EQ(engine->ThumbnailFilename(), "");  // no thumbnail for a result that is not there
  EXPECT_EQ(Listing(srcDir), Lines{"photo.jpg"});
}

// A full disk and a read-only folder: the log says which file and why, never that it was saved,
// and nothing is left in the folder.
TEST_F(CompressorTest, FailedSaveOnAFullDiskOrReadOnlyFolderSaysWhy) {
  const std::string path = Source(photo);
  const struct {
    const char* name;
    bool readOnly;
    const char* reason;
  } cases[] = {{"full disk", false, "No space left on device"}, {"read-only folder", true, "Read-only file system"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / "mnt";
    TmpfsMount mount(folder, "size=64k");
    if (!mount.Mounted()) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and tmpfs\n";
      continue;
    }
    // Leave less room than the result needs (it is about 20 KB).
    WriteFile(folder / "filler", TBytes(56 * 1024, 0));
    if (c.readOnly) {
      fs::remove(folder / "filler");
      ASSERT_TRUE(mount.RemountReadOnly());
    }
    auto engine = Engine(60);
    engine->SetOutputDir(folder.string());
    engine->SetCreateThumbnail(true);
    EXPECT_FALSE(engine->Process(path, true));
    const std::string target = (folder / "photo.jpg").string();
    EXPECT_EQ(engine->Messages().at(0), "Error saving JPEG to " + target + ": " + c.reason);
    for (const std::string& line : engine->Messages()) EXPECT_EQ(line.find("saved to"), std::string::npos) << line;
    EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(folder / "photo_thumbnail.jpg"));
    EXPECT_EQ(Listing(folder), c.readOnly ? Lines{} : Lines{"filler"});
  }
}

// Damaged and unsupported files fail with the "Error processing" line in every mode, and nothing
// is written: not into the output folder and not over the original.
TEST_F(CompressorTest, BadSourcesFailAndAreNeverWritten) {
  const struct {
    const char* name;
    std::function<void(TJPEGCompressor&)> setUp;
    bool save;
  } modes[] = {
      {"quality 80", [](TJPEGCompressor& e) { e.SetCompressionQuality(80); }, true},
      {"quality 100", [](TJPEGCompressor& e) { e.SetCompressionQuality(100); }, true},
      {"compress off", [](TJPEGCompressor& e) { e.SetCompress(false); }, true},
      {"replace, target search",
       [](TJPEGCompressor& e) {
         e.SetReplaceOriginal(true);
         e.SetTargetKB(1);
       },
       true},
      {"replace, quality 100",
       [](TJPEGCompressor& e) {
         e.SetReplaceOriginal(true);
         e.SetCompressionQuality(100);
       },
       true},
      {"preview", [](TJPEGCompressor& e) { e.SetCompressionQuality(100); }, false},
  };
  for (const TBadJpeg& bad : BadJpegs()) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(bad.name + ", " + mode.name);
      const std::string path = Source(bad.bytes, "bad.jpg");
      auto engine = Engine(80);
      mode.setUp(*engine);
      EXPECT_FALSE(engine->Process(path, mode.save));
      ASSERT_EQ(engine->Messages().size(), 1u) << ::testing::PrintToString(engine->Messages());
      const std::string& line = engine->Messages()[0];
      EXPECT_EQ(line.rfind("Error processing bad.jpg: EJPEG ", 0), 0u) << line;
      EXPECT_NE(line.find(bad.message), std::string::npos) << line;
      EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
      EXPECT_EQ(ReadFile(path), bad.bytes);
      EXPECT_EQ(Listing(outDir), Lines{});
    }
  }
}

TEST_F(CompressorTest, ExtraneousBytesAloneStillCompress) {
  const TBytes source = WithExtraneousBytes(photo);
  const std::string path = Source(source);
  auto engine = Engine(60);
  EXPECT_TRUE(engine->Process(path, true)) << ::testing::PrintToString(engine->Messages());
  EXPECT_EQ(ReadFile(outDir / "photo.jpg"), Reference(photo, 60));
}

TEST_F(CompressorTest, PixelLimitReachesBothImages) {
  const std::string path = Source(photo);
  auto engine = Engine(60);
  engine->SetMaxPixels(640 * 480 - 1);
  EXPECT_EQ(engine->JPEG().MaxPixels(), 640u * 480 - 1);
  EXPECT_EQ(engine->JPEGOriginal().MaxPixels(), 640u * 480 - 1);
  EXPECT_FALSE(engine->Process(path, true));
  EXPECT_NE(engine->Messages().at(0).find("too large"), std::string::npos);
  engine->SetMaxPixels(640 * 480);
  EXPECT_TRUE(engine->Process(path, true));
}

// A photo cut short by an interrupted copy fails after the encoder has already written output:
// whatever the encoder holds by then is released once, and nothing reaches the output folder.
TEST_F(CompressorTest, ACutShortPhotoFailsAfterOutputHasStarted) {
  const TRGBImage picture = MakePhoto(1024, 768, 5);
  std::vector<std::uint8_t> gray(std::size_t{1024} * 768);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = picture.pixels[i * 3];
  const TBytes comment(6000, 'c');  // kept metadata larger than any first output buffer
  const struct {
    const char* name;
    TBytes bytes;
    bool keepMetadata;
  } photos[] = {
      {"baseline", EncodeWithLibjpeg(picture, 92), false},
      {"greyscale", EncodeGrayWithLibjpeg(gray, 1024, 768, TEncodeOptions{.quality = 92}), false},
      {"progressive, large comment kept", WithSegments(EncodeWithLibjpeg(picture, 92, true), {{0xFE, comment}}), true},
  };
  for (const auto& photo : photos) {
    for (int percent : {30, 60, 90}) {
      SCOPED_TRACE(std::string(photo.name) + ", cut at " + std::to_string(percent) + "%");
      const TBytes cut(photo.bytes.begin(), photo.bytes.begin() + static_cast<std::ptrdiff_t>(photo.bytes.size() * percent / 100));
      const std::string path = Source(cut, "cut.jpg");
      for (int target : {0, 20}) {
        auto engine = Engine(80, target);
        engine->SetKeepMetadata(photo.keepMetadata);
        EXPECT_FALSE(engine->Process(path, true));
        EXPECT_EQ(engine->Outcome(), TProcessOutcome::Failed);
        EXPECT_EQ(Listing(outDir), Lines{});
      }
    }
  }
}
