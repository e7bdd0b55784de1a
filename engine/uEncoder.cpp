#include "uEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumo {

namespace {

// Zig-zag position -> natural position, and back.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
struct TZigzag {
  int of[64];
  constexpr TZigzag() : of() {
    for (int k = 0; k < 64; ++k) of[kNatural[k]] = k;
  }
};
constexpr TZigzag kZigzagTable;
constexpr const int* kZigzag = kZigzagTable.of;

// Lambda in quantisation steps squared per bit. Chroma gets a larger one: the eye forgives its
// errors more than those of brightness.
constexpr float kLumaLambda = 0.08f;
constexpr float kChromaLambda = 0.16f;

// AC energy (mean square, orthonormal DCT units) at which a block's lambda is halved and its
// worst-spot share is kWorstSpotShare.
constexpr float kBusyEnergy = 400.0f;

// How much more squared error than plain rounding the trellis may leave in one block (see the
// end of QuantiseBlock). One share for every block (1: tighter costs more bytes at equal
// butteraugli and SSIM than it gains, looser loses under butteraugli's max) has to be tight for
// the busy blocks, edges above all, where butteraugli finds its worst spots, and so keeps the
// flat ones, where most of the trellis's savings are, from most of them. So the share is
// kFlatSpotShare * (kBusyEnergy / (kBusyEnergy + energy))^2: four times kWorstSpotShare for a flat
// block, the same at kBusyEnergy, less above. Only at the coarser steps, though: at fine ones
// (a DC step of kTightStep or less: luma from quality 80, chroma from 85) every block keeps
// kWorstSpotShare, since there a looser share made single spots clearly worse, most of all on
// sources saved at about that quality, which the standard encode reproduces almost exactly; the
// share is wholly the flat/busy one from a DC step of kLooseStep (below quality 60).
constexpr float kWorstSpotShare = 1.0f;
constexpr float kFlatSpotShare = 4.0f;
constexpr float kTightStep = 5.0f;
constexpr float kLooseStep = 11.0f;

constexpr int kMaxAc = 1023;   // 10 bits: the largest AC value baseline Huffman coding carries
constexpr int kMaxDc = 2047;
constexpr std::uint8_t kMissingCode = 24;  // a symbol the starting table has no code for: costly

// Bits of v >= 0: its size category.
int BitSize(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v))); }

// Bit n set when |ABlock[n]| > step / 2, i.e. when rounding keeps coefficient n.
std::uint64_t KeptNatural(const TCoefBlock& ABlock, const TQuantTable& T) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i + 8));
    const __m128i absA = _mm_max_epi16(a, _mm_sub_epi16(zero, a));
    const __m128i absB = _mm_max_epi16(b, _mm_sub_epi16(zero, b));
    const __m128i ta = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T.keepAbove.data() + i));
    const __m128i tb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T.keepAbove.data() + i + 8));
    const __m128i keep = _mm_packs_epi16(_mm_cmpgt_epi16(_mm_add_epi16(absA, absA), ta),
                                         _mm_cmpgt_epi16(_mm_add_epi16(absB, absB), tb));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(keep))) << i;
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int n = 0; n < 64; ++n) {
    const int c = ABlock[n];
    mask |= static_cast<std::uint64_t>(2 * (c < 0 ? -c : c) > T.keepAbove[n]) << n;
  }
  return mask;
#endif
}

// |c| / step rounded to the nearest whole number, an exact half towards zero.
int RoundedMagnitude(int absolute, int step) { return (absolute + (step - 1) / 2) / step; }

// The same with the step's inverse, without a division: the float quotient is within one of the
// whole one, which the two corrections make exact.
int RoundedMagnitude(int absolute, int step, float inverse) {
  const int x = absolute + (step - 1) / 2;
  int q = static_cast<int>(static_cast<float>(x) * inverse);
  q += (q + 1) * step <= x;
  q -= q * step > x;
  return q;
}

// Mean square of the AC coefficients: how busy the block is.
float AcEnergy(const TCoefBlock& ABlock) {
#if defined(__SSE2__)
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(v, v));
  }
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  const std::int64_t total = std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#else
  std::int64_t total = 0;
  for (int i = 0; i < 64; ++i) total += ABlock[i] * ABlock[i];
