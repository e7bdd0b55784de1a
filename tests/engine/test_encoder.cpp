// The smaller encoder (uEncoder) and the SSIM it is judged by (uSSIM).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "uEncoder.h"
#include "uJPEGImage.h"
#include "uSSIM.h"
#include "uZigzag.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

TBytes Encode(const TRGBImage& pixels, int quality, TEncoding encoding, bool progressive = false) {
  // A progressive source makes a progressive result, as in a run.
  TJPEGImage image;
  if (progressive) {
    image.LoadFromBytes(EncodeWithLibjpeg(pixels, 95, true));
  } else {
    image.Assign(pixels);
  }
  image.SetEncoding(encoding);
  image.SetQuality(quality);
  image.Compress();
  return image.Save();
}

// The quantisation tables a file carries (the payloads of its DQT segments).
std::vector<TBytes> Tables(const TBytes& jpeg) { return SegmentsOf(jpeg, 0xDB); }

// The DQT payloads of the smaller encoder's own tables at a quality: each table's number, then
// its steps in zig-zag order.
std::vector<TBytes> OwnTables(int quality) {
  static constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  std::uint16_t steps[2][64];
  SmallerSteps(quality, steps[0], steps[1]);
  std::vector<TBytes> tables(2);
  for (int n = 0; n < 2; ++n) {
    tables[n].push_back(static_cast<std::uint8_t>(n));
    for (int k = 0; k < 64; ++k) tables[n].push_back(static_cast<std::uint8_t>(steps[n][kNatural[k]]));
  }
  return tables;
}

double SsimOf(const TRGBImage& reference, const TBytes& jpeg) { return LumaSSIM(reference, DecodeWithLibjpeg(jpeg)); }

}  // namespace

// The reference pair and its value come from scikit-image 0.19.3 (Debian's python3-skimage):
// structural_similarity(a, b, gaussian_weights=True, sigma=1.5, use_sample_covariance=False,
// data_range=255) on these two 64 x 48 planes.
TEST(SSIM, MatchesTheReferenceImplementation) {
  constexpr int W = 64, H = 48;
  std::vector<float> a(W * H), b(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int va = (x * x + 3 * y * x + 5 * y) % 256;
      const int vb = va * 3 / 5 + 50 + 3 * ((x * 31 + y * 17) % 13 - 6) + ((x / 8 + y / 8) % 2 ? 20 : 0);
      a[y * W + x] = static_cast<float>(va);
      b[y * W + x] = static_cast<float>(std::clamp(vb, 0, 255));
    }
  EXPECT_NEAR(PlaneSSIM(a.data(), b.data(), W, H), 0.8585703284477709, 1e-9);
  EXPECT_DOUBLE_EQ(PlaneSSIM(a.data(), a.data(), W, H), 1.0);

  // Two flat planes: no variance, so only the means compare: (2ab + C1) / (a^2 + b^2 + C1).
  const std::vector<float> flat100(W * H, 100.0f), flat120(W * H, 120.0f);
  const double c1 = (0.01 * 255) * (0.01 * 255);
  EXPECT_NEAR(PlaneSSIM(flat100.data(), flat120.data(), W, H), (2 * 100.0 * 120 + c1) / (100.0 * 100 + 120.0 * 120 + c1),
              1e-9);
}

TEST(SSIM, LumaOfRgbPictures) {
  const TRGBImage photo = MakePhoto(80, 60, 4);
  EXPECT_DOUBLE_EQ(LumaSSIM(photo, photo), 1.0);
  // Smaller than the window: one window over the whole picture.
  const TRGBImage tiny = MakePhoto(5, 7, 2);
  EXPECT_DOUBLE_EQ(LumaSSIM(tiny, tiny), 1.0);
  EXPECT_LT(LumaSSIM(photo, DecodeWithLibjpeg(EncodeWithLibjpeg(photo, 20))), 0.99);
  EXPECT_THROW(LumaSSIM(photo, tiny), EJPEG);
}

