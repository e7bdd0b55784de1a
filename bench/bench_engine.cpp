// Times the engine's Process over a folder of JPEGs at quality 80 (saving, as a batch run does)
// and with a 200 KB target (in memory), next
// to a plain libjpeg loop doing the same decodes and encodes (the floor a single thread can't
// beat), and the engine on two threads. Prints megapixels per second, our/limit ratios and the
// peak resident memory of one Process on the largest picture next to the plain loop's, each
// measured in a fresh child process so neither sees the other's pages. The child reports its
// own high-water mark (VmHWM) after exec: the rusage of a forked child also counts the pages
// it shared with this process before the exec, which put a floor of this process's size under
// both figures.
//
//   bench_engine DIR [--reps N]
//   bench_engine --peak engine|plain|engine-target|plain-target FILE   one run; for the parent
//   bench_engine --make-samples DIR [COUNT [--half-progressive]]   synthetic 24-megapixel photos
//   bench_engine --make-mix DIR   6- and 24-megapixel photos, baseline and progressive, largest last
//   bench_engine --plain-loop DIR OUTDIR   the plain loop over DIR as a whole process

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "uEngineTypes.h"
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellumo::TBytes;

namespace {

TBytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

struct Raw {
  int w = 0, h = 0;
  bool progressive = false;  // the source's, which the engine's output follows
  std::vector<unsigned char> px;
};

Raw Decode(const TBytes& bytes, int denom) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), bytes.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(denom);
  jpeg_start_decompress(&d);
  Raw r;
  r.progressive = d.progressive_mode != 0;
  r.w = static_cast<int>(d.output_width);
  r.h = static_cast<int>(d.output_height);
  r.px.resize(static_cast<size_t>(r.w) * r.h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = r.px.data() + static_cast<size_t>(d.output_scanline) * r.w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return r;
}

// Encodes as the engine's standard encoding does: progressive for a progressive source. With
// file, the bytes are written there as well.
size_t Encode(const Raw& r, int quality, const fs::path* file = nullptr) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(r.w);
  c.image_height = static_cast<JDIMENSION>(r.h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (r.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(r.px.data()) + static_cast<size_t>(c.next_scanline) * r.w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  if (file) {
    std::ofstream o(*file, std::ios::binary);
    o.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  }
  free(out);
  return size;
}

uint64_t KB(uint64_t b) { return vellumo::BytesToKB(b); }

// The same decodes and encodes the engine makes, done directly with libjpeg.
void PlainFixed(const fs::path& p) {
  const TBytes bytes = ReadAll(p);
  Encode(Decode(bytes, 1), 80);
}

void PlainTarget(const fs::path& p, int targetKB) {
  const TBytes bytes = ReadAll(p);
  if (KB(bytes.size()) <= static_cast<uint64_t>(targetKB)) return;
  // Full size down to quality 50, then 1/2, 1/4 and 1/8 down to 25, as the engine searches.
  for (int scale = 0; scale <= 3; ++scale) {
    const Raw r = Decode(bytes, 1 << scale);
    for (int q = 95; q >= (scale == 0 ? 50 : 25); q -= 5) {
      if (KB(Encode(r, q)) <= static_cast<uint64_t>(targetKB)) return;
    }
  }
}

// Where fixed-quality runs write their results: a batch run writes them, and only then may the
// engine stream. A memory-backed folder keeps the disk out of the figure.
fs::path OutputDir() {
  static const fs::path dir = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path d = base / ("vellumo-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void EngineRun(const fs::path& p, int targetKB) {
  vellumo::TJPEGCompressor engine;
  engine.SetCompressionQuality(80);
  engine.SetTargetKB(targetKB);
  if (targetKB > 0) {
    engine.Process(p.string(), false);
    return;
  }
  engine.SetOutputDir(OutputDir().string());
  engine.Process(p.string(), true);
}

double Megapixels(const std::vector<fs::path>& files) {
  double mp = 0;
  for (const auto& f : files) {
    const TBytes b = ReadAll(f);
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, b.data(), b.size());
    jpeg_read_header(&d, TRUE);
    mp += static_cast<double>(d.image_width) * d.image_height / 1e6;
    jpeg_destroy_decompress(&d);
  }
  return mp;
}

template <typename F>
double BestSeconds(int reps, F&& f) {
  double best = 1e30;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

double Parallel(const std::vector<fs::path>& files, int jobs, int targetKB) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) EngineRun(files[i], targetKB);
    });
  }
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A synthetic photo of w x h written at quality 95, progressive when asked.
bool WritePhoto(const fs::path& out, int w, int h, int n, bool progressive) {
  std::mt19937 rng(7 + n);
  Raw r;
  r.w = w;
  r.h = h;
  r.px.resize(static_cast<size_t>(r.w) * r.h * 3);
  std::normal_distribution<double> noise(0, 6);
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      unsigned char* p = &r.px[(static_cast<size_t>(y) * r.w + x) * 3];
      const double fx = x / static_cast<double>(r.w), fy = y / static_cast<double>(r.h);
      const double base[3] = {120 + 90 * std::sin(6.3 * fx + n), 110 + 80 * std::cos(5.1 * fy),
                              100 + 70 * std::sin(3.7 * (fx + fy))};
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<unsigned char>(std::clamp(base[c] + noise(rng), 0.0, 255.0));
      }
    }
  }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return false;
  jpeg_stdio_dest(&c, f);
  c.image_width = r.w;
  c.image_height = r.h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = r.px.data() + static_cast<size_t>(c.next_scanline) * r.w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  std::printf("wrote %s\n", out.c_str());
  return true;
}