#endif
  return static_cast<float>(total - std::int64_t{ABlock[0]} * ABlock[0]) / 63.0f;
}

// The AC coefficients rounding keeps, as a mask in zig-zag order.
std::uint64_t KeptZigzag(const TCoefBlock& ABlock, const TQuantTable& T) {
  std::uint64_t kept = 0;
  for (std::uint64_t natural = KeptNatural(ABlock, T) & ~std::uint64_t{1}; natural; natural &= natural - 1)
    kept |= std::uint64_t{1} << kZigzag[std::countr_zero(natural)];
  return kept;
}

}  // namespace

const char* EncodingName(TEncoding AEncoding) { return AEncoding == ecStandard ? "standard" : "smaller"; }

bool EncodingFromName(const char* AName, TEncoding& AEncoding) {
  if (std::strcmp(AName, "smaller") == 0) {
    AEncoding = ecSmaller;
    return true;
  }
  if (std::strcmp(AName, "standard") == 0) {
    AEncoding = ecStandard;
    return true;
  }
  return false;
}

namespace {

template <std::size_t N>
void CodeLengths(THuffSpec ASpec, std::array<std::uint8_t, N>& ALengths) {
  ALengths.fill(kMissingCode);
  // Canonical Huffman: the codes of length L are the next bits[L] symbols.
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len)
    for (int n = 0; n < ASpec.bits[len] && k < 256; ++n, ++k)
      if (ASpec.values[k] < N) ALengths[ASpec.values[k]] = static_cast<std::uint8_t>(len);
}

}  // namespace

TQuantTable MakeQuantTable(const std::uint16_t* ASteps, THuffSpec ADc, THuffSpec AAc, bool AChroma) {
  TQuantTable t;
  for (int i = 0; i < 64; ++i) {
    t.step[i] = std::max<std::uint16_t>(1, ASteps[i]);
    t.inverse[i] = 1.0f / static_cast<float>(t.step[i]);
    t.keepAbove[i] = static_cast<std::int16_t>(t.step[i]);
  }
  t.lambda = AChroma ? kChromaLambda : kLumaLambda;
  CodeLengths(AAc, t.acBits);
  CodeLengths(ADc, t.dcBits);
  return t;
}

namespace {

// Bits plain rounding takes in the starting tables: the DC difference, and the kept AC
// coefficients at zig-zag positions pos[] with their rounded magnitudes mag[].
int RoundedRunBits(const int* pos, const int* mag, int count, const TQuantTable& T, int ADcDiff) {
  const int dcSize = BitSize(ADcDiff < 0 ? -ADcDiff : ADcDiff);
  int bits = T.dcBits[std::min(dcSize, 15)] + dcSize;
  int last = 0;
  for (int i = 0; i < count; ++i) {
    const int run = pos[i] - last - 1;
    const int size = BitSize(mag[i]);
    bits += (run >> 4) * T.acBits[0xF0] + T.acBits[((run & 15) << 4) | size] + size;
    last = pos[i];
  }
  if (last != 63) bits += T.acBits[0x00];
  return bits;
}

// What the trellis may add to a block's squared error before the block is rounded instead (see
// the end of QuantiseBlock), given what rounding leaves.
float WorstSpotLimit(float rounded, float share) { return share * (rounded + 1.0f); }

// How far a table's steps are from the fine ones where every block keeps kWorstSpotShare (0) to
// the coarse ones where the share is wholly the flat/busy one (1).
float SpotReach(const TQuantTable& T) {
  return std::clamp((static_cast<float>(T.step[0]) - kTightStep) / (kLooseStep - kTightStep), 0.0f, 1.0f);
}

// The share of a block of that AC energy (see kFlatSpotShare).
float WorstSpotShare(float energy, float reach) {
  const float x = kBusyEnergy / (kBusyEnergy + energy);
  return kWorstSpotShare + (kFlatSpotShare * x * x - kWorstSpotShare) * reach;
}

// Whether the worst-spot rule would undo whatever the trellis chose: every change it can make
// (a kept value to zero, or one step towards zero) adds more squared error on its own than the
// rule allows, and the error it adds over a block is the sum of such non-negative terms, computed
// in the same order with the same operations. Then rounding is the result and the trellis need
// not run: the bytes are the same either way.
bool RoundingStays(const float* abs, const int* mag, const float* stepSquared, int count, float share) {
  float rounded = 0, least = 3.0e38f;
  for (int i = 0; i < count; ++i) {
    const float e0 = abs[i] - static_cast<float>(mag[i]);
    rounded += stepSquared[i] * e0 * e0;
    least = std::min(least, stepSquared[i] * (abs[i] * abs[i] - e0 * e0));
    if (mag[i] >= 2) {
      const float e1 = abs[i] - static_cast<float>(mag[i] - 1);
      least = std::min(least, stepSquared[i] * (e1 * e1 - e0 * e0));
    }
  }
  return least > WorstSpotLimit(rounded, share);
}

// The rounded DC of a block.
int RoundedDc(const TCoefBlock& ABlock, const TQuantTable& T) {
  const int dc = ABlock[0];
  const int dcStep = T.step[0];
  return std::clamp(dc >= 0 ? RoundedMagnitude(dc, dcStep) : -RoundedMagnitude(-dc, dcStep), -kMaxDc, kMaxDc);
}

}  // namespace