// Plain rounding is to the nearest step, an exact half towards zero; the trellis only ever moves a value towards
// zero, never changes a sign or the DC, and gives up little: what it keeps is what matters most.
TEST(QuantiseBlock, TrellisOnlyShrinksValues) {
  const std::uint16_t steps[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // libjpeg's standard luminance AC table (bits[1..16], then the symbols in code order).
  const std::uint8_t dcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::uint8_t acBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  std::vector<std::uint8_t> acValues(162);
  // Only the code lengths matter here: any order of the 162 symbols with these lengths will do.
  {
    std::vector<std::uint8_t> symbols{0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
      for (int size = 1; size <= 10; ++size) symbols.push_back(static_cast<std::uint8_t>(run << 4 | size));
    std::copy(symbols.begin(), symbols.end(), acValues.begin());
  }
  const TQuantTable baseline = MakeQuantTable(steps, {dcBits, dcValues}, {acBits, acValues.data()}, false);
  // As a progressive scan prices it, with the luma's AC split into two bands.
  TQuantTable progressive = baseline;
  PriceProgressive(progressive, 3);

  std::mt19937 rng(5);
  std::normal_distribution<double> spread(0, 1);
  int shrunk = 0;
  for (int n = 0; n < 400; ++n) {
    const TQuantTable& table = n % 2 ? progressive : baseline;
    TCoefBlock input{};
    input[0] = static_cast<std::int16_t>(spread(rng) * 300);
    for (int i = 1; i < 64; ++i) input[i] = static_cast<std::int16_t>(spread(rng) * 400 / (1 + i / 4));
    TCoefBlock rounded, trellis;
    std::copy(std::begin(input), std::end(input), std::begin(rounded));
    std::copy(std::begin(input), std::end(input), std::begin(trellis));
    QuantiseBlock(rounded, table, false);
    QuantiseBlock(trellis, table, true);
    for (int i = 0; i < 64; ++i) {
      const int c = input[i], q = steps[i];
      const int expected = c >= 0 ? (c + (q - 1) / 2) / q : -((-c + (q - 1) / 2) / q);
      ASSERT_EQ(rounded[i], expected) << "coefficient " << i << " of block " << n;
      if (i == 0) {
        ASSERT_EQ(trellis[0], rounded[0]);
        continue;
      }
      ASSERT_LE(std::abs(trellis[i]), std::abs(rounded[i])) << "coefficient " << i << " of block " << n;
      ASSERT_TRUE(trellis[i] == 0 || (trellis[i] > 0) == (rounded[i] > 0));
      if (trellis[i] != rounded[i]) ++shrunk;
    }
  }
  EXPECT_GT(shrunk, 0);
}

// What ending a block costs decides whether a lone value is worth its code. A baseline block
// pays an end-of-block code whatever it holds; in a progressive scan a band with no value costs
// about a bit (the block joins an end-of-band run), a band whose last value is at its last
// position pays no end, and a run of zeros starts at its band's start. The value here (exactly one
// step, where the worst-spot rule just allows zeroing it) is kept when its code and end cost less
// than a step's squared error, and an end-of-block code costs 12 bits.
TEST(QuantiseBlock, BlockEndsArePricedAsTheScansCodeThem) {
  std::uint16_t steps[64];
  std::fill(std::begin(steps), std::end(steps), std::uint16_t{1});
  // Codes only for run 0 and run 1 with one bit of value (2 bits each) and the end of block (12).
  const std::uint8_t lengths[17] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  const std::uint8_t symbols[3] = {0x01, 0x11, 0x00};
  const TQuantTable baseline = MakeQuantTable(steps, {lengths, symbols}, {lengths, symbols}, false);
  const struct {
    const char* name;
    int zigzag;      // where the value is
    int secondBand;  // -1: baseline
    bool kept;
  } cases[] = {
      {"baseline: zeroing it still pays the end of block", 1, -1, true},
      {"progressive, one band: an empty band costs a bit", 1, 0, false},
      {"two bands, the value ends the first: no end for it", 2, 3, true},
      {"one band, the same value: an end of block", 2, 0, false},
      {"second band, its run from the band's start", 63, 63, true},
      {"one band, a run of 62 zeros without codes", 63, 0, false},
      {"baseline, the same", 63, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQuantTable table = baseline;
    if (c.secondBand >= 0) PriceProgressive(table, c.secondBand);
    TCoefBlock block{};
    block[kZigzagNatural[c.zigzag]] = 1;
    QuantiseBlock(block, table, true);
    EXPECT_EQ(block[kZigzagNatural[c.zigzag]], c.kept ? 1 : 0);
  }
}

// Plain rounding is exact division at every baseline step, out to values no DCT of 8-bit samples
// reaches (the extremes of 16 bits), with the AC clamped to what baseline coding carries.
TEST(QuantiseBlock, RoundingIsExactAtEveryStep) {
  const std::uint8_t lengths[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t symbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-2047, 2047), wide(-32768, 32767), pick(0, 5);
  for (int step = 1; step <= 255; ++step) {
    std::uint16_t steps[64];
    std::fill(std::begin(steps), std::end(steps), static_cast<std::uint16_t>(step));
    // Every other position a neighbour of the step's own: the half that rounds down, the one above.
    steps[5] = static_cast<std::uint16_t>(256 - step);
    const TQuantTable table = MakeQuantTable(steps, {lengths, symbols}, {lengths, symbols}, false);
    for (int n = 0; n < 40; ++n) {
      TCoefBlock block;
      for (int i = 0; i < 64; ++i) {
        const int q = steps[i], half = q / 2 + (i % 2);
        const int choices[6] = {any(rng), wide(rng), half, -half, 2047 * (i % 2 ? 1 : -1), (i % 2 ? 32767 : -32768)};
        block[i] = static_cast<std::int16_t>(choices[pick(rng)]);
      }
      TCoefBlock rounded;
      std::copy(std::begin(block), std::end(block), std::begin(rounded));
      QuantiseBlock(rounded, table, false);
      for (int i = 0; i < 64; ++i) {
        const int c = block[i], q = steps[i], limit = i == 0 ? 2047 : 1023;
        const int magnitude = std::min(((c < 0 ? -c : c) + (q - 1) / 2) / q, limit);
        ASSERT_EQ(rounded[i], c < 0 ? -magnitude : magnitude) << "step " << q << ", value " << c << " at " << i;
      }
    }
  }
}

// A block's mask in zig-zag order, from its table look-ups, is the bit-by-bit one, for masks of
// each single position, of random blocks and of full ones.
TEST(ZigzagMask, MovesEveryBitToItsZigzagPosition) {
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> masks{0, ~std::uint64_t{0}};
  for (int n = 0; n < 64; ++n) masks.push_back(std::uint64_t{1} << n);
  for (int n = 0; n < 500; ++n) masks.push_back(rng() & rng());
  for (const std::uint64_t natural : masks) {
    std::uint64_t expected = 0;
    TCoefBlock block{};
    for (int k = 0; k < 64; ++k) {
      const int n = kZigzagNatural[k];
      if (natural >> n & 1) {
        expected |= std::uint64_t{1} << k;
        block[n] = static_cast<std::int16_t>(k % 2 ? -2047 + k : 32767 - k);
      }
    }
    ASSERT_EQ(ZigzagMask(natural), expected) << std::hex << natural;
    ASSERT_EQ(NonZeroNatural(block), natural) << std::hex << natural;
  }
}

// Where the worst spots are: at coarse steps the trellis may drop a lone coefficient a little above
// half a step from a flat block, but not the same coefficient beside strong detail (an edge, where
// butteraugli finds its worst spots), nor from any block at fine steps.
TEST(QuantiseBlock, FlatBlocksMayLoseMoreAtCoarseSteps) {
  std::uint16_t coarse[64], fine[64];
  for (int i = 0; i < 64; ++i) {
    coarse[i] = 16;
    fine[i] = i == 0 ? 4 : 10;  // the DC step tells how coarse the table is
  }
  const std::uint8_t dcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::uint8_t acBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  std::vector<std::uint8_t> acValues{0x00, 0xF0};
  for (int run = 0; run < 16; ++run)
    for (int size = 1; size <= 10; ++size) acValues.push_back(static_cast<std::uint8_t>(run << 4 | size));
  const struct {
    const char* name;
    const std::uint16_t* steps;
    bool busy;
    bool dropped;
  } cases[] = {
      {"flat block, coarse steps", coarse, false, true},
      {"beside strong detail, coarse steps", coarse, true, false},
      {"flat block, fine steps", fine, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TQuantTable table = MakeQuantTable(c.steps, {dcBits, dcValues}, {acBits, acValues.data()}, false);
    const int step = c.steps[1];
    TCoefBlock block{};
    block[0] = static_cast<std::int16_t>(10 * step);
    block[27] = static_cast<std::int16_t>(step * 2 / 3);  // 0.6 to 0.7 steps: rounds to 1
    if (c.busy)  // whole steps, which no choice changes: only the block's energy counts
      for (int n : {1, 8, 9}) block[n] = static_cast<std::int16_t>(-40 * step);
    QuantiseBlock(block, table, true);
    EXPECT_EQ(block[27], c.dropped ? 0 : 1);
  }
}

// At every quality a smaller file is no larger than the standard one, carries the smaller
// encoder's own tables at that quality (or the standard ones, where the standard encode came out
// smaller and was kept), stays progressive when its source was, and decodes without a warning.
TEST(SmallerEncoding, NeverLargerThanStandardAtAnyQuality) {
  const struct {
    const char* name;
    TRGBImage pixels;
    bool progressive;
  } cases[] = {
      {"photo", MakePhoto(160, 120, 7), false},
      {"progressive photo", MakePhoto(96, 80, 8), true},
      {"flat quadrants", Quadrants(64, 48), false},
      {"odd size", MakePhoto(37, 23, 9), false},
      {"one pixel", MakePhoto(1, 1, 3), false},
  };
  for (const auto& c : cases) {
    for (int quality = 1; quality <= 100; ++quality) {
      SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
      const TBytes standard = Encode(c.pixels, quality, ecStandard, c.progressive);
      const TBytes smaller = Encode(c.pixels, quality, ecSmaller, c.progressive);
      ASSERT_LE(smaller.size(), standard.size());
      const std::vector<TBytes> tables = Tables(smaller);
      ASSERT_TRUE(tables == OwnTables(quality) || tables == Tables(standard));
      ASSERT_EQ(SegmentsOf(smaller, 0xC2).size(), c.progressive ? 1u : 0u);
      TJPEGImage check;  // the engine's own decoder fails on any damage warning
      check.LoadFromBytes(smaller);
      ASSERT_EQ(check.Pixels().width, c.pixels.width);
    }
  }
}

// On pictures of a megapixel and more the smaller encoder encodes the standard picture beside it
// only when its result comes near its own estimate of the standard's size. Baseline and
// progressive, across the qualities, it still never writes more than the standard encode.
TEST(SmallerEncoding, NeverLargerOnAMegapixelPicture) {
  const TRGBImage photo = MakePhoto(1024, 1024, 31);
  for (const bool progressive : {false, true}) {
    for (int quality : {1, 30, 60, 70, 80, 85, 89, 92, 95, 100}) {
      SCOPED_TRACE((progressive ? "progressive, quality " : "baseline, quality ") + std::to_string(quality));
      EXPECT_LE(Encode(photo, quality, ecSmaller, progressive).size(),
                Encode(photo, quality, ecStandard, progressive).size());
    }
  }
}

// For the same look (luma SSIM) the smaller encoder never needs more bytes than the standard one:
// the bytes on its rate-quality curve at the SSIM of the standard encode at 60 and 75 (log-linear
// between neighbouring qualities) are at most the standard's, and clearly fewer on a smooth
// picture.
TEST(SmallerEncoding, NoMoreBytesForTheSameLook) {
  const struct {
    const char* name;
    TRGBImage pixels;
    double atMost;  // bytes at equal SSIM, smaller / standard
  } cases[] = {
      {"noisy photo-like picture", MakePhoto(320, 240, 12), 1.0},
      {"smooth picture", Quadrants(320, 240), 0.9},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<double, double>> curve;  // (SSIM, bytes) by rising quality
    for (int q = 30; q <= 98; q += 4) {
      const TBytes b = Encode(c.pixels, q, ecSmaller);
      curve.emplace_back(SsimOf(c.pixels, b), static_cast<double>(b.size()));
    }
    for (int quality : {60, 75}) {
      SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
      const TBytes standard = Encode(c.pixels, quality, ecStandard);
      const double target = SsimOf(c.pixels, standard);
      double bytes = -1;
      for (std::size_t i = 1; i < curve.size() && bytes < 0; ++i) {
        const auto [s0, b0] = curve[i - 1];
        const auto [s1, b1] = curve[i];
        if (target >= s0 && target <= s1) {
          const double t = s1 == s0 ? 0 : (target - s0) / (s1 - s0);
          bytes = std::exp(std::log(b0) + t * (std::log(b1) - std::log(b0)));
        }
      }
      ASSERT_GT(bytes, 0) << "the standard's SSIM " << target << " is outside the smaller curve";
      EXPECT_LE(bytes / static_cast<double>(standard.size()), c.atMost);
    }
  }
}

namespace {

// The worst 8x8 block of a picture against its source: the mean squared luma difference there.
double WorstBlockError(const TRGBImage& source, const TBytes& jpeg) {
  const std::vector<float> a = LumaPlane(source), b = LumaPlane(DecodeWithLibjpeg(jpeg));
  double worst = 0;
  for (int by = 0; by + 8 <= source.height; by += 8)
    for (int bx = 0; bx + 8 <= source.width; bx += 8) {
      double sum = 0;
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x) {
          const double d = a[std::size_t(y) * source.width + x] - b[std::size_t(y) * source.width + x];
          sum += d * d;
        }
      worst = std::max(worst, sum / 64);
    }
  return worst;
}

}  // namespace

// "Quality N" looks as the standard encode at N looks, on the whole (the smaller encoder's own
// tables are scaled for that) and also where it looks worst: the smaller encoder saves its bytes
// where the loss is spread thin, and never lets one block lose much more than rounding would (a
// noisy photo, a smooth one, and flat colours with sharp edges).
TEST(SmallerEncoding, TheWorstSpotLooksAsTheStandardsDoes) {
  const struct {
    const char* name;
    TRGBImage pixels;
  } cases[] = {
      {"noisy photo-like picture", MakePhoto(256, 192, 21)},
      {"smooth picture", Quadrants(256, 192)},
      {"flat colours and edges", [] {
         TRGBImage p = Quadrants(256, 192);
         for (int y = 0; y < p.height; ++y)
           for (int x = 0; x < p.width; ++x)
             if ((x / 24 + y / 16) % 3 == 0) std::fill_n(p.Row(y) + x * 3, 3, std::uint8_t{20});
         return p;
       }()},
  };
  for (const auto& c : cases) {
    for (int quality : {50, 70, 80, 90}) {
      SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
      const TBytes standard = Encode(c.pixels, quality, ecStandard);
      const TBytes smaller = Encode(c.pixels, quality, ecSmaller);
      EXPECT_LE(WorstBlockError(c.pixels, smaller), 1.1 * WorstBlockError(c.pixels, standard) + 0.05);
      EXPECT_GE(SsimOf(c.pixels, smaller), SsimOf(c.pixels, standard) - 0.01);
    }
  }
}

namespace {

enum class THow { Whole, Streamed, HalfSize, GivenPixels };

// A source loaded as a run loads it, encoded again at quality as the run would.
TBytes Recompress(const TBytes& source, TEncoding encoding, int quality, THow how) {
  TJPEGImage image;
  image.LoadFromBytes(source);
  if (how == THow::GivenPixels) image.Assign(DecodeWithLibjpeg(source));
  if (how == THow::HalfSize) image.SetScale(1);
  image.SetEncoding(encoding);
  image.SetQuality(quality);
  if (how == THow::Streamed) {
    EXPECT_TRUE(image.CompressStreamed());
  } else {
    image.Compress();
  }
  return image.Save();
}

}  // namespace

// A file that libjpeg saved at the quality asked for gets the standard tables back, decoded whole
// or streamed, baseline or progressive, rounded as the standard encode rounds: its pixels then
// come back to nearly what it held, as the standard encode's do, where our own steps (or the
// trellis) would lose them a second time. Not at another quality, nor for pixels that are no
// longer the stream's own (a smaller decode, pixels given, turned or mirrored); a grey source
// has a luma table only to give.
TEST(SmallerEncoding, ASourceSavedAtTheAskedQualityKeepsTheStandardTables) {
  const TRGBImage photo = MakePhoto(640, 432, 41);
  const TBytes baseline = EncodeWithLibjpeg(photo, 90);
  const TBytes progressive = EncodeWithLibjpeg(photo, 90, true);
  const std::vector<std::uint8_t> greyPlane = [&] {
    std::vector<std::uint8_t> g(std::size_t(photo.width) * photo.height);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = photo.pixels[i * 3 + 1];
    return g;
  }();
  const TBytes grey = EncodeGrayWithLibjpeg(greyPlane, photo.width, photo.height, TEncodeOptions{});
  const auto turned = [&](int orientation) {
    TExifFields exif;
    exif.orientation = orientation;
    return WithSegments(baseline, {{0xE1, MakeExif(exif)}});
  };
  const TBytes sideways = turned(6), mirrored = turned(2);
  const struct {
    const char* name;
    const TBytes& source;
    int quality;
    THow how;
    bool standardLuma, standardChroma;
  } cases[] = {
      {"baseline", baseline, 90, THow::Whole, true, true},
      {"baseline streamed", baseline, 90, THow::Streamed, true, true},
      {"progressive", progressive, 90, THow::Whole, true, true},
      {"progressive streamed", progressive, 90, THow::Streamed, true, true},
      {"grey", grey, 90, THow::Whole, true, false},
      {"another quality", baseline, 80, THow::Whole, false, false},
      {"half size", baseline, 90, THow::HalfSize, false, false},
      {"given pixels", baseline, 90, THow::GivenPixels, false, false},
      {"turned by its EXIF", sideways, 90, THow::Whole, false, false},
      {"mirrored by its EXIF, streamed", mirrored, 90, THow::Streamed, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes standard = Recompress(c.source, ecStandard, c.quality, c.how);
    const TBytes smaller = Recompress(c.source, ecSmaller, c.quality, c.how);
    const std::vector<TBytes> tables = Tables(smaller), standardTables = Tables(standard), own = OwnTables(c.quality);
    // A grey source's smaller file is grey, its standard file colour.
    const bool oneComponent = &c.source == &grey;
    ASSERT_EQ(tables.size(), oneComponent ? 1u : 2u);
    ASSERT_EQ(standardTables.size(), 2u);
    EXPECT_EQ(tables[0], c.standardLuma ? standardTables[0] : own[0]);
    if (!oneComponent) EXPECT_EQ(tables[1], c.standardChroma ? standardTables[1] : own[1]);
    EXPECT_LE(smaller.size(), standard.size());
    // Rounded as the standard encode rounds, they are the standard's pixels.
    if (c.standardLuma) EXPECT_EQ(DecodeWithLibjpeg(smaller).pixels, DecodeWithLibjpeg(standard).pixels);
  }
}
