// libFuzzer target: arbitrary bytes through the JPEG decode and through Process on every path a
// user runs: written to disk at a fixed quality (the band-by-band re-encode), over a copy of the
// original, with the graphics step, a target size and thumbnails, copied unchanged (no
// compression), with and without the kept metadata, and in memory for the preview with two
// engines sharing one decode cache; and as WebP and AVIF beside the JPEG (each format's encode,
// target search and thumbnail), with the preview's decode of their result through its library. The input's size picks the settings, so a mutation that
// changes it reaches another path and a finding replays exactly.
//
// Any crash, sanitizer report or failure that is not a refused picture is a finding, and so is
// a run that leaves something behind it should not: a file written for a refused picture, a
// changed original, a result or thumbnail that does not decode, a temporary file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "uFileUtil.h"
#include "uBatchRun.h"  // ReadJpegHeaderFacts
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"
#include "uImageFormat.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

// Inputs may declare any size; bigger pictures only make runs slow, not different.
constexpr std::uint64_t kMaxPixels = 1u << 20;
// AVIF encodes cost far more a pixel; a quarter megapixel reaches every path as well.
constexpr std::uint64_t kMaxFormatPixels = 1u << 18;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

// A folder of this process's own: the input, the results, the copy an engine replaces.
// VELLUMO_FUZZ_WORK (scripts/fuzz.sh points it at a RAM disk) or TMPDIR.
const fs::path& WorkFolder() {
  static const fs::path path = [] {
    const char* base = std::getenv("VELLUMO_FUZZ_WORK");
    if (!base || !*base) base = std::getenv("TMPDIR");
    return fs::path(base && *base ? base : "/tmp") / ("vellumo-fuzz-" + std::to_string(::getpid()));
  }();
  return path;
}

void FreshFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) Finding("cannot make " + folder.string() + ": " + ec.message());
}

// A plain write: nothing here needs to survive a crash.
void WritePlain(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) Finding("cannot write " + path.string());
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

// Refusing a damaged picture is the expected outcome; anything else that failed is a bug (the
// work folder is writable, so no save may fail).
void CheckMessages(const TJPEGCompressor& engine) {
  for (const std::string& line : engine.Messages()) {
    if (line.rfind("Error saving JPEG to ", 0) == 0) Finding("a save failed: " + line);
    if (line.rfind("Error processing ", 0) != 0) continue;
    if (line.find(": EJPEG ") == std::string::npos) Finding("unexpected failure: " + line);
  }
}

void CheckDecodes(const fs::path& path, const char* what) {
  try {
    TJPEGImage image;
    image.SetMaxPixels(kMaxPixels);
    image.LoadFromFile(path);
    image.Pixels();
  } catch (const std::exception& e) {
    Finding(std::string(what) + " " + path.string() + " does not decode: " + e.what());
  }
}

// A copy of the source: its very bytes, with the end marker added when only that was missing.
bool IsCopyOf(const TBytes& copy, const TBytes& source) {
  if (copy == source) return true;
  return copy.size() == source.size() + 2 && std::equal(source.begin(), source.end(), copy.begin()) &&
         copy[source.size()] == 0xFF && copy[source.size() + 1] == 0xD9;
}

// What a saving run left in `folder` (where its results go) against its outcome. `original` is
// the source the run may replace, inside `folder`, or empty.
void CheckSavingRun(const TJPEGCompressor& engine, const TBytes& input, const fs::path& folder,
                    const fs::path& original = {}) {
  CheckMessages(engine);
  std::set<std::string> left = Listing(folder);
  for (const std::string& name : left)
    if (IsAtomicTempName(name)) Finding("temporary file left: " + name);

  std::set<std::string> expected;
  if (!original.empty()) {
    expected.insert(original.filename().string());
    const TBytes now = ReadFileBytes(original);
    if (engine.Outcome() == TProcessOutcome::Compressed) {
      if (now.size() >= input.size()) Finding("the original was replaced by a result that is not smaller");
      CheckDecodes(original, "the result over the original");
    } else if (now != input) {
      Finding("the original changed although the run did not replace it");
    }
  }
  switch (engine.Outcome()) {
    case TProcessOutcome::Compressed:
      if (original.empty()) {
        expected.insert(PathFromUtf8(engine.OutputFilename()).filename().string());
        CheckDecodes(PathFromUtf8(engine.OutputFilename()), "the result");
      }
      break;
    case TProcessOutcome::KeptOriginal:
      if (original.empty()) {
        const fs::path copy = PathFromUtf8(engine.OutputFilename().empty()
                                               ? engine.OutputDir() + PathFromUtf8(engine.SourceFilename()).filename().string()
                                               : engine.OutputFilename());
        expected.insert(copy.filename().string());
        if (!IsCopyOf(ReadFileBytes(copy), input)) Finding("the kept original's copy differs from the source");
      }
      break;
    case TProcessOutcome::Failed:
    case TProcessOutcome::None:
      break;
  }
  // A thumbnail only beside a result that was written.
  if (engine.Outcome() != TProcessOutcome::Failed && engine.CreateThumbnail()) {
    const fs::path thumbnail = PathFromUtf8(engine.ThumbnailFilename());
    if (thumbnail.parent_path() == folder && fs::exists(thumbnail)) {
      expected.insert(thumbnail.filename().string());
      CheckDecodes(thumbnail, "the thumbnail");
    }
  }
  if (left != expected) {
    std::string names;
    for (const std::string& n : left) names += " " + n;
    Finding("the run left other files than its results:" + names);
  }
}