// COUNT 24-megapixel photos; with halfProgressive every second one is progressive.
int MakeSamples(const fs::path& dir, int count, bool halfProgressive) {
  fs::create_directories(dir);
  for (int n = 0; n < count; ++n) {
    if (!WritePhoto(dir / ("sample" + std::to_string(n) + ".jpg"), 6000, 4000, n, halfProgressive && n % 2 == 1)) return 1;
  }
  return 0;
}

// A folder as photos come: six 6-megapixel ones, baseline and progressive in turn, then two of
// 24 megapixels (one of each) last in name order, where a run taking files in order would leave
// the largest to the end.
int MakeMix(const fs::path& dir) {
  fs::create_directories(dir);
  for (int n = 1; n <= 6; ++n) {
    if (!WritePhoto(dir / ("a0" + std::to_string(n) + ".jpg"), 3000, 2000, n, n % 2 == 1)) return 1;
  }
  if (!WritePhoto(dir / "z1.jpg", 6000, 4000, 7, false)) return 1;
  if (!WritePhoto(dir / "z2.jpg", 6000, 4000, 8, true)) return 1;
  return 0;
}

// The plain whole-picture loop as a process of its own, for timing and measuring next to
// vellumo-cli -q 80: every JPEG of DIR in name order read, decoded whole, encoded at quality 80
// and written to OUTDIR under its own name.
int PlainLoop(const fs::path& dir, const fs::path& outDir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(outDir);
  for (const auto& f : files) {
    const fs::path out = outDir / f.filename();
    Encode(Decode(ReadAll(f), 1), 80, &out);
  }
  return 0;
}

// Runs this program with --peak MODE FILE in a child and returns the child's peak resident set in
// MiB, as the child reports it (-1 when it failed).
double ChildPeakMiB(const char* self, const char* mode, const fs::path& file) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(self, self, "--peak", mode, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const long kb = std::atol(text.c_str());
  return kb > 0 ? kb / 1024.0 : -1;
}

// This process's resident high-water mark in KiB (VmHWM), 0 when unknown.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

