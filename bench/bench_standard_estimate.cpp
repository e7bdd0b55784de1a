// How close the smaller encoder's estimate of the standard file comes to the standard file, and
// how often the standard encode is then made beside the smaller one.
//
//   bench_standard_estimate [-q 30,50,70,80,90,95] [-j JOBS] PHOTO_OR_DIR...
//
// Each photo is decoded once and encoded at each quality as a baseline and as a progressive
// result: the smaller encode (whose hook makes the estimate) and the standard one. Printed per
// photo and quality: estimate / standard bytes, smaller / standard, and whether the standard
// encode would be made (MightNotBeSmaller); then, per layout and quality, the smallest, mean and
// largest estimate / standard and how many encodes would check. No metadata is written, so the
// sizes are those of the pictures alone. A grey source's smaller encode is grey, as the engine writes it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uJPEGImage.h"
#include "uJpegEncode.h"
#include "uLibjpegPrivate.h"

namespace fs = std::filesystem;
using namespace vellumo;

namespace {

struct TResult {
  std::size_t standard = 0, smaller = 0;
  double estimate = 0;
  bool checks = false;
};

TResult Measure(const TRGBImage& image, int quality, bool progressive, bool grey) {
  TResult r;
  {
    CompressSession s;
    if (!EncodeRaw(s, image, quality, progressive, nullptr, 0, nullptr)) throw EJPEG(s.err.message);
    r.standard = s.dest.bytes.size();
  }
  SmallerHook hook;
  CompressSession s;
  if (!EncodeRaw(s, image, quality, progressive, nullptr, 0, &hook, false, grey)) throw EJPEG(s.err.message);
  r.smaller = s.dest.bytes.size();
  const std::vector<MarkerOut> none;
  r.estimate = StandardBytesEstimate(hook, none);
  const std::uint64_t pixels = std::uint64_t(image.width) * std::uint64_t(image.height);
  r.checks = MightNotBeSmaller(r.smaller, hook, none, progressive, pixels);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> qualities{30, 50, 70, 80, 90, 95};
  unsigned jobs = 4;
  std::vector<fs::path> photos;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-q") == 0 && i + 1 < argc) {
      qualities.clear();
      for (char* p = argv[++i]; *p;) {
        qualities.push_back(static_cast<int>(std::strtol(p, &p, 10)));
        if (*p == ',') ++p;
      }
    } else if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::directory_iterator(argv[i]))
        if (e.path().extension() == ".jpg" || e.path().extension() == ".jpeg") photos.push_back(e.path());
    } else {
      photos.emplace_back(argv[i]);
    }
  }
  std::sort(photos.begin(), photos.end());
  if (photos.empty() || !LibjpegPrivateUsable()) {
    std::fprintf(stderr, "usage: bench_standard_estimate [-q Q,Q..] [-j JOBS] PHOTO_OR_DIR... (needs the smaller "
                         "encoder's hook)\n");
    return 2;
  }

  // (layout, quality) -> results; one photo per job at a time.
  std::map<std::pair<bool, int>, std::vector<TResult>> all;
  std::mutex lock;
  std::size_t next = 0;
  const auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> g(lock);
        if (next >= photos.size()) return;
        i = next++;
      }
      TJPEGImage source;
      source.LoadFromFile(photos[i]);
      const TRGBImage& pixels = source.Pixels();
      // A grey source's smaller encode is grey, its standard one colour.
      const bool grey = source.PixelsGrey();
      for (const bool progressive : {false, true})
        for (const int q : qualities) {
          const TResult r = Measure(pixels, q, progressive, grey);
          std::lock_guard<std::mutex> g(lock);
          std::printf("%-28s %-11s q%-3d estimate/standard %.4f  smaller/standard %.4f  %s\n",
                      photos[i].filename().string().c_str(), progressive ? "progressive" : "baseline", q,
                      r.estimate / static_cast<double>(r.standard),
                      static_cast<double>(r.smaller) / static_cast<double>(r.standard),
                      r.checks ? "checked" : "trusted");
          std::fflush(stdout);
          all[{progressive, q}].push_back(r);
        }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::min<std::size_t>(jobs, photos.size()); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();

  std::printf("\n%-11s %-4s %8s %8s %8s %8s   %s\n", "layout", "q", "min", "geomean", "max", "worst|e|", "checked");
  int checked = 0, total = 0, larger = 0;
  for (const auto& [key, results] : all) {
    double lo = 1e9, hi = 0, logSum = 0;
    int n = 0;
    for (const TResult& r : results) {
      const double e = r.estimate / static_cast<double>(r.standard);
      lo = std::min(lo, e);
      hi = std::max(hi, e);
      logSum += std::log(e);
      n += r.checks;
      larger += !r.checks && r.smaller > r.standard;
    }
    checked += n;
    total += static_cast<int>(results.size());
    std::printf("%-11s q%-3d %8.4f %8.4f %8.4f %7.2f%%   %d of %zu\n", key.first ? "progressive" : "baseline",
                key.second, lo, std::exp(logSum / static_cast<double>(results.size())), hi,
                100 * std::max(1 - lo, hi - 1), n, results.size());
  }
  std::printf("\nstandard encode made for %d of %d smaller encodes; trusted yet larger than standard: %d\n", checked,
              total, larger);
  return larger == 0 ? 0 : 1;
}
