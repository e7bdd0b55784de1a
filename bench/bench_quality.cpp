// The helper of bench/smaller_quality.py: makes the photo set, encodes with the engine, measures
// luma SSIM.
//
// There are no camera photos on the build machines, so the set is synthesised to behave like
// them: scenes of two kinds (flat or gradient: skies, paintings, illustrations; textured:
// foliage, stone, town, hair), 2 to 24 megapixels, saved as a camera or an editor saves them
// (quality 92, 4:2:0, some progressive), with sensor-like grain where a camera would leave it,
// some with EXIF and an sRGB profile.
//
//   bench_quality --make-photos DIR [--small]      the set (--small: each at a quarter of its size)
//   bench_quality --encode SRC OUT smaller|standard Q   one encode as vellumo-cli makes it;
//                                                  prints the processor seconds of the encode
//                                                  alone (from decoded pixels)
//   bench_quality --ssim REF.ppm TEST.jpg          luma SSIM (Gaussian window, sigma 1.5)

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

#include "uEncoder.h"
#include "uFileUtil.h"
#include "uJPEGImage.h"
#include "uSSIM.h"

namespace fs = std::filesystem;
using namespace vellumo;

namespace {

// ---- noise ---------------------------------------------------------------------------------

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float Lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) { return (Hash(x, y, seed) & 0xFFFF) / 65535.0f; }

// Smooth value noise in 0..1 at (x, y), features about one unit apart.
float ValueNoise(float x, float y, std::uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal noise, 0..1: octaves from the scale (in pixels) down, each half as large and gain as strong.
float Fbm(float x, float y, float scale, int octaves, float gain, std::uint32_t seed) {
  float sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * ValueNoise(x / scale, y / scale, seed + o * 101);
    total += weight;
    weight *= gain;
    scale *= 0.5f;
  }
  return sum / total;
}

