// Stretching, resampling and exact turns of packed 24-bit RGB pictures.
//
// The resamplers are separable: each target row blends a few source rows into one line, which
// is then filtered across. Indices and fixed-point weights are computed once per target column
// and per target row, so the inner loops do nothing but integer multiply-adds.
#include "uRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vellumo {

namespace {

constexpr int kChannels = 3;

// Weights are fixed point with kWeightBits fraction bits and sum exactly to kWeightOne, so a
// flat area stays exactly flat. The vertical pass keeps kKeepBits fraction bits of each value
// for the horizontal pass. Worst case of the Catmull-Rom lobes: 255 * 1.25 * 2^7 * 1.25 * 2^14 is
// well inside int32.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
constexpr int kKeepBits = 7;
constexpr int kFirstPassShift = kWeightBits - kKeepBits;
constexpr int kSecondPassShift = kWeightBits + kKeepBits;

void CheckSource(const TRGBImage& src, const char* what) {
  if (src.Empty() ||
      src.pixels.size() < static_cast<std::size_t>(src.width) * src.height * kChannels) {
    throw Exception(std::string(what) + ": the source picture is empty or incomplete");
  }
}

void CheckTargetSize(int width, int height, const char* what) {
  if (width <= 0 || height <= 0) {
    throw Exception(std::string(what) + ": invalid target size " + std::to_string(width) + " x " +
                    std::to_string(height));
  }
}

TRGBImage NewImage(int width, int height) {
  TRGBImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height * kChannels);
  return img;
}

// Copies whole pixels by precomputed source column and row indices.
TRGBImage GatherPixels(const TRGBImage& src, const std::vector<int>& cols,
                       const std::vector<int>& rows) {
  const int dw = static_cast<int>(cols.size());
  const int dh = static_cast<int>(rows.size());
  TRGBImage dst = NewImage(dw, dh);
  std::vector<std::size_t> offsets(dw);
  for (int x = 0; x < dw; ++x) offsets[x] = static_cast<std::size_t>(cols[x]) * kChannels;
  const std::size_t rowBytes = static_cast<std::size_t>(dw) * kChannels;
  for (int y = 0; y < dh; ++y) {
    std::uint8_t* d = dst.Row(y);
    if (y > 0 && rows[y] == rows[y - 1]) {  // a repeated row: copy the row just made
      std::memcpy(d, d - rowBytes, rowBytes);
      continue;
    }
    const std::uint8_t* s = src.Row(rows[y]);
    for (int x = 0; x < dw; ++x, d += kChannels) {
      const std::uint8_t* p = s + offsets[x];
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    }
  }
  return dst;
}

// Source index of each of n target pixels over a source of m pixels.
// Point sampling: floor(i * m / n), the left/top edges aligned.
std::vector<int> PointIndices(int m, int n) {
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = static_cast<int>(static_cast<std::int64_t>(i) * m / n);
  return idx;
}

// Nearest neighbour with pixel centres aligned: floor((i + 0.5) * m / n).
std::vector<int> NearestIndices(int m, int n) {
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) {
    idx[i] = static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * m / (2 * static_cast<std::int64_t>(n)));
  }
  return idx;
}

// Taps of a kernel along one axis: for target pixel i, Taps source indices (clamped to the
// source) and their fixed-point weights at [i * Taps, i * Taps + Taps).
struct TAxisTaps {
  std::vector<int> index;
  std::vector<std::int32_t> weight;
};

void CatmullRomWeights(double t, double w[4]) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  w[0] = 0.5 * (-t3 + 2.0 * t2 - t);
  w[1] = 0.5 * (3.0 * t3 - 5.0 * t2 + 2.0);
  w[2] = 0.5 * (-3.0 * t3 + 4.0 * t2 + t);
  w[3] = 0.5 * (t3 - t2);
}

