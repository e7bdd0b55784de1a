// Times what the window's compressed preview asks of its engine on a large photo: the first
// render (the file is read once), a render after each change of the target size (the source
// comes from the engine's memory), showing the result again when nothing changed, and the
// best-fit decode that puts a result into an 864 x 692 image control. Then a step of the
// quality as the window computes it, a fresh engine per step, without and with a decode cache
// shared between the steps' engines, and their ratio; also with "Alter Graphics" shrinking to
// 2560 px wide and with a quarter turn. Prints milliseconds.
//
//   bench_preview [WIDTH HEIGHT] [--reps N]      (default 6000 x 4000, 5 repetitions)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchPhoto.h"
#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellumo::TBytes;
using vellumo::TJPEGCompressor;
using vellumo::TJPEGImage;
using vellumo::TRGBImage;
using vellumo::bench::MakePhoto;

namespace {

constexpr int kViewWidth = 864;
constexpr int kViewHeight = 692;
constexpr int kBestFitSlack = 75;

double Ms(Clock::time_point AFrom) {
  return std::chrono::duration<double, std::milli>(Clock::now() - AFrom).count();
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

// What the window does to show a result: back to 1/1 through 1/2 (dropping held pixels), the
// largest scale within the slack of the control, then the decode.
void ShowBestFit(TJPEGImage& AImage) {
  AImage.SetScale(1);
  AImage.SetScale(0);
  for (int i = 0; i <= 3 && (AImage.Width() > kViewWidth + kBestFitSlack ||
                             AImage.Height() > kViewHeight + kBestFitSlack);
       ++i) {
    AImage.SetScale(i);
  }
  AImage.Pixels();
}

}  // namespace

int main(int argc, char** argv) {
  int width = 6000, height = 4000, reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc) {
      width = std::atoi(argv[i]);
      height = std::atoi(argv[++i]);
    }
  }

  const fs::path path = fs::temp_directory_path() / ("bench_preview_" + std::to_string(width) + "x" +
                                                     std::to_string(height) + ".jpg");
  {
    TJPEGImage source;
    source.Assign(MakePhoto(width, height));
    source.SetQuality(92);
    vellumo::WriteFileAtomic(path, source.Save());
  }
  const auto sourceKB = vellumo::BytesToKB(fs::file_size(path));
  std::printf("photo: %d x %d (%.1f MP), %llu KB\n", width, height, width * height / 1e6,
              static_cast<unsigned long long>(sourceKB));

  TJPEGCompressor engine;
  engine.SetCompress(true);
  engine.SetCompressionQuality(80);

  auto start = Clock::now();
  engine.Process(path.string(), false);
  std::printf("first render, quality 80 (reads the file):     %8.1f ms  -> %llu KB\n", Ms(start),
              static_cast<unsigned long long>(engine.CompressedFilesize()));

  // Target changes as a user makes them: each one a new search from the source in memory.
  const int targets[] = {static_cast<int>(sourceKB / 3), static_cast<int>(sourceKB / 5),
                         static_cast<int>(sourceKB / 8), static_cast<int>(sourceKB / 20)};
  for (int target : targets) {
    std::vector<double> times;
    int quality = 0, resultWidth = 0;
    std::uint64_t kb = 0;
    for (int r = 0; r < reps; ++r) {
      engine.SetTargetKB(target);
      start = Clock::now();
      engine.Process(path.string(), false);
      times.push_back(Ms(start));
      quality = engine.JPEG().Quality();
      kb = engine.CompressedFilesize();
      resultWidth = engine.ImageWidth();
      // A different target in between, so every timed call is a change.
      engine.SetTargetKB(target + 1);
      engine.Process(path.string(), false);
    }
    std::printf("target change to %6d KB:                      %8.1f ms  -> %llu KB, q%d, %d px wide\n",
                target, Median(times), static_cast<unsigned long long>(kb), quality, resultWidth);
  }

  // Nothing changed: the result in memory is shown again.
  std::vector<double> again, display;
  for (int r = 0; r < reps; ++r) {
    start = Clock::now();
    engine.JPEG().LoadFromBytes(engine.MemoryStream());
    again.push_back(Ms(start));
    start = Clock::now();
    ShowBestFit(engine.JPEG());
    display.push_back(Ms(start));
  }
  std::printf("unchanged settings, result from memory:        %8.3f ms\n", Median(again));
  std::printf("best-fit decode into an %dx%d control:      %8.1f ms  (%d x %d)\n", kViewWidth,
              kViewHeight, Median(display), engine.JPEG().Width(), engine.JPEG().Height());

  // Quality steps as the window's preview makes them: each with an engine of its own.
  struct TGraphics {
    const char* name;
    int shrinkToPx;
    vellumo::TRotateAmount rotate;
  };
  TGraphics graphics{"", 0, vellumo::raNone};
  auto step = [&](int AQuality, const std::shared_ptr<vellumo::TDecodeCache>& ACache) {
    TJPEGCompressor fresh;
    fresh.SetCompress(true);
    fresh.SetCompressionQuality(AQuality);
    fresh.SetApplyGraphics(graphics.shrinkToPx > 0 || graphics.rotate != vellumo::raNone);
    fresh.SetShrinkByMaxPx(graphics.shrinkToPx);
    fresh.SetRotateAmount(graphics.rotate);
    if (ACache) fresh.SetDecodeCache(ACache);
    const auto from = Clock::now();
    fresh.Process(path.string(), false);
    return Ms(from);
  };
  for (const TGraphics& g : {TGraphics{"", 0, vellumo::raNone}, TGraphics{", shrunk to 2560", 2560, vellumo::raNone},
                             TGraphics{", quarter turn", 0, vellumo::ra90}}) {
    graphics = g;
    auto cache = std::make_shared<vellumo::TDecodeCache>();
    step(80, cache);  // the first step decodes the source into the cache
    std::vector<double> plain, cached;
    for (int r = 0; r < reps; ++r) {
      plain.push_back(step(79 - r, nullptr));
      cached.push_back(step(79 - r, cache));
    }
    std::printf("quality step%s: fresh engine %8.1f ms, with a shared decode cache %8.1f ms (%.2fx)\n", g.name,
                Median(plain), Median(cached), Median(cached) / Median(plain));
  }

  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