float Gauss(std::uint32_t& state) {
  // Sum of four uniforms: close enough to a normal spread for grain.
  float s = 0;
  for (int i = 0; i < 4; ++i) {
    state = state * 1664525u + 1013904223u;
    s += (state >> 8) / 16777216.0f;
  }
  return (s - 2.0f) * 1.732f;
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float Smooth(float e0, float e1, float v) {
  const float t = Clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

struct Rgb {
  float r, g, b;
};
Rgb MixRgb(Rgb a, Rgb b, float t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }

// ---- scenes: colour at (x, y) in a picture w x h, 0..255 ------------------------------------

using Scene = Rgb (*)(float x, float y, float w, float h, std::uint32_t seed);

// A sky from deep blue to a pale horizon with soft clouds, hills against it.
Rgb Sky(float x, float y, float w, float h, std::uint32_t seed) {
  const float u = y / h;
  Rgb c = MixRgb({40, 90, 170}, {190, 210, 230}, Smooth(0.0f, 0.75f, u));
  const float cloud = Smooth(0.55f, 0.8f, Fbm(x, y * 2.2f, w * 0.18f, 4, 0.5f, seed));
  c = MixRgb(c, {245, 245, 248}, cloud * (1 - u) * 0.9f);
  const float ridge = h * (0.72f + 0.06f * Fbm(x, 0, w * 0.25f, 3, 0.5f, seed + 7));
  const float edge = Clamp01(y - ridge + 0.5f);  // a sharp but antialiased skyline
  const Rgb hill = MixRgb({50, 70, 60}, {30, 45, 40}, Fbm(x, y, w * 0.05f, 3, 0.5f, seed + 9));
  return MixRgb(c, hill, edge);
}

// An illustration: flat-coloured cells with dark outlines and gentle shading.
Rgb Illustration(float x, float y, float w, float h, std::uint32_t seed) {
  const float cell = std::max(w, h) / 7;
  const float gx = x / cell, gy = y / cell;
  const auto ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
  float best = 1e9f, second = 1e9f;
  std::uint32_t owner = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const float px = ix + dx + Lattice(ix + dx, iy + dy, seed), py = iy + dy + Lattice(ix + dx, iy + dy, seed + 1);
      const float d = std::hypot(gx - px, gy - py);
      if (d < best) {
        second = best;
        best = d;
        owner = Hash(ix + dx, iy + dy, seed + 2);
      } else if (d < second) {
        second = d;
      }
    }
  const Rgb palette[6] = {{230, 80, 60}, {250, 200, 70}, {70, 150, 200}, {120, 190, 110}, {240, 235, 220}, {90, 60, 130}};
  Rgb c = palette[owner % 6];
  const float shade = 0.85f + 0.15f * (1 - y / h);
  c = {c.r * shade, c.g * shade, c.b * shade};
  const float line = Smooth(0.015f, 0.035f, (second - best) * cell / std::max(w, h) * 7);
  return MixRgb({25, 20, 30}, c, line);
}

// A painting: broad colour fields with soft brush streaks.
Rgb Painting(float x, float y, float w, float h, std::uint32_t seed) {
  const float f1 = Fbm(x, y, w * 0.3f, 3, 0.5f, seed), f2 = Fbm(x + 999, y, w * 0.25f, 3, 0.5f, seed + 3);
  Rgb c = MixRgb(MixRgb({180, 120, 70}, {70, 110, 150}, f1), {220, 200, 160}, Smooth(0.5f, 0.7f, f2));
  const float streak = ValueNoise(x / (w * 0.02f), y / (h * 0.004f), seed + 5) - 0.5f;
  return {c.r + 14 * streak, c.g + 12 * streak, c.b + 10 * streak};
}

// Foliage: leaves at many scales, light and shade.
Rgb Foliage(float x, float y, float w, float h, std::uint32_t seed) {
  const float leaf = Fbm(x, y, w * 0.02f, 6, 0.62f, seed);
  const float light = Fbm(x, y, w * 0.2f, 2, 0.5f, seed + 1);
  const Rgb dark{20, 45, 15}, bright{120, 170, 60}, dry{150, 130, 70};
  Rgb c = MixRgb(dark, bright, Smooth(0.3f, 0.7f, leaf) * (0.5f + light));
  c = MixRgb(c, dry, Smooth(0.6f, 0.8f, Fbm(x, y, w * 0.08f, 3, 0.5f, seed + 2)) * 0.5f);
  if (y < h * 0.15f) c = MixRgb({170, 200, 235}, c, Smooth(0.45f, 0.6f, leaf + y / h));  // sky through the leaves
  return c;
}

// Stone and gravel: fine grain over blotches.
Rgb Stone(float x, float y, float w, float, std::uint32_t seed) {
  const float big = Fbm(x, y, w * 0.1f, 3, 0.5f, seed), fine = Fbm(x, y, 6, 3, 0.7f, seed + 1);
  const float pebble = Smooth(0.45f, 0.55f, Fbm(x, y, w * 0.015f, 2, 0.5f, seed + 4));
  const float v = 70 + 90 * big + 50 * fine - 30 * pebble;
  return {v * 1.05f, v, v * 0.9f};
}

// A town: façades with windows, brick texture, a street of shade.
Rgb Town(float x, float y, float w, float h, std::uint32_t seed) {
  const float bw = w / 9;
  const int b = static_cast<int>(x / bw);
  const float top = h * (0.1f + 0.3f * Lattice(b, 0, seed));
  if (y < top) return MixRgb({120, 160, 210}, {200, 215, 230}, y / h);
  const Rgb wall[4] = {{180, 140, 110}, {200, 190, 170}, {150, 90, 70}, {120, 120, 125}};
  Rgb c = wall[Hash(b, 1, seed) % 4];
  const float lx = std::fmod(x, bw) / bw, ly = std::fmod(y - top, h * 0.08f) / (h * 0.08f);
  if (lx > 0.15f && lx < 0.85f && std::fmod(lx * 4, 1.0f) > 0.35f && ly > 0.3f && ly < 0.8f)
    c = MixRgb({40, 50, 60}, {200, 210, 220}, Lattice(static_cast<int>(x / (bw / 4)), static_cast<int>(y / (h * 0.08f)), seed) * 0.5f);
  const float brick = (std::fmod(y, 6.0f) < 1 || std::fmod(x + (static_cast<int>(y / 6) % 2) * 6, 12.0f) < 1) ? 0.8f : 1.0f;
  const float grime = 0.85f + 0.3f * Fbm(x, y, 40, 4, 0.6f, seed + 3);
  const float shade = y > h * 0.85f ? 0.55f : 1.0f;
  return {c.r * brick * grime * shade, c.g * brick * grime * shade, c.b * brick * grime * shade};
}

// A portrait: a blurred background and a face-like shape with fine hair strands.
Rgb Portrait(float x, float y, float w, float h, std::uint32_t seed) {
  const Rgb back = MixRgb({60, 80, 70}, {150, 160, 120}, Fbm(x, y, w * 0.15f, 2, 0.5f, seed));
  const float dx = (x - w * 0.5f) / (w * 0.2f), dy = (y - h * 0.55f) / (h * 0.33f);
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > 1.05f) return back;
  Rgb skin = MixRgb({225, 180, 150}, {180, 130, 105}, Clamp01(0.5f + 0.4f * dx + 0.2f * dy));
  const float pores = Fbm(x, y, 3, 2, 0.5f, seed + 1) - 0.5f;
  skin = {skin.r + 10 * pores, skin.g + 8 * pores, skin.b + 8 * pores};
  if (dy < -0.35f) {  // hair: strands across
    const float strand = std::sin(x * 0.9f + 6 * ValueNoise(x / 40, y / 300, seed + 2)) * 0.5f + 0.5f;
    skin = MixRgb({40, 28, 20}, {110, 80, 50}, strand);
  }
  return MixRgb(skin, back, Smooth(0.98f, 1.05f, r));
}

