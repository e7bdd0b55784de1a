// The raster layer on small raw pictures, where every expected value can be worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "uRaster.h"

namespace vellumo {
namespace {

// A picture whose three channels all hold the given grey values, row by row.
TRGBImage Grey(int width, int height, const std::vector<int>& values) {
  TRGBImage img;
  img.width = width;
  img.height = height;
  for (int v : values) img.pixels.insert(img.pixels.end(), 3, static_cast<std::uint8_t>(v));
  return img;
}

TRGBImage Noise(int width, int height, std::uint32_t seed) {
  std::mt19937 rng(seed);
  TRGBImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (auto& p : img.pixels) p = static_cast<std::uint8_t>(rng() & 0xFF);
  return img;
}

// Grey values of a picture, checking that its channels agree.
std::vector<int> GreyValues(const TRGBImage& img) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) {
    EXPECT_EQ(img.pixels[i], img.pixels[i + 1]);
    EXPECT_EQ(img.pixels[i], img.pixels[i + 2]);
    out.push_back(img.pixels[i]);
  }
  return out;
}

std::array<int, 3> PixelAt(const TRGBImage& img, int x, int y) {
  const std::uint8_t* p = img.Row(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

using Scaler = std::function<TRGBImage(const TRGBImage&, int, int)>;

struct NamedScaler {
  std::string name;
  Scaler scale;
};

std::vector<NamedScaler> AllScalers() {
  return {
      {"point", [](const TRGBImage& s, int w, int h) { return StretchPoint(s, w, h); }},
      {"nearest", [](const TRGBImage& s, int w, int h) { return Resample(s, w, h, TResampler::Nearest); }},
      {"bilinear", [](const TRGBImage& s, int w, int h) { return Resample(s, w, h, TResampler::Bilinear); }},
      {"bicubic", [](const TRGBImage& s, int w, int h) { return Resample(s, w, h, TResampler::Bicubic); }},
  };
}

TEST(Raster, FlatPictureStaysFlatAndSameSizeIsIdentity) {
  const TRGBImage flat = [] {
    TRGBImage img;
    img.width = 7;
    img.height = 5;
    for (int i = 0; i < 35; ++i) img.pixels.insert(img.pixels.end(), {201, 17, 99});
    return img;
  }();
  const TRGBImage noise = Noise(13, 9, 7);
  const std::vector<std::pair<int, int>> sizes = {{3, 2}, {1, 1}, {7, 5}, {20, 11}, {1, 9}, {16, 1}};
  for (const auto& [name, scale] : AllScalers()) {
    SCOPED_TRACE(name);
    for (auto [w, h] : sizes) {
      const TRGBImage out = scale(flat, w, h);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(w) * h * 3);
      for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
        ASSERT_EQ(out.pixels[i], 201) << w << "x" << h;
        ASSERT_EQ(out.pixels[i + 1], 17) << w << "x" << h;
        ASSERT_EQ(out.pixels[i + 2], 99) << w << "x" << h;
      }
    }
    EXPECT_EQ(scale(noise, 13, 9).pixels, noise.pixels);
  }
}

// Shrinking a ramp 0, 10, ..., 70 to half its width shows where each kernel samples: the point
// stretch takes the left pixel of each pair, nearest the right one (pixel centres aligned), the
// interpolating kernels the midpoint, and Catmull-Rom feels the repeated edge pixels.
TEST(Raster, HalvingARampSamplesWhereEachKernelShould) {
  const TRGBImage ramp = Grey(8, 1, {0, 10, 20, 30, 40, 50, 60, 70});
  struct Case {
    std::string name;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"point", {0, 20, 40, 60}},
      {"nearest", {10, 30, 50, 70}},
      {"bilinear", {5, 25, 45, 65}},
      {"bicubic", {4, 25, 45, 66}},
  };
  const auto scalers = AllScalers();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(GreyValues(scalers[i].scale(ramp, 4, 1)), cases[i].expected);
  }
}

TEST(Raster, BilinearInterpolatesTwoByTwoNeighbours) {
  // Midpoint of four pixels.
  EXPECT_EQ(GreyValues(Resample(Grey(2, 2, {0, 100, 200, 40}), 1, 1, TResampler::Bilinear)),
            std::vector<int>({85}));
  // Doubling: quarter and three-quarter points inside, the edge pixels repeated outside.
  EXPECT_EQ(GreyValues(Resample(Grey(2, 1, {0, 200}), 4, 1, TResampler::Bilinear)),
            std::vector<int>({0, 50, 150, 200}));
}

