// How long a run spends deciding where its results go before the first file starts: the plan
// and the clash check over every file, names resolved on disk (in the window this runs on the
// batch's own thread, so the window stays responsive meanwhile).
//
//   bench_batch_plan [--files N] [--reps R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "uBatchRun.h"

namespace fs = std::filesystem;
using namespace vellumo;

int main(int argc, char** argv) {
  int files = 10000;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
  }
  // A deep tree of 100 files a folder, every name used in each folder: the worst case for the
  // check is many results, few of which clash.
  const fs::path root = fs::temp_directory_path() / ("vellumo_bench_plan_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<TBatchFile> batch;
  for (int i = 0; i < files; ++i) {
    const std::string sub = "trip" + std::to_string(i / 100) + "/day" + std::to_string(i / 1000);
    const fs::path path = root / "src" / sub / ("IMG_" + std::to_string(i % 100) + ".jpg");
    fs::create_directories(path.parent_path());
    std::ofstream(path) << 'x';
    TBatchFile f;
    f.source = path.string();
    f.relativeDir = RelativeSubFolder((root / "src").string(), f.source);
    batch.push_back(std::move(f));
  }
  TBatchSettings settings;
  settings.outputDir = (root / "src" / "Compressed").string();
  settings.createThumbnails = true;

  double best = 1e30;
  std::size_t refused = 0;
  for (int r = 0; r < reps; ++r) {
    std::vector<TBatchFile> copy = batch;
    const auto start = std::chrono::steady_clock::now();
    RefuseClashingOutputs(copy, settings);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
    refused = static_cast<std::size_t>(std::count_if(copy.begin(), copy.end(), [](const TBatchFile& f) {
      return f.setupFailure.has_value();
    }));
  }
  std::printf("plan and clash check: %d files, best of %d: %.1f ms (%.2f us a file), %zu refused\n", files,
              reps, best, best * 1000.0 / files, refused);
  fs::remove_all(root);
  return 0;
}