int RoundedBits(const TCoefBlock& ABlock, const TQuantTable& T, int& APrevDc) {
  const int dc = RoundedDc(ABlock, T);
  int pos[64], mag[64];
  int count = 0;
  for (std::uint64_t bits = KeptZigzag(ABlock, T); bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const int n = kNatural[k];
    const int c = ABlock[n];
    pos[count] = k;
    mag[count] = std::min(RoundedMagnitude(c < 0 ? -c : c, T.step[n]), kMaxAc);
    ++count;
  }
  const int result = RoundedRunBits(pos, mag, count, T, dc - APrevDc);
  APrevDc = dc;
  return result;
}

void QuantiseBlock(TCoefBlock& ABlock, const TQuantTable& T, bool ATrellis) {
  const int dcQuantised = RoundedDc(ABlock, T);
  // Which AC coefficients plain rounding keeps (|c| >= step / 2), as a mask in zig-zag order:
  // only these can be non-zero. Most blocks keep few, so the rest of the work is per kept one.
  const std::uint64_t kept = KeptZigzag(ABlock, T);
  int pos[64], mag[64];
  float abs[64], stepSquared[64];
  bool neg[64];
  int count = 0;
  for (std::uint64_t bits = kept; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const int n = kNatural[k];
    const int c = ABlock[n];
    const int absolute = c < 0 ? -c : c;
    const float a = static_cast<float>(absolute) * T.inverse[n];
    const float step = static_cast<float>(T.step[n]);
    pos[count] = k;
    mag[count] = std::min(RoundedMagnitude(absolute, T.step[n], T.inverse[n]), kMaxAc);
    abs[count] = a;
    stepSquared[count] = step * step;
    neg[count] = c < 0;
    ++count;
  }
  // At fine steps the share is the same for every block: the energy is needed only by the trellis.
  const float reach = SpotReach(T);
  float energy = ATrellis && count > 0 && reach > 0 ? AcEnergy(ABlock) : 0.0f;
  const float share = reach > 0 ? WorstSpotShare(energy, reach) : kWorstSpotShare;
  const bool trellis = ATrellis && count > 0 && !RoundingStays(abs, mag, stepSquared, count, share);
  if (trellis && reach == 0) energy = AcEnergy(ABlock);
  std::memset(ABlock, 0, sizeof(TCoefBlock));
  ABlock[0] = static_cast<std::int16_t>(dcQuantised);
  if (!trellis) {
    for (int i = 0; i < count; ++i)
      ABlock[kNatural[pos[i]]] = static_cast<std::int16_t>(neg[i] ? -mag[i] : mag[i]);
    return;
  }

  // Trellis over the kept coefficients: node i ends a run with a non-zero value at pos[i]; the
  // start node (-1) is the DC. The distortion of a coefficient set to zero is added for every
  // kept one a path skips; coefficients that round to zero cost the same on every path.
  // Busy blocks hide their errors less well from a structural comparison than their energy
  // suggests (texture that goes missing is seen), so they are given a smaller lambda.
  const float lambda = T.lambda * kBusyEnergy / (kBusyEnergy + energy);
  float zeroCost[65];  // prefix sums of the distortion of zeroing, over the kept coefficients
  zeroCost[0] = 0;
  for (int i = 0; i < count; ++i) zeroCost[i + 1] = zeroCost[i] + abs[i] * abs[i];
  const float zrlBits = static_cast<float>(T.acBits[0xF0]);
  const float eobBits = static_cast<float>(T.acBits[0x00]);

  float best[64];
  int bestValue[64], bestPrev[64];
  // The cheapest any path through node m or before can come to, less what zeroing up to i costs:
  // earliest[j] = min over m <= j of best[m] - zeroCost[m + 1], with the start node's 0 at j = -1
  // (earliest[j + 1] here). Once that bound, with a margin far above float rounding, cannot beat the
  // best so far, no earlier predecessor can: most paths that zero a large coefficient end there.
  float earliest[65];
  earliest[0] = 0.0f;
  const float margin = 1.0e-4f * (zeroCost[count] + 1.0f);
  for (int i = 0; i < count; ++i) {
    const int k = pos[i];
    // Candidates: the rounded value and, when that is 2 or more, one step towards zero.
    const int candidates = mag[i] >= 2 ? 2 : 1;
    int value[2], size[2];
    float own[2];
    for (int c = 0; c < candidates; ++c) {
      value[c] = mag[i] - c;
      size[c] = BitSize(value[c]);
      const float e = abs[i] - static_cast<float>(value[c]);
      own[c] = e * e + lambda * static_cast<float>(size[c]);
    }
    const float ownMin = candidates == 2 ? std::min(own[0], own[1]) : own[0];
    // The best so far in registers, chosen without branches: which predecessor wins is hard to
    // foresee. A second candidate that is not there is never taken (its cost is infinite).
    if (candidates == 1) {
      own[1] = 3.0e38f;
      value[1] = value[0];
      size[1] = size[0];
    }
    float bestCost = 3.0e38f;
    int bestV = mag[i], bestP = -1;
    const float zeroCostI = zeroCost[i];
    for (int j = i - 1; j >= -1; --j) {
      // Every term is non-negative and the zeroed stretch only grows further back: once it alone
      // costs more than the best so far, no earlier predecessor can win.
      const float skipped = zeroCostI - zeroCost[j + 1];
      if (skipped + ownMin >= bestCost) break;
      if (earliest[j + 1] + zeroCostI + ownMin > bestCost + margin) break;
      const float base = (j < 0 ? 0.0f : best[j]) + skipped;
      const int run = k - (j < 0 ? 0 : pos[j]) - 1;
      const float zrl = static_cast<float>(run >> 4) * zrlBits;
      const int symbol = (run & 15) << 4;
      const float cost0 = base + own[0] + lambda * (zrl + T.acBits[symbol | size[0]]);
      const float cost1 = base + own[1] + lambda * (zrl + T.acBits[symbol | size[1]]);
      const bool take0 = cost0 < bestCost;
      bestCost = take0 ? cost0 : bestCost;
      bestV = take0 ? value[0] : bestV;
      bestP = take0 ? j : bestP;
      const bool take1 = cost1 < bestCost;
      bestCost = take1 ? cost1 : bestCost;
      bestV = take1 ? value[1] : bestV;
      bestP = take1 ? j : bestP;
    }
    best[i] = bestCost;
    bestValue[i] = bestV;
    bestPrev[i] = bestP;
    earliest[i + 1] = std::min(earliest[i], bestCost - zeroCost[i + 1]);
  }
  // Where the block ends: after node `last`, with an end-of-block code unless that is position 63.
  float endCost = zeroCost[count] + lambda * eobBits;
  int last = -1;
  for (int j = 0; j < count; ++j) {
    const float cost = best[j] + (zeroCost[count] - zeroCost[j + 1]) + (pos[j] == 63 ? 0.0f : lambda * eobBits);
    if (cost < endCost) {
      endCost = cost;
      last = j;
    }
  }
  int chosen[64];
  for (int i = 0; i < count; ++i) chosen[i] = 0;
  for (int j = last; j >= 0; j = bestPrev[j]) chosen[j] = bestValue[j];
  // The worst spot of a picture is what the eye finds first: a block may lose at most a share
  // (WorstSpotShare) more than rounding loses (squared error in the picture, the steps' sizes
  // counted), or it is rounded. The trellis's gain is spread over many blocks a little each, so
  // the bytes hardly change, but no block becomes visibly worse than the standard encode left it.
  float rounded = 0, added = 0;
  for (int i = 0; i < count; ++i) {
    const float e0 = abs[i] - static_cast<float>(mag[i]);
    const float e1 = abs[i] - static_cast<float>(chosen[i]);
    rounded += stepSquared[i] * e0 * e0;
    added += stepSquared[i] * (e1 * e1 - e0 * e0);
  }
  if (added > WorstSpotLimit(rounded, share)) std::copy(mag, mag + count, chosen);
  for (int i = 0; i < count; ++i)
    if (chosen[i] != 0) ABlock[kNatural[pos[i]]] = static_cast<std::int16_t>(neg[i] ? -chosen[i] : chosen[i]);
}

