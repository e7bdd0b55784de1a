/*
 * Scores how alike two pictures of equal size are, as the mean structural similarity (SSIM) of
 * their luma. LumaSSIM makes a float luma plane of each and hands both to PlaneSSIM, which
 * averages the scores of an 11 x 11 Gaussian window over the positions where it fits wholly
 * inside. Smaller planes get a single score instead. Either way SsimOf makes each score from two
 * means, two variances and a covariance.
 */
#include "uSSIM.h"

#include <cmath>

namespace vellumo {

namespace {

constexpr int kWindow = 11;
constexpr double kSigma = 1.5;
// 6.5025 here and 58.5225 below keep the denominator in SsimOf above zero, so two black planes
// score 1 instead of 0/0.
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

double SsimOf(double ma, double mb, double va, double vb, double cov) {
  return ((2 * ma * mb + kC1) * (2 * cov + kC2)) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
}

// Small planes: one window of equal weights over all of it.
double WholePlaneSSIM(const float* A, const float* B, std::size_t n) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sa += A[i];
    sb += B[i];
    saa += double{A[i]} * A[i];
    sbb += double{B[i]} * B[i];
    sab += double{A[i]} * B[i];
  }
  const double ma = sa / n, mb = sb / n;
  return SsimOf(ma, mb, saa / n - ma * ma, sbb / n - mb * mb, sab / n - ma * mb);
}

}  // namespace

std::vector<float> LumaPlane(const TRGBImage& AImage) {
  std::vector<float> luma(static_cast<std::size_t>(AImage.width) * AImage.height);
  const std::uint8_t* p = AImage.pixels.data();
  for (std::size_t i = 0; i < luma.size(); ++i, p += 3) luma[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  return luma;
}

double PlaneSSIM(const float* A, const float* B, int AWidth, int AHeight) {
  // An empty plane counts as identical; going on would divide by a count of zero.
  if (AWidth <= 0 || AHeight <= 0) return 1.0;
  if (AWidth < kWindow || AHeight < kWindow)
    return WholePlaneSSIM(A, B, static_cast<std::size_t>(AWidth) * AHeight);

  double g[kWindow], gsum = 0;
  // The 5 is the centre of the 11 taps and must follow kWindow. Dividing by gsum makes the weights
  // sum to 1, so weighted sums are already means.
  for (int t = 0; t < kWindow; ++t) gsum += g[t] = std::exp(-(t - 5) * (t - 5) / (2 * kSigma * kSigma));
  for (double& v : g) v /= gsum;

  // Separable filter: each row is filtered across into a ring of the last 11 rows (five sums:
  // a, b, a*a, b*b, a*b), and those rows are combined downwards.
  const int ow = AWidth - kWindow + 1;
  const int oh = AHeight - kWindow + 1;
  std::vector<double> ring(static_cast<std::size_t>(kWindow) * 5 * ow);
  double total = 0;
  for (int y = 0; y < AHeight; ++y) {
    // Row 11 overwrites row 0, which the window ending at row 10 was the last to need.
    double* slot = ring.data() + static_cast<std::size_t>(y % kWindow) * 5 * ow;
    const float* ra = A + static_cast<std::size_t>(y) * AWidth;
    const float* rb = B + static_cast<std::size_t>(y) * AWidth;
    for (int x = 0; x < ow; ++x) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int t = 0; t < kWindow; ++t) {
        const double a = ra[x + t], b = rb[x + t];
        sa += g[t] * a;
        sb += g[t] * b;
        saa += g[t] * a * a;
        sbb += g[t] * b * b;
        sab += g[t] * a * b;
      }
      slot[x] = sa;
      slot[ow + x] = sb;
      slot[2 * ow + x] = saa;
      slot[3 * ow + x] = sbb;
      slot[4 * ow + x] = sab;
    }
    if (y < kWindow - 1) continue;
    for (int x = 0; x < ow; ++x) {
      double s[5] = {};
      for (int t = 0; t < kWindow; ++t) {
        // Oldest row first: at y = 12, t = 0 reads row 2 and t = 10 reads row 12, held in slot 1.
        const double* row = ring.data() + static_cast<std::size_t>((y - kWindow + 1 + t) % kWindow) * 5 * ow;
        for (int k = 0; k < 5; ++k) s[k] += g[t] * row[k * ow + x];
      }
      total += SsimOf(s[0], s[1], s[2] - s[0] * s[0], s[3] - s[1] * s[1], s[4] - s[0] * s[1]);
    }
  }
  return total / (static_cast<double>(ow) * oh);
}

double LumaSSIM(const TRGBImage& A, const TRGBImage& B) {
  // PlaneSSIM takes one width and height for both planes.
  if (A.width != B.width || A.height != B.height) throw EJPEG("SSIM of pictures of different sizes");
  const std::vector<float> a = LumaPlane(A), b = LumaPlane(B);
  return PlaneSSIM(a.data(), b.data(), A.width, A.height);
}

}  // namespace vellumo