template <int Taps>
TAxisTaps MakeTaps(int m, int n) {
  TAxisTaps taps;
  taps.index.resize(static_cast<std::size_t>(n) * Taps);
  taps.weight.resize(static_cast<std::size_t>(n) * Taps);
  const double ratio = static_cast<double>(m) / n;
  for (int i = 0; i < n; ++i) {
    const double u = (i + 0.5) * ratio - 0.5;  // source position, pixel centres aligned
    const double base = std::floor(u);
    const double t = u - base;
    double w[4];
    if constexpr (Taps == 2) {
      w[0] = 1.0 - t;
      w[1] = t;
    } else {
      CatmullRomWeights(t, w);
    }
    // The first tap sits Taps/2 - 1 pixels before floor(u).
    const int first = static_cast<int>(base) - (Taps / 2 - 1);
    std::int32_t sum = 0;
    int largest = 0;
    for (int k = 0; k < Taps; ++k) {
      const std::size_t at = static_cast<std::size_t>(i) * Taps + k;
      taps.index[at] = std::clamp(first + k, 0, m - 1);
      taps.weight[at] = static_cast<std::int32_t>(std::lround(w[k] * kWeightOne));
      sum += taps.weight[at];
      if (w[k] > w[largest]) largest = k;
    }
    // Rounding may leave the sum a unit off; the largest weight absorbs it.
    taps.weight[static_cast<std::size_t>(i) * Taps + largest] += kWeightOne - sum;
  }
  return taps;
}

// The vertical pass of one target row: every source column blended from the Taps source rows,
// kept with kKeepBits fraction bits. This loop runs over the full source width and vectorises.
template <int Taps>
void BlendRows(const std::uint8_t* const* rows, const std::int32_t* wy, std::size_t values,
               std::int32_t* out) {
  constexpr std::int32_t half = 1 << (kFirstPassShift - 1);
  for (std::size_t i = 0; i < values; ++i) {
    std::int32_t acc = half;
    for (int k = 0; k < Taps; ++k) acc += rows[k][i] * wy[k];
    out[i] = acc >> kFirstPassShift;
  }
}

// The horizontal pass of one target row, with the result clamped to 0..255.
template <int Taps>
void FilterColumns(const std::int32_t* line, const TAxisTaps& taps, int dw, std::uint8_t* d) {
  const int* idx = taps.index.data();
  const std::int32_t* wt = taps.weight.data();
  constexpr std::int32_t half = 1 << (kSecondPassShift - 1);
  for (int x = 0; x < dw; ++x, idx += Taps, wt += Taps, d += kChannels) {
    std::int32_t r = half, g = half, b = half;
    for (int k = 0; k < Taps; ++k) {
      const std::int32_t* p = line + static_cast<std::size_t>(idx[k]) * kChannels;
      r += p[0] * wt[k];
      g += p[1] * wt[k];
      b += p[2] * wt[k];
    }
    d[0] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(r >> kSecondPassShift, 0, 255));
    d[1] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(g >> kSecondPassShift, 0, 255));
    d[2] = static_cast<std::uint8_t>(std::clamp<std::int32_t>(b >> kSecondPassShift, 0, 255));
  }
}

// Vertical pass first: a shrink then filters horizontally only the target's rows, and the
// wide vertical pass is the part that vectorises.
template <int Taps>
TRGBImage ResampleSeparable(const TRGBImage& src, int dw, int dh) {
  const TAxisTaps cols = MakeTaps<Taps>(src.width, dw);
  const TAxisTaps rows = MakeTaps<Taps>(src.height, dh);
  TRGBImage dst = NewImage(dw, dh);
  const std::size_t lineValues = static_cast<std::size_t>(src.width) * kChannels;
  std::vector<std::int32_t> line(lineValues);
  for (int y = 0; y < dh; ++y) {
    const std::uint8_t* srcRows[Taps];
    for (int k = 0; k < Taps; ++k) srcRows[k] = src.Row(rows.index[static_cast<std::size_t>(y) * Taps + k]);
    BlendRows<Taps>(srcRows, rows.weight.data() + static_cast<std::size_t>(y) * Taps, lineValues, line.data());
    FilterColumns<Taps>(line.data(), cols, dw, dst.Row(y));
  }
  return dst;
}