TEST(Raster, BicubicOvershootIsClampedAtTheStep) {
  // Catmull-Rom rings next to a hard step; the rings must clip to 0 and 255, not wrap around.
  const TRGBImage step = Grey(6, 1, {255, 255, 255, 0, 0, 0});
  const std::vector<int> out = GreyValues(Resample(step, 24, 1, TResampler::Bicubic));
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out.front(), 255);
  EXPECT_EQ(out.back(), 0);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i], out[i - 1]) << "at " << i;
  // The same in the vertical pass.
  const std::vector<int> column =
      GreyValues(Resample(Grey(1, 6, {0, 0, 0, 255, 255, 255}), 1, 24, TResampler::Bicubic));
  for (std::size_t i = 1; i < column.size(); ++i) EXPECT_GE(column[i], column[i - 1]) << "at " << i;
}

TEST(Raster, OnePixelWideSourceSpreadsItsColumn) {
  // A 1 x 4 vertical ramp to 3 x 2: every row is flat, sampled at source rows 0.5 and 2.5.
  const TRGBImage column = Grey(1, 4, {0, 60, 120, 180});
  struct Case {
    TResampler resampler;
    int top, bottom;
  };
  const std::vector<Case> cases = {
      {TResampler::Nearest, 60, 180},
      {TResampler::Bilinear, 30, 150},
      {TResampler::Bicubic, 26, 154},  // edge rows repeated: (0, 0, 60, 120) and (60, 120, 180, 180)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.resampler));
    EXPECT_EQ(GreyValues(Resample(column, 3, 2, c.resampler)),
              std::vector<int>({c.top, c.top, c.top, c.bottom, c.bottom, c.bottom}));
  }
  EXPECT_EQ(GreyValues(StretchPoint(column, 3, 2)), std::vector<int>({0, 0, 0, 120, 120, 120}));
}

TEST(Raster, QuarterAndHalfTurnsMovePixelsExactly) {
  // a b c        ra90:  c f    ra270:  d a    ra180:  f e d
  // d e f               b e            e b            c b a
  //                     a d            f c
  const TRGBImage src = Grey(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    TRotateAmount amount;
    int width, height;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {raNone, 3, 2, {1, 2, 3, 4, 5, 6}},
      {ra90, 2, 3, {3, 6, 2, 5, 1, 4}},
      {ra180, 3, 2, {6, 5, 4, 3, 2, 1}},
      {ra270, 2, 3, {4, 1, 5, 2, 6, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.amount));
    const TRGBImage out = Rotate(src, c.amount);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(GreyValues(out), c.expected);
  }
}

TEST(Raster, TurnsComposeOnPicturesLargerThanATile) {
  // Sizes that are not multiples of the copy tiles, with distinct colour channels.
  const TRGBImage src = Noise(131, 67, 3);
  const TRGBImage left = Rotate(src, ra90);
  ASSERT_EQ(left.width, 67);
  ASSERT_EQ(left.height, 131);
  EXPECT_EQ(PixelAt(left, 0, 0), PixelAt(src, 130, 0));
  EXPECT_EQ(PixelAt(left, 66, 130), PixelAt(src, 0, 66));
  EXPECT_EQ(Rotate(left, ra270).pixels, src.pixels);
  EXPECT_EQ(Rotate(left, ra90).pixels, Rotate(src, ra180).pixels);
  EXPECT_EQ(Rotate(Rotate(src, ra180), ra180).pixels, src.pixels);
}

// A decode turns a picture by its EXIF orientation and a user's turn at once; the one
// orientation standing for both must give exactly the pixels of the two steps.
TEST(Raster, OneOrientationDoesWhatOrientingThenTurningDoes) {
  TRGBImage picture;
  picture.width = 5;
  picture.height = 3;
  for (int i = 0; i < 5 * 3 * 3; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i * 5));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (TRotateAmount turn : {raNone, ra90, ra180, ra270}) {
      SCOPED_TRACE(std::to_string(orientation) + " then " + std::to_string(static_cast<int>(turn)));
      const TRGBImage twoSteps = Rotate(Orient(picture, orientation), turn);
      const TRGBImage oneStep = Orient(picture, ComposeOrientation(orientation, turn));
      EXPECT_EQ(oneStep.width, twoSteps.width);
      EXPECT_EQ(oneStep.pixels, twoSteps.pixels);
    }
  }
}

TEST(Raster, RefusesEmptySourcesAndTargets) {
  const TRGBImage empty;
  TRGBImage truncated = Grey(4, 4, {1, 2, 3});
  EXPECT_THROW(StretchPoint(empty, 2, 2), Exception);
  EXPECT_THROW(Resample(truncated, 2, 2, TResampler::Bicubic), Exception);
  EXPECT_THROW(Rotate(empty, ra90), Exception);
  EXPECT_THROW(Resample(Grey(1, 1, {5}), 0, 3, TResampler::Bilinear), Exception);
  EXPECT_THROW(StretchPoint(Grey(1, 1, {5}), 3, -1), Exception);
}

}  // namespace
}  // namespace vellumo