struct PhotoSpec {
  const char* name;
  Scene scene;
  const char* kind;  // "flat" or "textured"
  int width, height;
  bool progressive;
  bool exif, icc;
  float grain;  // sensor noise, levels
  std::uint32_t seed;
};

const PhotoSpec kPhotos[] = {
    {"sky", Sky, "flat", 1732, 1155, false, true, true, 1.2f, 1},
    {"illustration", Illustration, "flat", 2400, 1600, false, false, false, 0.0f, 2},
    {"painting", Painting, "flat", 3000, 2000, true, false, true, 0.6f, 3},
    {"sky-wide", Sky, "flat", 4000, 3000, true, true, true, 1.5f, 4},
    {"painting-large", Painting, "flat", 5472, 3648, false, true, true, 0.8f, 5},
    {"foliage", Foliage, "textured", 2000, 1333, false, true, true, 2.5f, 6},
    {"stone", Stone, "textured", 3000, 2000, true, true, true, 2.0f, 7},
    {"portrait", Portrait, "flat", 3264, 2448, false, true, true, 2.0f, 8},
    {"town", Town, "textured", 4896, 3264, true, true, true, 2.2f, 9},
    {"foliage-24mp", Foliage, "textured", 6000, 4000, false, true, true, 3.0f, 10},
};

// A little EXIF: the camera's make and model and orientation 1.
std::vector<std::uint8_t> MakeExif() {
  std::vector<std::uint8_t> e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](unsigned v) { e.push_back(v & 0xFF); e.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  const char make[] = "Synthetic", model[] = "Bench Camera 1";
  u16(3);
  const unsigned dataAt = 8 + 2 + 3 * 12 + 4;
  u16(0x010F); u16(2); u32(sizeof make); u32(dataAt);
  u16(0x0110); u16(2); u32(sizeof model); u32(dataAt + sizeof make);
  u16(0x0112); u16(3); u32(1); u32(1);
  u32(0);
  e.insert(e.end(), make, make + sizeof make);
  e.insert(e.end(), model, model + sizeof model);
  return e;
}