// What a run with formats beside JPEG left: each format written decodes through its own library
// to the size the engine reports, with its thumbnail; a format not written left no file; a
// refused source left nothing at all. The format files are then removed, so the JPEG part can be
// checked as a JPEG-only run.
void CheckFormatsRun(const TJPEGCompressor& engine, const TBytes& input, const fs::path& folder) {
  for (const std::string& line : engine.Messages()) {
    if (line.rfind("Error saving ", 0) == 0) Finding("a save failed: " + line);
    // A picture too long for WebP is refused by WebP alone.
    if (line.rfind("Error making ", 0) == 0 && line.find("holds at most") == std::string::npos)
      Finding("an encode failed: " + line);
  }
  for (const TFormatResult& r : engine.FormatResults()) {
    const fs::path image = PathFromUtf8(r.path);
    if (r.outcome != TFormatOutcome::Written) {
      if (fs::exists(image)) Finding(std::string(FormatName(r.format)) + " written although " + FormatOutcomeName(r.outcome));
      continue;
    }
    try {
      const TDecodedPicture back = DecodeImage(r.format, ReadFileBytes(image), kMaxPixels);
      if (back.pixels.width != r.width || back.pixels.height != r.height) Finding("a format's size differs from its result's");
      if (!r.thumbnail.empty()) {
        DecodeImage(r.format, ReadFileBytes(PathFromUtf8(r.thumbnail)), kMaxPixels);
        fs::remove(PathFromUtf8(r.thumbnail));
      }
    } catch (const std::exception& e) {
      Finding(std::string(FormatName(r.format)) + " result does not decode: " + e.what());
    }
    if (r.sizeKB >= BytesToKB(input.size())) Finding("a format written that is not smaller than its source");
    fs::remove(image);
  }
  if (engine.Formats().Has(TImageFormat::Jpeg)) {
    CheckSavingRun(engine, input, folder);
  } else {
    CheckMessages(engine);
    for (const std::string& name : Listing(folder)) Finding("left beside the formats: " + name);
  }
}