TRGBImage RotateHalf(const TRGBImage& src) {
  const int sw = src.width;
  const int sh = src.height;
  TRGBImage dst = NewImage(sw, sh);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* s = src.Row(sh - 1 - y);
    std::uint8_t* d = dst.Row(y);
    for (int x = 0; x < sw; ++x, d += kChannels) {
      const std::uint8_t* p = s + static_cast<std::size_t>(sw - 1 - x) * kChannels;
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    }
  }
  return dst;
}

// A quarter turn, counter-clockwise or clockwise. Counter-clockwise, source (sx, sy) goes to
// (sy, W - 1 - sx): the top row becomes the left column read from bottom to top. Clockwise it
// goes to (H - 1 - sy, sx): the left column becomes the top row read from bottom to top.
template <bool CounterClockwise>
TRGBImage RotateQuarter(const TRGBImage& src) {
  const int sw = src.width;
  const int sh = src.height;
  TRGBImage dst = NewImage(sh, sw);
  const std::size_t dstStride = static_cast<std::size_t>(sh) * kChannels;
  // Square tiles keep both the reads and the scattered writes within a few cache lines.
  constexpr int kTile = 64;
  for (int by = 0; by < sh; by += kTile) {
    const int ey = std::min(by + kTile, sh);
    for (int bx = 0; bx < sw; bx += kTile) {
      const int ex = std::min(bx + kTile, sw);
      for (int sy = by; sy < ey; ++sy) {
        const std::uint8_t* s = src.Row(sy) + static_cast<std::size_t>(bx) * kChannels;
        for (int sx = bx; sx < ex; ++sx, s += kChannels) {
          std::size_t at;
          if constexpr (CounterClockwise) {
            at = static_cast<std::size_t>(sw - 1 - sx) * dstStride + static_cast<std::size_t>(sy) * kChannels;
          } else {
            at = static_cast<std::size_t>(sx) * dstStride + static_cast<std::size_t>(sh - 1 - sy) * kChannels;
          }
          std::uint8_t* d = dst.pixels.data() + at;
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      }
    }
  }
  return dst;
}

}  // namespace

TRGBImage StretchPoint(const TRGBImage& src, int width, int height) {
  CheckSource(src, "StretchPoint");
  CheckTargetSize(width, height, "StretchPoint");
  return GatherPixels(src, PointIndices(src.width, width), PointIndices(src.height, height));
}

TRGBImage Resample(const TRGBImage& src, int width, int height, TResampler resampler) {
  CheckSource(src, "Resample");
  CheckTargetSize(width, height, "Resample");
  switch (resampler) {
    case TResampler::Nearest:
      return GatherPixels(src, NearestIndices(src.width, width),
                          NearestIndices(src.height, height));
    case TResampler::Bilinear:
      return ResampleSeparable<2>(src, width, height);
    case TResampler::Bicubic:
      return ResampleSeparable<4>(src, width, height);
  }
  throw Exception("Resample: unknown resampler");
}

TRGBImage Rotate(const TRGBImage& src, TRotateAmount amount) {
  CheckSource(src, "Rotate");
  switch (amount) {
    case raNone:
      return src;
    case ra90:
      return RotateQuarter<true>(src);
    case ra180:
      return RotateHalf(src);
    case ra270:
      return RotateQuarter<false>(src);
  }
  throw Exception("Rotate: unknown rotation");
}

