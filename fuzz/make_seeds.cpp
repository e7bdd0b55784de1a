// Writes the fuzzer's seed corpus: small pictures in the forms libjpeg reads (baseline,
// progressive, grayscale, CMYK, restart markers, arithmetic coding, optimised tables, no end
// marker), so the fuzzer starts from valid files of every kind. Usage: make_seeds FOLDER
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "uJpegDestination.h"

namespace {

struct Seed {
  const char* name;
  int width, height, components;
  J_COLOR_SPACE space;
  int quality;
  bool progressive, arithmetic, optimize, dropEnd;
  int restartRows;
  int sampling;  // luma sampling factor in both directions (1: 4:4:4, 2: 4:2:0)
};

struct ErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

std::vector<unsigned char> Pixels(const Seed& s) {
  std::vector<unsigned char> px(static_cast<std::size_t>(s.width) * s.height * s.components);
  unsigned noise = 12345;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c) {
        noise = noise * 1103515245u + 12345u;
        const double v = 128 + 70 * std::sin(0.21 * x + c) + 40 * std::cos(0.17 * y * (c + 1)) + (noise >> 27);
        px[(static_cast<std::size_t>(y) * s.width + x) * s.components + c] =
            static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return px;
}

bool Encode(const Seed& s, std::vector<unsigned char>& out) {
  jpeg_compress_struct cinfo;
  ErrorState err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorState*>(c->err)->jump, 1); };
  vellumo::TJpegDestination dest;
  const std::vector<unsigned char> px = Pixels(s);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.Attach(&cinfo);
  cinfo.image_width = static_cast<JDIMENSION>(s.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.height);
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = s.sampling;
  if (s.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = s.optimize ? TRUE : FALSE;
  cinfo.restart_in_rows = s.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<std::size_t>(cinfo.next_scanline) * s.width * s.components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out = std::move(dest.bytes);
  jpeg_destroy_compress(&cinfo);
  if (s.dropEnd) out.resize(out.size() - 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const Seed seeds[] = {
      {"baseline.jpg", 96, 64, 3, JCS_RGB, 90, false, false, false, false, 0, 2},
      {"baseline-444.jpg", 40, 30, 3, JCS_RGB, 75, false, false, false, false, 0, 1},
      {"progressive.jpg", 96, 64, 3, JCS_RGB, 90, true, false, false, false, 0, 2},
      {"gray.jpg", 64, 48, 1, JCS_GRAYSCALE, 85, false, false, false, false, 0, 1},
      {"cmyk.jpg", 32, 32, 4, JCS_CMYK, 90, false, false, false, false, 0, 1},
      {"restarts.jpg", 80, 48, 3, JCS_RGB, 80, false, false, false, false, 1, 2},
      {"arithmetic.jpg", 64, 48, 3, JCS_RGB, 85, false, true, false, false, 0, 2},
      {"arithmetic-progressive.jpg", 64, 48, 3, JCS_RGB, 85, true, true, false, false, 0, 2},
      {"optimized.jpg", 72, 40, 3, JCS_RGB, 95, false, false, true, false, 0, 2},
      {"no-end-marker.jpg", 48, 48, 3, JCS_RGB, 90, true, false, false, true, 0, 2},
  };
  int written = 0;
  for (const Seed& s : seeds) {
    std::vector<unsigned char> bytes;
    if (!Encode(s, bytes)) continue;  // a libjpeg built without arithmetic coding, say
    std::FILE* f = std::fopen((folder / s.name).c_str(), "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ++written;
  }
  std::printf("%d seed files in %s\n", written, folder.c_str());
  return written > 0 ? 0 : 1;
}
