// The smaller encoder's estimate of the standard file (uStandardEstimate), against libjpeg itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "TestUtil.h"
#include "uJpegEncode.h"
#include "uLibjpegPrivate.h"
#include "uStandardEstimate.h"
#include "uZigzag.h"

// libjpeg's own, from the library.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

using namespace vellumo;
using namespace vellumo::test;

namespace {

// The bits the counts take in the table libjpeg makes for them.
std::uint64_t LibjpegTableBits(const std::uint64_t (&freq)[256]) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  JHUFF_TBL* table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&c));
  long counts[257] = {};
  for (int s = 0; s < 256; ++s) counts[s] = static_cast<long>(freq[s]);
  jpeg_gen_optimal_table(&c, table, counts);
  std::uint64_t bits = 0;
  for (int len = 1, k = 0; len <= 16; ++len)
    for (int n = 0; n < table->bits[len]; ++n, ++k) bits += freq[table->huffval[k]] * static_cast<std::uint64_t>(len);
  jpeg_destroy_compress(&c);
  return bits;
}

// The smaller encode of the picture (no metadata) and the hook that saw it.
std::size_t SmallerEncode(const TRGBImage& image, int quality, bool progressive, SmallerHook& hook, bool grey) {
  CompressSession s;
  const auto run = [&]() -> bool {
    if (setjmp(s.err.jump)) return false;
    StartEncoder(s, static_cast<JDIMENSION>(image.width), static_cast<JDIMENSION>(image.height), quality, progressive,
                 nullptr, 0, &hook, false, &s.coefficients, grey);
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(image.Row(static_cast<int>(s.cinfo.next_scanline)));
      jpeg_write_scanlines(&s.cinfo, &row, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    return true;
  };
  EXPECT_TRUE(run()) << s.err.message;
  return s.dest.bytes.size();
}

// A grey picture encoded by plain libjpeg at a quality (100: every step 1), and its quantised
// blocks read back, row by row.
std::vector<TCoefBlock> GreyBlocks(const std::vector<std::uint8_t>& pixels, int width, int height, int quality) {
  TEncodeOptions options;
  options.quality = quality;
  const TBytes bytes = EncodeGrayWithLibjpeg(pixels, width, height, options);
  jpeg_error_mgr err;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  std::vector<TCoefBlock> blocks(static_cast<std::size_t>(width / 8) * static_cast<std::size_t>(height / 8));
  for (int by = 0; by < height / 8; ++by) {
    JBLOCKARRAY row = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[0],
                                                   static_cast<JDIMENSION>(by), 1, FALSE);
    for (int bx = 0; bx < width / 8; ++bx)
      std::copy(row[0][bx], row[0][bx] + DCTSIZE2, blocks[static_cast<std::size_t>(by * (width / 8) + bx)]);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return blocks;
}

}  // namespace

// The optimal table's bits are those of libjpeg's own table for the same counts: skewed counts,
// counts whose plain Huffman codes run past 16 bits (which libjpeg shortens), a single symbol.
TEST(StandardEstimate, OptimalTableBitsAreLibjpegs) {
  std::mt19937 rng(3);
  std::vector<std::vector<std::uint64_t>> cases;
  for (int n = 0; n < 20; ++n) {
    std::vector<std::uint64_t> f(256, 0);
    const int used = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < used; ++i) f[rng() % 256] += 1 + (rng() % 4 == 0 ? rng() % 100000 : rng() % 50);
    cases.push_back(f);
  }
  std::vector<std::uint64_t> fibonacci(256, 0);
  for (std::uint64_t a = 1, b = 1, s = 0; s < 30; ++s, b = a + b, a = b - a) fibonacci[s * 7] = a;
  cases.push_back(fibonacci);
  std::vector<std::uint64_t> one(256, 0);
  one[0x11] = 12345;
  cases.push_back(one);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::uint64_t freq[256];
    std::copy(cases[i].begin(), cases[i].end(), freq);
    int symbols = 0;
    const std::uint64_t ours = OptimalHuffmanBits(freq, symbols);
    EXPECT_EQ(ours, LibjpegTableBits(freq)) << "case " << i;
    EXPECT_EQ(symbols, static_cast<int>(std::count_if(cases[i].begin(), cases[i].end(), [](auto f) { return f != 0; })));
  }
}

