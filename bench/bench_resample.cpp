// Times the raster layer on a large photo: shrinking to 2560 wide with each resample mode and the
// exact turns, then the whole graphics step through the engine (decode, shrink, encode at 90).
// Prints source megapixels per second (wall time), best of a few repetitions.
//
//   bench_resample [PHOTO.jpg] [--reps N] [--width PX]
//
// Without a photo it uses a synthetic 6000 x 4000 picture (gradients with noise).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"
#include "uRaster.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vellumo;

namespace {

TRGBImage SyntheticPhoto(int width, int height) {
  TRGBImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(42);
  std::uint8_t* p = img.pixels.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, p += 3) {
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      const int noise = static_cast<int>(rng() % 24) - 12;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(200 * fx + 30 * std::sin(fy * 17)) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(180 * fy + 40 * std::cos(fx * 11)) + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(120 + 100 * std::sin((fx + fy) * 6)) + noise, 0, 255));
    }
  }
  return img;
}

// Best wall time of reps runs, in seconds.
double BestOf(int reps, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

void Report(const char* what, double megapixels, double seconds) {
  std::printf("%-34s %8.1f ms %9.1f MP/s\n", what, seconds * 1000.0, megapixels / seconds);
}

volatile std::size_t gSink;  // keeps results from being optimised away

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  int reps = 5;
  int maxWidth = 2560;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--width") && i + 1 < argc) {
      maxWidth = std::max(1, std::atoi(argv[++i]));
    } else {
      photo = argv[i];
    }
  }

  TBytes encoded;
  TRGBImage src;
  try {
    if (photo.empty()) {
      src = SyntheticPhoto(6000, 4000);
      TJPEGImage enc;
      enc.SetQuality(90);
      enc.Assign(src);
      encoded = enc.Save();
    } else {
      encoded = ReadFileBytes(PathFromUtf8(photo));
      TJPEGImage dec;
      dec.LoadFromBytes(encoded);
      src = dec.Pixels();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot prepare the photo: %s\n", e.what());
    return 1;
  }

  const double mp = static_cast<double>(src.width) * src.height / 1e6;
  const int w = std::min(maxWidth, src.width);
  const int h = std::max(1, static_cast<int>(std::nearbyint(src.height * (static_cast<double>(w) / src.width))));
  std::printf("source %d x %d (%.1f MP, %zu KB), target %d x %d, best of %d\n", src.width, src.height, mp,
              encoded.size() / 1024, w, h, reps);

  std::printf("\nraster layer (source MP / time)\n");
  Report("shrink rmNone (point stretch)", mp, BestOf(reps, [&] { gSink = StretchPoint(src, w, h).pixels.size(); }));
  Report("shrink rmFastest (nearest)", mp,
         BestOf(reps, [&] { gSink = Resample(src, w, h, TResampler::Nearest).pixels.size(); }));
  Report("shrink rmRecommended (bilinear)", mp,
         BestOf(reps, [&] { gSink = Resample(src, w, h, TResampler::Bilinear).pixels.size(); }));
  Report("shrink rmBest (Catmull-Rom)", mp,
         BestOf(reps, [&] { gSink = Resample(src, w, h, TResampler::Bicubic).pixels.size(); }));
  // Every operation returns a new picture; a fresh buffer of the source's size is what the
  // turns cannot go below (page faults dominate it on some machines).
  Report("baseline: fresh source-sized buffer", mp, BestOf(reps, [&] {
    TRGBImage fresh;
    fresh.pixels.resize(src.pixels.size());
    gSink = fresh.pixels[fresh.pixels.size() / 2];
  }));
  Report("rotate ra90", mp, BestOf(reps, [&] { gSink = Rotate(src, ra90).pixels.size(); }));
  Report("rotate ra180", mp, BestOf(reps, [&] { gSink = Rotate(src, ra180).pixels.size(); }));
  Report("rotate ra270", mp, BestOf(reps, [&] { gSink = Rotate(src, ra270).pixels.size(); }));

  // The whole graphics step as a run does it: decode at full size, shrink, encode at 90 (no
  // quality step, result kept in memory).
  const fs::path dir = fs::temp_directory_path() / ("vellumo-bench-resample-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path file = dir / "photo.jpg";
  WriteFileAtomic(file, encoded);
  std::printf("\ngraphics step through the engine (decode + alter + encode q90)\n");
  struct Mode {
    const char* name;
    TResampleMode mode;
    TRotateAmount rotate;
  };
  const Mode modes[] = {
      {"step rmNone", rmNone, raNone},
      {"step rmFastest", rmFastest, raNone},
      {"step rmRecommended", rmRecommended, raNone},
      {"step rmBest", rmBest, raNone},
      {"step rmRecommended + ra90", rmRecommended, ra90},
  };
  for (const Mode& m : modes) {
    TJPEGCompressor engine;
    engine.SetCompress(false);
    engine.SetApplyGraphics(true);
    engine.SetShrinkByMaxPx(w);
    engine.SetResampleMode(m.mode);
    engine.SetRotateAmount(m.rotate);
    engine.Process(PathToUtf8(file), false);  // reads the file once; later calls use its cache
    const double t = BestOf(std::max(1, reps / 2), [&] { engine.Process(PathToUtf8(file), false); });
    if (engine.ImageWidth() == 0) std::printf("(%s failed)\n", m.name);
    Report(m.name, mp, t);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