int PeakRun(const char* mode, const fs::path& file) {
  const std::string m = mode;
  struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(OutputDir(), ec);
    }
  } cleanup;
  if (m == "engine") EngineRun(file, 0);
  else if (m == "plain") PlainFixed(file);
  else if (m == "engine-target") EngineRun(file, 200);
  else if (m == "plain-target") PlainTarget(file, 200);
  else return 2;
  std::printf("%ld\n", PeakResidentKiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--peak") == 0) return PeakRun(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "--make-samples") == 0) {
    const bool halfProgressive = argc >= 5 && std::strcmp(argv[4], "--half-progressive") == 0;
    return MakeSamples(argv[2], argc >= 4 ? std::atoi(argv[3]) : 4, halfProgressive);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--make-mix") == 0) return MakeMix(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--plain-loop") == 0) return PlainLoop(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_engine DIR [--reps N] | --make-samples DIR [COUNT [--half-progressive]] | --make-mix DIR | --plain-loop DIR OUTDIR\n");
    return 2;
  }
  int reps = 3;
  if (argc >= 4 && std::strcmp(argv[2], "--reps") == 0) reps = std::max(1, std::atoi(argv[3]));

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1])) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no JPEGs in %s\n", argv[1]);
    return 1;
  }
  const double mp = Megapixels(files);
  std::printf("%zu files, %.1f megapixels, best of %d\n", files.size(), mp, reps);

  {
    // The decode alone: ours hands libjpeg the data in small pieces so every Huffman code goes
    // through the careful decoder; plain jpeg_mem_src lets the fast one run.
    std::vector<TBytes> sources;
    for (const auto& f : files) sources.push_back(ReadAll(f));
    const double ours = BestSeconds(reps, [&] {
      for (const auto& b : sources) {
        vellumo::TJPEGImage image;
        image.LoadFromBytes(b);
        image.Pixels();
      }
    });
    const double floor = BestSeconds(reps, [&] {
      for (const auto& b : sources) Decode(b, 1);
    });
    std::printf("%-16s engine %7.2f MP/s  libjpeg %7.2f MP/s  ratio %.3f\n", "decode", mp / ours, mp / floor,
                ours / floor);
  }

  for (int target : {0, 200}) {
    const double ours = BestSeconds(reps, [&] {
      for (const auto& f : files) EngineRun(f, target);
    });
    const double floor = BestSeconds(reps, [&] {
      for (const auto& f : files) target ? PlainTarget(f, target) : PlainFixed(f);
    });
    const double two = std::min(Parallel(files, 2, target), Parallel(files, 2, target));
    std::printf("%-16s engine %7.2f MP/s  libjpeg %7.2f MP/s  ratio %.3f  | 2 jobs %7.2f MP/s (%.2fx)\n",
                target ? "target 200 KB" : "quality 80", mp / ours, mp / floor, ours / floor,
                mp / two, ours / two);
  }
  {
    // Peak memory of one picture: the largest by pixel count.
    fs::path largest;
    double largestMp = -1;
    for (const auto& f : files) {
      const double m = Megapixels({f});
      if (m > largestMp) largestMp = m, largest = f;
    }
    const char* self = "/proc/self/exe";
    char selfPath[4096];
    const ssize_t n = readlink(self, selfPath, sizeof selfPath - 1);
    if (n > 0) selfPath[n] = 0, self = selfPath;
    for (const char* kind : {"", "-target"}) {
      const double ours = ChildPeakMiB(self, (std::string("engine") + kind).c_str(), largest);
      const double floor = ChildPeakMiB(self, (std::string("plain") + kind).c_str(), largest);
      std::printf("%-16s engine %7.1f MiB  libjpeg %7.1f MiB  ratio %.3f  (%s, %.1f MP)\n",
                  *kind ? "peak, target 200" : "peak, quality 80", ours, floor, ours / floor,
                  largest.filename().c_str(), largestMp);
    }
  }
  std::error_code ec;
  fs::remove_all(OutputDir(), ec);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of this process %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