void PlaceOrientedRow(TRGBImage& out, const std::uint8_t* row, int sy, int sw, int sh, int orientation) {
  // Stored pixel (sx, sy) shows at (x, y) of the upright picture.
  auto put = [&](int sx, int x, int y) {
    std::uint8_t* d = out.Row(y) + static_cast<std::size_t>(x) * 3;
    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 3;
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
  };
  switch (orientation) {
    case 2: for (int sx = 0; sx < sw; ++sx) put(sx, sw - 1 - sx, sy); break;
    case 3: for (int sx = 0; sx < sw; ++sx) put(sx, sw - 1 - sx, sh - 1 - sy); break;
    case 4: std::memcpy(out.Row(sh - 1 - sy), row, static_cast<std::size_t>(sw) * 3); break;
    case 5: for (int sx = 0; sx < sw; ++sx) put(sx, sy, sx); break;
    case 6: for (int sx = 0; sx < sw; ++sx) put(sx, sh - 1 - sy, sx); break;
    case 7: for (int sx = 0; sx < sw; ++sx) put(sx, sh - 1 - sy, sw - 1 - sx); break;
    case 8: for (int sx = 0; sx < sw; ++sx) put(sx, sy, sw - 1 - sx); break;
    default: std::memcpy(out.Row(sy), row, static_cast<std::size_t>(sw) * 3); break;
  }
}

TRGBImage Orient(const TRGBImage& src, int orientation) {
  if (orientation < 2 || orientation > 8) return src;
  TRGBImage out;
  out.width = orientation >= 5 ? src.height : src.width;
  out.height = orientation >= 5 ? src.width : src.height;
  out.pixels.resize(src.pixels.size());
  for (int y = 0; y < src.height; ++y) PlaceOrientedRow(out, src.Row(y), y, src.width, src.height, orientation);
  return out;
}

int ComposeOrientation(int orientation, TRotateAmount turn) {
  // A small picture whose pixels are all different tells the eight orientations apart.
  TRGBImage probe;
  probe.width = 3;
  probe.height = 2;
  probe.pixels.resize(18);
  for (std::size_t i = 0; i < probe.pixels.size(); ++i) probe.pixels[i] = static_cast<std::uint8_t>(i);
  const TRGBImage wanted = Rotate(Orient(probe, orientation), turn);
  for (int candidate = 1; candidate <= 8; ++candidate) {
    const TRGBImage got = Orient(probe, candidate);
    if (got.width == wanted.width && got.height == wanted.height && got.pixels == wanted.pixels) return candidate;
  }
  throw Exception("ComposeOrientation: no orientation matches");
}

TResampler ResamplerFor(TResampleMode mode) {
  switch (mode) {
    case rmFastest:
      return TResampler::Nearest;
    case rmBest:
      return TResampler::Bicubic;
    case rmNone:  // does not resample with a kernel; a new picture starts bilinear
    case rmRecommended:
      break;
  }
  return TResampler::Bilinear;
}

int ShrunkSide(int side, double factor) { return std::max(1, static_cast<int>(std::nearbyint(side * factor))); }

bool ShrinkAndTurn(const TRGBImage& src, const TShrinkTurn& step, TRGBImage& out) {
  const int W = src.width;
  const int H = src.height;
  const int comparedSide = step.byBoth ? (H < W ? W : H) : step.byHeight ? H : W;
  const bool shrinkDue = step.maxPx > 0 && step.maxPx < comparedSide;
  if (!shrinkDue && step.turn == raNone) return false;
  TRGBImage shrunk;
  if (shrinkDue) {
    const double f = static_cast<double>(step.maxPx) / comparedSide;
    const int newWidth = ShrunkSide(W, f);
    const int newHeight = ShrunkSide(H, f);
    shrunk = step.mode == rmNone ? StretchPoint(src, newWidth, newHeight)
                                 : Resample(src, newWidth, newHeight, ResamplerFor(step.mode));
  }
  if (step.turn != raNone)
    out = Rotate(shrinkDue ? shrunk : src, step.turn);
  else
    out = std::move(shrunk);
  return true;
}

}  // namespace vellumo