std::vector<std::uint8_t> SrgbProfile() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

void WritePhoto(const PhotoSpec& s, int divide, const fs::path& dir) {
  const int w = s.width / divide, h = s.height / divide;
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  std::uint32_t state = s.seed * 7919u;
  // Scenes are drawn at full size coordinates so a small set looks like the large one.
  const float fw = static_cast<float>(s.width), fh = static_cast<float>(s.height);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int y = static_cast<int>(t); y < h; y += static_cast<int>(threads))
        for (int x = 0; x < w; ++x) {
          const Rgb c = s.scene(x * float(divide), y * float(divide), fw, fh, s.seed);
          const float v[3] = {c.r, c.g, c.b};
          for (int k = 0; k < 3; ++k)
            rgb[(std::size_t(y) * w + x) * 3 + k] = static_cast<std::uint8_t>(std::clamp(v[k], 0.0f, 255.0f) + 0.5f);
        }
    });
  for (auto& worker : workers) worker.join();
  if (s.grain > 0)
    for (auto& v : rgb) v = static_cast<std::uint8_t>(std::clamp(v + s.grain * Gauss(state) + 0.5f, 0.0f, 255.0f));

  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (s.exif) {
    const auto exif = MakeExif();
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  const std::vector<std::uint8_t> icc = s.icc ? SrgbProfile() : std::vector<std::uint8_t>{};
  if (s.icc) jpeg_write_icc_profile(&c, icc.data(), static_cast<unsigned>(icc.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rgb.data() + std::size_t(c.next_scanline) * w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::string base = std::string(s.kind) + "-" + s.name + (s.progressive ? "-prog" : "-base");
  WriteFileAtomic(dir / (base + ".jpg"), TBytes(out, out + size));
  std::free(out);
  if (s.icc) WriteFileAtomic(dir / (base + ".icc"), TBytes(icc.begin(), icc.end()));
  std::printf("%s.jpg %dx%d %.1f MP %lu bytes\n", base.c_str(), w, h, w * double(h) / 1e6, size);
  std::fflush(stdout);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TRGBImage ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) throw std::runtime_error("not an 8-bit PPM: " + path.string());
  TRGBImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
  in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::strcmp(argv[1], "--make-photos") == 0) {
      const fs::path dir = argv[2];
      fs::create_directories(dir);
      const int divide = argc >= 4 && std::strcmp(argv[3], "--small") == 0 ? 2 : 1;
      for (const PhotoSpec& s : kPhotos) WritePhoto(s, divide, dir);
      return 0;
    }
    if (argc >= 6 && std::strcmp(argv[1], "--encode") == 0) {
      TJPEGImage image;
      image.LoadFromBytes(ReadFileBytes(argv[2]));
      TEncoding encoding = ecSmaller;
      if (!EncodingFromName(argv[4], encoding)) throw std::runtime_error("unknown encoding");
      image.SetEncoding(encoding);
      image.SetQuality(std::atoi(argv[5]));
      // The encode alone is timed, from decoded pixels, as the peers' encodes are; its bytes are
      // those the command line writes streaming from the source.
      image.Pixels();
      const double t0 = CpuSeconds();
      image.Compress();
      const TBytes& bytes = image.Save();
      const double seconds = CpuSeconds() - t0;
      WriteFileAtomic(argv[3], bytes);
      std::printf("%.4f\n", seconds);
      return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--ssim") == 0) {
      const TRGBImage reference = ReadPpm(argv[2]);
      TJPEGImage test;
      test.LoadFromBytes(ReadFileBytes(argv[3]));
      std::printf("%.6f\n", LumaSSIM(reference, test.Pixels()));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_quality: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bench_quality --make-photos DIR [--small] | --encode SRC OUT smaller|standard Q | "
               "--ssim REF.ppm TEST.jpg\n");
  return 2;
}
