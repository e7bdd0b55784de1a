// libFuzzer target: arbitrary bytes through the JPEG decode and through Process in memory, the
// way the preview runs it: a fixed quality with the graphics step, and a target-size search.
// Any crash, sanitizer report or failure that is not a refused picture is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "uFileUtil.h"  // PathToUtf8
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"

using namespace vellumo;

namespace {

// Inputs may declare any size; bigger pictures only make runs slow, not different.
constexpr std::uint64_t kMaxPixels = 1u << 20;

const std::filesystem::path& InputPath() {
  static const std::filesystem::path path = [] {
    const char* base = std::getenv("TMPDIR");
    return std::filesystem::path(base && *base ? base : "/tmp") /
           ("vellumo-fuzz-" + std::to_string(::getpid()) + ".jpg");
  }();
  return path;
}

// Refusing a damaged picture is the expected outcome; anything else that failed is a bug.
void CheckMessages(const TJPEGCompressor& engine) {
  for (const std::string& line : engine.Messages()) {
    if (line.rfind("Error processing ", 0) != 0) continue;
    if (line.find(": EJPEG ") == std::string::npos) {
      std::fprintf(stderr, "unexpected failure: %s\n", line.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TBytes bytes(data, data + size);

  // The decode alone, at a scale the input picks.
  try {
    TJPEGImage image;
    image.SetMaxPixels(kMaxPixels);
    image.LoadFromBytes(bytes);
    image.SetScale(static_cast<int>(size % 4));
    const TRGBImage& pixels = image.Pixels();
    if (pixels.width != image.Width() || pixels.height != image.Height()) std::abort();
  } catch (const EJPEG&) {
  }

  // Process reads its source from a file. A plain write: nothing here needs to survive a crash.
  const std::string path = PathToUtf8(InputPath());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }

  TJPEGCompressor fixed;
  fixed.SetMaxPixels(kMaxPixels);
  fixed.SetCompressionQuality(50);
  fixed.SetApplyGraphics(true);
  fixed.SetShrinkByMaxPx(48);
  fixed.SetShrinkByHeight((size & 1) != 0);
  fixed.SetResampleMode(static_cast<TResampleMode>(size % 4));
  fixed.SetRotateAmount(static_cast<TRotateAmount>((size / 4) % 4));
  fixed.Process(path, false);
  CheckMessages(fixed);

  TJPEGCompressor target;
  target.SetMaxPixels(kMaxPixels);
  target.SetTargetKB(1);
  target.Process(path, false);
  CheckMessages(target);
  return 0;
}
