// Bytes at equal look: the "smaller" encoder against the standard one, over a folder of JPEGs.
//
// For each photo the source is decoded once (the reference); the standard encode is made at
// qualities 60 and 70, and the smaller encoder at qualities 30..95; every result is decoded and
// its luma SSIM against the reference measured (uSSIM: Gaussian window, sigma 1.5). On the
// smaller encoder's rate-quality curve the bytes for the standard's SSIM are interpolated (log of
// the bytes, linear in SSIM, between the two neighbouring qualities); the ratio of those bytes to
// the standard's is printed per photo and as a geometric mean. The time of one encode of each
// kind at quality 80 is printed beside, and (with --djpeg) every smaller file is checked to
// decode cleanly in djpeg.
//
//   bench_encoder DIR [--scale N] [--djpeg]     N: decode the sources at 1/2^N (quicker runs)
//   bench_encoder --profile FILE smaller|standard [REPS]   one photo encoded REPS times

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "uEncoder.h"
#include "uFileUtil.h"
#include "uJPEGImage.h"
#include "uSSIM.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vellumo;

namespace {

struct Point {
  int quality;
  double bytes;
  double ssim;
};

Point Measure(const std::shared_ptr<const TRGBImage>& source, const std::vector<float>& refLuma, int quality,
              TEncoding encoding, TBytes* out = nullptr) {
  TJPEGImage image;
  image.AssignShared(source);
  image.SetEncoding(encoding);
  image.SetQuality(quality);
  image.Compress();
  const TBytes bytes = image.Save();
  TJPEGImage decoded;
  decoded.LoadFromBytes(bytes);
  const std::vector<float> luma = LumaPlane(decoded.Pixels());
  if (out) *out = bytes;
  return {quality, static_cast<double>(bytes.size()), PlaneSSIM(refLuma.data(), luma.data(), source->width, source->height)};
}

// Bytes on the curve (sorted by quality, SSIM rising) at the given SSIM; false when outside it.
bool BytesAt(const std::vector<Point>& curve, double ssim, double& bytes) {
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const Point& a = curve[i - 1];
    const Point& b = curve[i];
    if ((ssim >= a.ssim && ssim <= b.ssim) || (ssim <= a.ssim && ssim >= b.ssim)) {
      const double t = b.ssim == a.ssim ? 0 : (ssim - a.ssim) / (b.ssim - a.ssim);
      bytes = std::exp(std::log(a.bytes) + t * (std::log(b.bytes) - std::log(a.bytes)));
      return true;
    }
  }
  return false;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double EncodeSeconds(const std::shared_ptr<const TRGBImage>& source, TEncoding encoding, int reps) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    TJPEGImage image;
    image.AssignShared(source);
    image.SetEncoding(encoding);
    image.SetQuality(80);
    // Processor time of this thread: other programs on the machine do not count.
    const double t0 = ThreadSeconds();
    image.Compress();
    best = std::min(best, ThreadSeconds() - t0);
  }
  return best;
}

bool DjpegClean(const TBytes& bytes) {
  const fs::path tmp = fs::temp_directory_path() / ("bench-encoder-" + std::to_string(getpid()) + ".jpg");
  WriteFileAtomic(tmp, bytes);
  const std::string cmd = "djpeg -outfile /dev/null '" + tmp.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string said;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) said += buf;
  const int status = p ? pclose(p) : -1;
  fs::remove(tmp);
  return status == 0 && said.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_encoder DIR [--scale N] [--djpeg]\n");
    return 2;
  }
  int scale = 0;
  bool djpeg = false;
  if (std::string(argv[1]) == "--profile" && argc >= 4) {
    // One photo encoded N times at quality 80, for a profiler.
    TJPEGImage src;
    src.LoadFromBytes(ReadFileBytes(argv[2]));
    auto source = src.SharedPixels();
    const TEncoding encoding = std::string(argv[3]) == "standard" ? ecStandard : ecSmaller;
    std::printf("%.3f s\n", EncodeSeconds(source, encoding, argc > 4 ? std::atoi(argv[4]) : 5));
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) scale = std::atoi(argv[++i]);
    if (a == "--djpeg") djpeg = true;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.path().extension() == ".jpg" || e.path().extension() == ".jpeg") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::printf("%-28s %5s %9s %7s %9s %7s %6s | %9s %7s %9s %7s %6s | %6s %s\n", "photo", "prog", "std60 B", "ssim",
              "small B", "q~", "ratio", "std70 B", "ssim", "small B", "q~", "ratio", "time", "djpeg");
  double logSum = 0, timeLogSum = 0;
  int n = 0, photos = 0, bad = 0;
  double smallerTotal = 0, standardTotal = 0;
  for (const fs::path& f : files) {
    TJPEGImage src;
    src.LoadFromBytes(ReadFileBytes(f));
    src.SetScale(scale);
    const bool progressive = src.Progressive();
    auto source = src.SharedPixels();
    const std::vector<float> ref = LumaPlane(*source);

    std::vector<Point> curve;
    bool clean = true;
    for (int q = 30; q <= 95; q += 5) {
      TBytes bytes;
      curve.push_back(Measure(source, ref, q, ecSmaller, djpeg ? &bytes : nullptr));
      if (djpeg && !DjpegClean(bytes)) clean = false;
    }
    std::printf("%-28s %5s", f.filename().string().c_str(), progressive ? "yes" : "no");
    for (int q : {60, 70}) {
      const Point s = Measure(source, ref, q, ecStandard);
      double bytes = 0;
      if (BytesAt(curve, s.ssim, bytes)) {
        // The quality on the smaller curve where that SSIM falls, for orientation.
        double qAt = 0;
        for (std::size_t i = 1; i < curve.size(); ++i)
          if (s.ssim >= curve[i - 1].ssim && s.ssim <= curve[i].ssim)
            qAt = curve[i - 1].quality +
                  5 * (s.ssim - curve[i - 1].ssim) / std::max(1e-12, curve[i].ssim - curve[i - 1].ssim);
        std::printf(" %9.0f %7.4f %9.0f %7.1f %6.3f |", s.bytes, s.ssim, bytes, qAt, bytes / s.bytes);
        logSum += std::log(bytes / s.bytes);
        smallerTotal += bytes;
        standardTotal += s.bytes;
        ++n;
      } else {
        std::printf(" %9.0f %7.4f %9s %7s %6s |", s.bytes, s.ssim, "-", "-", "out");
      }
    }
    const double ts = EncodeSeconds(source, ecStandard, 3), tn = EncodeSeconds(source, ecSmaller, 3);
    timeLogSum += std::log(tn / ts);
    ++photos;
    if (!clean) ++bad;
    std::printf(" %6.2f %s\n", tn / ts, djpeg ? (clean ? "clean" : "FAILED") : "-");
    std::fflush(stdout);
  }
  if (n > 0)
    std::printf("\nbytes at equal luma SSIM, smaller / standard, geometric mean over %d points (%d photos): %.3f"
                " (sum of bytes %.3f)\n",
                n, photos, std::exp(logSum / n), smallerTotal / standardTotal);
  if (photos > 0)
    std::printf("encode time at quality 80, smaller / standard, geometric mean: %.2f\n",
                std::exp(timeLogSum / photos));
  if (djpeg) std::printf("djpeg: %d of %d photos had a smaller file that did not decode cleanly\n", bad, photos);
  return bad == 0 ? 0 : 1;
}
