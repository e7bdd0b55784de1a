// WebP and AVIF encodes of JPEG photos at a sweep of qualities: bytes, encode time and luma SSIM
// against the source's pixels, one line each. With an output folder it also writes the source's
// pixels and each result decoded back (PPM) for an outside metric (bench/formats_vs_sharp.sh runs
// butteraugli_main over them).
//
//   bench_formats [--out DIR] [--codec aom|svt|rav1e] [--speed N] [--444] [--plain-aom]
//                 [--tiles ROWSLOG2,COLSLOG2 (0,0: one tile)] [--aom KEY=VALUE]... [--threads N] [--repeat N]
//                 [--formats webp,avif,jpeg] [--qualities 30,50,...] photo.jpg...
// --plain-aom leaves out the encoder's own libaom settings; --aom adds one (repeatable);
// --repeat encodes each that many times and gives the fastest (for a busy machine).
//   bench_formats --ssim A.ppm B.ppm      luma SSIM of two pictures (another encoder's results)
//
// Lines: photo format quality bytes ms ssim (tab-separated, a header first). JPEG is the
// engine's own (its smaller encoding), for the figures at equal look.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uAvifEncoder.h"
#include "uFileUtil.h"
#include "uImageFormat.h"
#include "uJPEGImage.h"
#include "uSSIM.h"
#include "uWebPEncoder.h"

using namespace vellumo;

namespace {

TRGBImage ReadPPM(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  TRGBImage img;
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
  return img;
}

void WritePPM(const std::string& path, const TRGBImage& img) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << img.width << " " << img.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
}

std::vector<int> ParseList(const std::string& s) {
  std::vector<int> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(FileNameStart(path));
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir;
  TAvifTuning tuning;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> qualities = {30, 40, 50, 60, 70, 80, 90};
  TFormatSet formats = TFormatSet().With(TImageFormat::WebP).With(TImageFormat::Avif);
  std::vector<std::string> photos;
  int repeat = 1;
  if (argc == 4 && std::string(argv[1]) == "--ssim") {
    std::printf("%.5f\n", LumaSSIM(ReadPPM(argv[2]), ReadPPM(argv[3])));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--out") outDir = next();
    else if (a == "--codec") tuning.codec = next();
    else if (a == "--speed") tuning.speed = std::atoi(next().c_str());
    else if (a == "--444") tuning.subsample = false;
    else if (a == "--plain-aom") tuning.aomStillTuning = false;
    else if (a == "--tiles") {
      const std::vector<int> t = ParseList(next());
      tuning.tileRowsLog2 = t.size() > 0 ? t[0] : -1;
      tuning.tileColsLog2 = t.size() > 1 ? t[1] : -1;
    } else if (a == "--aom") {
      const std::string kv = next();
      const auto eq = kv.find('=');
      tuning.codecOptions.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
    } else if (a == "--threads") threads = std::atoi(next().c_str());
    else if (a == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--qualities") qualities = ParseList(next());
    else if (a == "--formats") {
      if (!TFormatSet::Parse(next(), formats)) return 2;
    } else photos.push_back(a);
  }
  if (photos.empty()) {
    std::fprintf(stderr, "usage: bench_formats [options] photo.jpg...\n");
    return 2;
  }
  std::printf("# AV1 encoders in this libavif: %s; AVIF with %s; %d threads; fastest of %d\n",
              AvifEncoderNames().c_str(), tuning.Describe().c_str(), threads, repeat);
  std::printf("photo\tformat\tquality\tbytes\tms\tssim\n");
  const TEncoderOptions options{threads};
  for (const std::string& photo : photos) {
    TJPEGImage source;
    source.LoadFromFile(PathFromUtf8(photo));
    const TRGBImage pixels = source.TakePixels();
    // No profile: the yardstick writes none at its defaults, and a profile's bytes would count
    // against small pictures.
    const TEncodeMetadata meta;
    const std::string stem = Stem(photo);
    if (!outDir.empty()) WritePPM(outDir + "/" + stem + ".src.ppm", pixels);
    for (TImageFormat f : formats.InPictureOrder()) {
      std::unique_ptr<TImageEncoder> encoder;
      if (f == TImageFormat::Avif) encoder = std::make_unique<TAvifEncoder>(options, tuning);
      else encoder = MakeImageEncoder(f, options);
      for (int q : qualities) {
        TBytes bytes;
        double ms = 0;
        for (int r = 0; r < repeat; ++r) {
          const auto t0 = std::chrono::steady_clock::now();
          bytes = encoder->Encode(pixels, q, meta);
          const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          ms = r == 0 ? took : std::min(ms, took);
        }
        const TDecodedPicture back = DecodeImage(f, bytes, TJPEGImage::kDefaultMaxPixels);
        const double ssim = LumaSSIM(pixels, back.pixels);
        std::printf("%s\t%s\t%d\t%zu\t%.0f\t%.5f\n", stem.c_str(), FormatName(f), q, bytes.size(), ms, ssim);
        std::fflush(stdout);
        if (!outDir.empty())
          WritePPM(outDir + "/" + stem + "." + FormatName(f) + ".q" + std::to_string(q) + ".ppm", back.pixels);
      }
    }
  }
  return 0;
}