namespace {

// The shapes of the smaller encode's tables, natural order, at libjpeg's scale 100 (quality 50).
// Luma: the geometric mean of the standard table and one that grows smoothly with frequency, as the
// psychovisually tuned tables published for ImageMagick do. Against the standard table it spends
// less on the highest frequencies, which that keeps oddly fine, and on the very lowest AC, and more
// on the middle ones, which it quantises coarsely. Tried on real photos against butteraugli and
// SSIM: the smooth table alone wins under butteraugli and loses under SSIM, keeping the standard's
// lowest frequencies loses under both, finer or coarser chroma trades one metric for the other.
// Chroma: the standard table.
constexpr std::uint16_t kSmallerLuma[64] = {
    16, 13, 13, 17, 24,  38,  53,  72,  14, 14, 17, 23,  30,  48,  56,  64,  15, 16, 20,  27,  41,  59,
    79, 87, 16, 21, 26,  34,  52,  80,  92, 98, 21, 27,  40,  54,  68, 101, 116, 121, 30,  37,  58,  69,
    87, 114, 138, 148, 52, 58, 84, 96, 116, 143, 165, 177, 78, 83, 113, 124, 145, 154, 179, 203};
constexpr std::uint16_t kSmallerChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Our scale at quality N against libjpeg's at N, in thousandths, at qualities 0, 10, ..., 100 (linear
// between): where the smaller encode at N looks at least as good as the standard encode at N under
// butteraugli (3-norm and max) and luma SSIM, in geometric mean over real photos. SSIM is the one
// that asks most everywhere: the trellis and the coarser high frequencies cost it more than they
// cost butteraugli, which at these scales sees the smaller encode a little better than the standard.
// Below quality 80 the scale is finer than one worst-spot share for every block would need: the
// flat blocks' looser share lets the trellis drop more there.
constexpr int kScaleThousandths[11] = {810, 810, 810, 805, 800, 805, 810, 815, 855, 800, 600};

}  // namespace

void SmallerSteps(int AQuality, std::uint16_t (&ALuma)[64], std::uint16_t (&AChroma)[64]) {
  const int quality = std::clamp(AQuality, 1, 100);
  // libjpeg's quality scaling, in per cent.
  const std::int64_t libjpeg = quality < 50 ? 5000 / quality : 200 - quality * 2;
  const int i = std::min(quality / 10, 9), t = quality - i * 10;
  const std::int64_t ratio = (kScaleThousandths[i] * (10 - t) + kScaleThousandths[i + 1] * t) / 10;
  const std::int64_t scale = libjpeg * ratio;  // per cent * thousandths
  for (int k = 0; k < 64; ++k) {
    ALuma[k] = static_cast<std::uint16_t>(std::clamp<std::int64_t>((kSmallerLuma[k] * scale + 50000) / 100000, 1, 255));
    AChroma[k] =
        static_cast<std::uint16_t>(std::clamp<std::int64_t>((kSmallerChroma[k] * scale + 50000) / 100000, 1, 255));
  }
}

}  // namespace vellumo