TJPEGCompressor& Limited(TJPEGCompressor& engine) {
  engine.SetMaxPixels(kMaxPixels);
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TBytes input(data, data + size);
  const bool keepMetadata = (size >> 2) & 1;
  const bool thumbnails = (size >> 3) & 1;

  // The decode alone, at a scale the input picks.
  try {
    TJPEGImage image;
    image.SetMaxPixels(kMaxPixels);
    image.LoadFromBytes(input);
    image.SetScale(static_cast<int>(size % 4));
    const TRGBImage& pixels = image.Pixels();
    if (pixels.width != image.Width() || pixels.height != image.Height()) Finding("decoded size differs from header");
  } catch (const EJPEG&) {
  }

  const fs::path work = WorkFolder();
  const fs::path in = work / "in", out = work / "out", replaced = work / "replaced";
  FreshFolder(in);
  FreshFolder(out);
  const fs::path source = in / "photo.jpg";
  WritePlain(source, data, size);
  const std::string path = PathToUtf8(source);
  // The batch reads every file's header to plan its memory before any engine runs.
  const TJpegHeaderFacts facts = ReadJpegHeaderFacts(path);
  if (facts.orientation < 1 || facts.orientation > 8) std::abort();

  // The command line's default: a fixed quality written to disk, re-encoded band by band unless
  // the picture must be turned upright.
  {
    TJPEGCompressor engine;
    Limited(engine).SetOutputDir(PathToUtf8(out));
    engine.SetCompressionQuality(50);
    engine.SetKeepMetadata(keepMetadata);
    engine.SetCreateThumbnail(thumbnails);
    engine.Process(path, true);
    CheckSavingRun(engine, input, out);
  }
  FreshFolder(out);

  switch (size % 4) {
    case 0: {
      // Replacing originals, on a copy of the input; the thumbnail goes beside it.
      FreshFolder(replaced);
      const fs::path original = replaced / "photo.jpg";
      WritePlain(original, data, size);
      TJPEGCompressor engine;
      Limited(engine).SetReplaceOriginal(true);
      if ((size >> 4) & 1) engine.SetTargetKB(4); else engine.SetCompressionQuality(40);
      engine.SetKeepMetadata(keepMetadata);
      engine.SetCreateThumbnail(thumbnails);
      engine.Process(PathToUtf8(original), true);
      CheckSavingRun(engine, input, replaced, original);
      break;
    }
    case 1: {
      // The graphics step with a target size and a thumbnail, as a run from the window does it.
      TJPEGCompressor engine;
      Limited(engine).SetOutputDir(PathToUtf8(out));
      engine.SetApplyGraphics(true);
      engine.SetShrinkByMaxPx(96 + static_cast<int>(size % 160));
      engine.SetShrinkByHeight((size >> 4) & 1);
      engine.SetResampleMode(static_cast<TResampleMode>((size >> 5) % 4));
      engine.SetRotateAmount(static_cast<TRotateAmount>((size >> 7) % 4));
      engine.SetTargetKB(3);
      engine.SetKeepMetadata(keepMetadata);
      engine.SetCreateThumbnail(true);
      engine.Process(path, true);
      CheckSavingRun(engine, input, out);
      break;
    }
    case 2: {
      // The preview: one engine per change of a setting, all sharing one decode cache, then a
      // saving engine from the same cache.
      auto cache = std::make_shared<TDecodeCache>();
      for (int quality : {60, 30}) {
        TJPEGCompressor preview;
        Limited(preview).SetDecodeCache(cache);
        preview.SetCompressionQuality(quality);
        preview.SetApplyGraphics(true);
        preview.SetShrinkByMaxPx(200);
        preview.SetRotateAmount(static_cast<TRotateAmount>((size >> 4) % 4));
        preview.SetResampleMode(static_cast<TResampleMode>((size >> 6) % 4));
        preview.SetKeepMetadata(keepMetadata);
        preview.Process(path, false);
        CheckMessages(preview);
      }
      TJPEGCompressor engine;
      Limited(engine).SetDecodeCache(cache);
      engine.SetOutputDir(PathToUtf8(out));
      engine.SetCompressionQuality(70);
      engine.SetKeepMetadata(!keepMetadata);
      engine.SetCreateThumbnail(thumbnails);
      engine.Process(path, true);
      CheckSavingRun(engine, input, out);
      break;
    }
    case 3: {
      // No compression: the source's own bytes are copied (the command line's --no-compress).
      TJPEGCompressor copy;
      Limited(copy).SetOutputDir(PathToUtf8(out));
      copy.SetCompress(false);
      copy.SetCreateThumbnail(thumbnails);
      copy.Process(path, true);
      CheckSavingRun(copy, input, out);
      // The preview's target-size search, in memory.
      TJPEGCompressor target;
      Limited(target).SetTargetKB(1);
      target.SetKeepMetadata(keepMetadata);
      target.Process(path, false);
      CheckMessages(target);
      break;
    }
  }

  // WebP and AVIF beside JPEG (or alone), at a fixed quality or towards a target, with the
  // graphics step and thumbnails as the input picks; then the preview of the first format,
  // decoded back through its own library.
  {
    FreshFolder(out);
    static const TFormatSet kModes[] = {TFormatSet().With(TImageFormat::WebP), TFormatSet().With(TImageFormat::Avif),
                                        TFormatSet::Jpeg().With(TImageFormat::WebP).With(TImageFormat::Avif)};
    const TFormatSet formats = kModes[(size >> 4) % 3];
    TJPEGCompressor engine;
    engine.SetMaxPixels(kMaxFormatPixels);
    engine.SetOutputDir(PathToUtf8(out));
    engine.SetFormats(formats);
    if ((size >> 6) & 1) engine.SetTargetKB(2); else engine.SetCompressionQuality(60);
    if ((size >> 7) & 1) {
      engine.SetApplyGraphics(true);
      engine.SetShrinkByMaxPx(120);
      engine.SetRotateAmount(static_cast<TRotateAmount>((size >> 8) % 4));
    }
    engine.SetKeepMetadata(keepMetadata);
    engine.SetCreateThumbnail(thumbnails);
    engine.Process(path, true);
    CheckFormatsRun(engine, input, out);

    TJPEGCompressor preview;
    preview.SetMaxPixels(kMaxFormatPixels);
    preview.SetFormats(TFormatSet().With(formats.First()));
    preview.SetCompressionQuality(50);
    preview.Process(path, false);
    CheckMessages(preview);
    for (const TFormatResult& r : preview.FormatResults()) {
      if (r.outcome != TFormatOutcome::InMemory) continue;
      try {
        DecodeImage(r.format, r.bytes, kMaxPixels);
      } catch (const std::exception& e) {
        Finding(std::string("the preview's ") + FormatName(r.format) + " does not decode: " + e.what());
      }
    }
  }
  return 0;
}