// The estimate comes within the margin MightNotBeSmaller leaves (1 %) of what plain libjpeg writes,
// baseline and progressive (its simple progression, Huffman tables optimised per scan), on a
// textured and a flat picture of a megapixel and more, with odd sizes (padding blocks at both
// edges). At quality 100 every step is 1 and the rounding is libjpeg's exactly, so there the
// scans' counts are shown exact: only the stuffed bytes are estimated. A grey picture encoded
// grey sees only its luma: the standard file's flat chroma is counted without being seen.
TEST(StandardEstimate, ComesWithinTheMarginOfTheStandardFile) {
  if (!LibjpegPrivateUsable()) GTEST_SKIP() << "the smaller encoder's hook is not built";
  const TRGBImage greyPhoto = MakePhoto(1197, 893, 23);
  const struct {
    const char* name;
    TRGBImage pixels;
    bool grey = false;
  } pictures[] = {
      {"textured", MakePhoto(1203, 901, 17)},
      {"flat", Quadrants(1283, 1021)},
      {"grey", GreyPicture(GreyPlane(greyPhoto), greyPhoto.width, greyPhoto.height), true},
  };
  for (const auto& p : pictures) {
    for (const bool progressive : {false, true}) {
      for (const int quality : {30, 60, 80, 90, 100}) {
        SCOPED_TRACE(std::string(p.name) + (progressive ? ", progressive" : ", baseline") + ", quality " +
                     std::to_string(quality));
        SmallerHook hook;
        SmallerEncode(p.pixels, quality, progressive, hook, p.grey);
        const double estimate = StandardBytesEstimate(hook, {});
        const double standard = static_cast<double>(EncodeWithLibjpeg(p.pixels, quality, progressive).size());
        EXPECT_NEAR(estimate / standard, 1.0, quality == 100 ? 0.003 : 0.01);
      }
    }
  }
}

// Rounded as the standard encode rounds, with the blocks' samples at hand, every block keeps the
// standard file's DC and its AC coefficients at the same places with as many bits each, at coarse
// and fine steps: where the coefficient seen with steps of 1 leaves the quotient open, the one
// re-made from the samples must be libjpeg's own. Busy noise, hard edges and smooth ramps give
// many such open quotients.
TEST(StandardEstimate, RoundsEachBlockAsTheStandardFile) {
  constexpr int kWidth = 256, kHeight = 128;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  std::mt19937 rng(11);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int band = x / 64;
      const int v = band == 0   ? static_cast<int>(rng() % 256)
                    : band == 1 ? ((x / 3 + y / 5) % 2 ? 250 : 5)
                    : band == 2 ? (x * 3 + y * 2) % 256
                                : 128 + static_cast<int>(rng() % 9) - 4 + (y - 64);
      pixels[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  const std::vector<TCoefBlock> unit = GreyBlocks(pixels, kWidth, kHeight, 100);
  for (const int quality : {20, 50, 80, 95}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_GRAYSCALE;
    c.input_components = 1;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    std::uint16_t steps[DCTSIZE2];
    std::copy(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2, steps);
    const TQuantTable table =
        MakeQuantTable(steps, {c.dc_huff_tbl_ptrs[0]->bits, c.dc_huff_tbl_ptrs[0]->huffval},
                       {c.ac_huff_tbl_ptrs[0]->bits, c.ac_huff_tbl_ptrs[0]->huffval}, false);
    jpeg_destroy_compress(&c);
    const TStandardRounding rounding(table);
    const std::vector<TCoefBlock> standard = GreyBlocks(pixels, kWidth, kHeight, quality);
    int mismatches = 0;
    for (int by = 0; by < kHeight / 8; ++by) {
      const std::uint8_t* rows[8];
      for (int y = 0; y < 8; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(by * 8 + y) * kWidth;
      for (int bx = 0; bx < kWidth / 8; ++bx) {
        const std::size_t i = static_cast<std::size_t>(by * (kWidth / 8) + bx);
        TRoundedBlock ours;
        RoundAsStandard(unit[i], rounding, rows, 8 * bx, ours);
        const JCOEF* theirs = standard[i];
        bool same = ours.dc == theirs[0];
        int count = 0;
        for (int k = 1; k < DCTSIZE2; ++k) {
          const int v = theirs[kZigzagNatural[k]];
          if (v == 0) continue;
          same = same && count < ours.count && ours.pos[count] == k &&
                 std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)) == std::bit_width(unsigned{ours.mag[count]});
          ++count;
        }
        same = same && count == ours.count;
        mismatches += !same;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Rows that do not come as a whole picture's leave no estimate, and then the standard encode is
// always made.
TEST(StandardEstimate, RowsOutOfOrderLeaveNoEstimate) {
  TQuantTable table{};
  table.step.fill(8);
  const TStandardEstimate::TComponent comps[3] = {
      {2, 2, 4, 4, &table}, {1, 1, 2, 2, &table}, {1, 1, 2, 2, &table}};
  TCoefBlock blocks[4] = {};
  for (const bool progressive : {false, true}) {
    TStandardEstimate whole, skipped, partial;
    for (TStandardEstimate* e : {&whole, &skipped, &partial}) e->Start(progressive, 2, comps, 3);
    for (int group = 0; group < 2; ++group) {
      for (int r = 0; r < 2; ++r) whole.AddRow(0, r, blocks, 4, nullptr);
      whole.AddRow(1, 0, blocks, 2, nullptr);
      whole.AddRow(2, 0, blocks, 2, nullptr);
    }
    EXPECT_TRUE(whole.Usable());
    skipped.AddRow(0, 0, blocks, 4, nullptr);
    skipped.AddRow(1, 0, blocks, 2, nullptr);  // the second luma row is missing
    EXPECT_FALSE(skipped.Usable());
    partial.AddRow(0, 0, blocks, 4, nullptr);
    partial.AddRow(0, 1, blocks, 4, nullptr);
    EXPECT_FALSE(partial.Usable());  // the picture did not end
  }
}
