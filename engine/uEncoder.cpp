#include "uEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "uZigzag.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumo {

namespace {

// Zig-zag position -> natural position.
constexpr const std::uint8_t* kNatural = kZigzagNatural;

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
// kFlatSpotShare * (kBusyEnergy / (kBusyEnergy + energy))^2: six times kWorstSpotShare for a flat
// block, one and a half at kBusyEnergy, kWorstSpotShare from about 1.5 kBusyEnergy, less above
// (six saves a little under all three measures against four; eight gains nothing under the max).
// Only at the coarser steps, though: at fine ones
// (a DC step of kTightStep or less: luma from quality 80, chroma from 85) every block keeps
// kWorstSpotShare, since there a looser share made single spots clearly worse, most of all on
// sources saved at about that quality, which the standard encode reproduces almost exactly; the
// share is wholly the flat/busy one from a DC step of kLooseStep (below quality 60).
constexpr float kWorstSpotShare = 1.0f;
constexpr float kFlatSpotShare = 6.0f;
constexpr float kTightStep = 5.0f;
constexpr float kLooseStep = 11.0f;

constexpr int kMaxAc = 1023;   // 10 bits: the largest AC value baseline Huffman coding carries
constexpr int kMaxDc = 2047;
constexpr std::uint8_t kMissingCode = 24;  // a symbol the starting table has no code for: costly
// What a band of a block with no value costs in a progressive scan: the block lengthens its
// neighbours' end-of-band run, which costs a code and the run's length in bits for many blocks.
// About a bit: on the compression bench's progressive photos that saved about 0.6 % of the bytes
// at equal look under butteraugli's 3-norm and max and 0.4 % under SSIM (0 to 1.8 % a photo).
constexpr std::uint8_t kEmptyBandBits = 1;
// No bits, for every position.
constexpr std::uint8_t kNoBits[64] = {};

// Bits of v >= 0: its size category.
int BitSize(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v))); }
// The same of v >= 1: with its lowest bit set, which changes nothing, it needs no test for zero.
int NonZeroBitSize(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v) | 1u)); }

// |c| / step rounded to the nearest whole number, an exact half towards zero, with the step's
// reciprocal instead of a division (absolute below 2^15, step below 2^16).
int RoundedMagnitude(int absolute, int step, std::uint64_t reciprocal) {
  const std::uint64_t x = static_cast<unsigned>(absolute) + (static_cast<unsigned>(step) - 1) / 2;
  return static_cast<int>((x * reciprocal) >> 32);
}

// QuantiseBlock's first look at a block: its AC energy (the mean square of the AC coefficients:
// how busy the block is), and the coefficients rounding keeps (|c| > step / 2) as a mask in natural
// order, the others set to zero in place (the magnitude saturates: -32768 is kept). The kept ones
// are then rounded in place too, and most blocks are done.
std::uint64_t TakeKept(TCoefBlock& ABlock, const TQuantTable& T, float& AEnergy) {
  const std::int64_t dc = ABlock[0];
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    auto* at = reinterpret_cast<__m128i*>(ABlock + i);
    const __m128i a = _mm_loadu_si128(at);
    const __m128i b = _mm_loadu_si128(at + 1);
    sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b)));
    const __m128i absA = _mm_max_epi16(a, _mm_subs_epi16(zero, a));
    const __m128i absB = _mm_max_epi16(b, _mm_subs_epi16(zero, b));
    const __m128i keepA =
        _mm_cmpgt_epi16(absA, _mm_loadu_si128(reinterpret_cast<const __m128i*>(T.keepAbove.data() + i)));
    const __m128i keepB =
        _mm_cmpgt_epi16(absB, _mm_loadu_si128(reinterpret_cast<const __m128i*>(T.keepAbove.data() + i + 8)));
    _mm_storeu_si128(at, _mm_and_si128(a, keepA));
    _mm_storeu_si128(at + 1, _mm_and_si128(b, keepB));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(keepA, keepB))))
            << i;
  }
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  const std::int64_t total = std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#else
  std::int64_t total = 0;
  std::uint64_t mask = 0;
  for (int n = 0; n < 64; ++n) {
    const int c = ABlock[n];
    total += c * c;
    const bool keep = (c < 0 ? -c : c) > T.keepAbove[n];
    mask |= static_cast<std::uint64_t>(keep) << n;
    if (!keep) ABlock[n] = 0;
  }
#endif
  AEnergy = static_cast<float>(total - dc * dc) / 63.0f;
  return mask;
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
    t.stepSquared[i] = static_cast<float>(t.step[i]) * static_cast<float>(t.step[i]);
    t.reciprocal[i] = ((std::uint64_t{1} << 32) / t.step[i]) + 1;
    t.keepAbove[i] = static_cast<std::int16_t>(t.step[i] / 2);
  }
  t.lambda = AChroma ? kChromaLambda : kLumaLambda;
  CodeLengths(AAc, t.acBits);
  for (int symbol = 0; symbol < 256; ++symbol) t.acBitsFloat[symbol] = static_cast<float>(t.acBits[symbol]);
  t.leastAcBits = kMissingCode;
  for (int symbol = 0; symbol < 256; ++symbol)
    if (symbol & 15) t.leastAcBits = std::min(t.leastAcBits, t.acBits[symbol]);
  CodeLengths(ADc, t.dcBits);
  t.endBits.fill(t.acBits[0x00]);
  t.endBits[63] = 0;
  return t;
}

void PriceProgressive(TQuantTable& ATable, int ASecondBand) {
  const std::uint8_t eob = ATable.acBits[0x00];
  const int second = ASecondBand >= 2 && ASecondBand <= 63 ? ASecondBand : 0;
  ATable.secondBand = second;
  ATable.leaveBits.fill(0);
  for (int p = 0; p < 64; ++p) {
    if (second && p < second) {
      ATable.leaveBits[p] = p == 0 ? kEmptyBandBits : p == second - 1 ? 0 : eob;
      // The second band is empty.
      ATable.endBits[p] = static_cast<std::uint8_t>(ATable.leaveBits[p] + kEmptyBandBits);
    } else {
      ATable.endBits[p] = p == 0 ? kEmptyBandBits : p == 63 ? 0 : eob;
    }
  }
}

namespace {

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
// not run: the bytes are the same either way. Fed the kept coefficients in zig-zag order as they
// are first visited.
struct TRoundingStays {
  float rounded = 0, least = 3.0e38f;
  void Add(float abs, int mag, float stepSquared) {
    const float e0 = abs - static_cast<float>(mag);
    const float e1 = abs - static_cast<float>(mag - 1);
    rounded += stepSquared * e0 * e0;
    // One step towards zero only where that is not zero already; without a branch, which the
    // values make hard to foresee. The least of the two first: a minimum is exact in any order,
    // and so the running one waits on one comparison per coefficient, not two.
    const float toZero = stepSquared * (abs * abs - e0 * e0);
    const float down = mag >= 2 ? stepSquared * (e1 * e1 - e0 * e0) : 3.0e38f;
    least = std::min(least, std::min(toZero, down));
  }
  bool Holds(float share) const { return least > WorstSpotLimit(rounded, share); }
};

// The rounded DC of a block.
int RoundedDc(const TCoefBlock& ABlock, const TQuantTable& T) {
  const int dc = ABlock[0];
  const int magnitude = RoundedMagnitude(dc < 0 ? -dc : dc, T.step[0], T.reciprocal[0]);
  return std::clamp(dc < 0 ? -magnitude : magnitude, -kMaxDc, kMaxDc);
}

// The trellis's nodes (see QuantiseBlock): best[i], the cheapest path that ends a run with a
// non-zero value at pos[i], with its value and predecessor. ABands: the AC is two bands
// (T.secondBand).
template <bool ABands>
void TrellisNodes(const TQuantTable& T, int count, const int* pos, const int* mag, const float* abs, float lambda,
                  const float* zeroCost, float* best, int* bestValue, int* bestPrev) {
  const float zrlBits = static_cast<float>(T.acBits[0xF0]);

  // The cheapest any path through node m or before can come to, less what zeroing up to i costs:
  // earliest[j] = min over m <= j of best[m] - zeroCost[m + 1], with the start node's 0 at j = -1
  // (earliest[j + 1] here). Once that bound, with a margin far above float rounding, cannot beat the
  // best so far, no earlier predecessor can: most paths that zero a large coefficient end there.
  float earliest[65];
  earliest[0] = 0.0f;
  const float margin = 1.0e-4f * (zeroCost[count] + 1.0f);
  // What any predecessor adds at least for coding a node's value (zero runs only add to it).
  const float leastCode = lambda * static_cast<float>(T.leastAcBits);
  for (int i = 0; i < count; ++i) {
    const int k = pos[i];
    // A node of the second band: its run starts at the band's start at the earliest, and a path
    // from the first band pays for leaving it.
    [[maybe_unused]] const bool second = ABands && k >= T.secondBand;
    [[maybe_unused]] const int runFrom = second ? T.secondBand : 0;
    [[maybe_unused]] const std::uint8_t* const leave = second ? T.leaveBits.data() : kNoBits;
    // Candidates: the rounded value and, when that is 2 or more, one step towards zero; without
    // branches, which the values make hard to foresee. A second candidate that is not there is
    // never taken (its cost is infinite).
    const int value0 = mag[i], value1 = mag[i] - 1;
    const int size0 = NonZeroBitSize(value0), size1 = BitSize(value1);  // a kept value rounds to 1 or more
    const float e0 = abs[i] - static_cast<float>(value0);
    const float e1 = abs[i] - static_cast<float>(value1);
    const float own0 = e0 * e0 + lambda * static_cast<float>(size0);
    const float own1 = value0 >= 2 ? e1 * e1 + lambda * static_cast<float>(size1) : 3.0e38f;
    const float ownMin = std::min(own0, own1);
    // The best so far in registers, chosen without branches: which predecessor wins is hard to
    // foresee.
    float bestCost = 3.0e38f;
    int bestV = mag[i], bestP = -1;
    const float zeroCostI = zeroCost[i];
    for (int j = i - 1; j >= -1; --j) {
      // Every term is non-negative and the zeroed stretch only grows further back: once it alone
      // (with the least the node's own value and code can cost) costs as much as the best so far,
      // no earlier predecessor can win. The first bound holds in float too: each cost adds terms
      // at least as large in the same order, and float addition and multiplication are
      // monotonic; the second, which reorders the sums, keeps the margin.
      const float skipped = zeroCostI - zeroCost[j + 1];
      // Either bound ends the search, tested as one branch: which one ends it is hard to foresee.
      if ((skipped + ownMin + leastCode >= bestCost) |
          (earliest[j + 1] + zeroCostI + ownMin + leastCode > bestCost + margin))
        break;
      const float base = best[j] + skipped;
      float zrl;
      int run;
      if constexpr (ABands) {
        run = k - std::max(pos[j] + 1, runFrom);
        zrl = static_cast<float>(run >> 4) * zrlBits + static_cast<float>(leave[pos[j]]);
      } else {
        run = k - pos[j] - 1;
        zrl = static_cast<float>(run >> 4) * zrlBits;
      }
      const int symbol = (run & 15) << 4;
      const float cost0 = base + own0 + lambda * (zrl + T.acBitsFloat[symbol | size0]);
      const float cost1 = base + own1 + lambda * (zrl + T.acBitsFloat[symbol | size1]);
      const bool take0 = cost0 < bestCost;
      bestCost = take0 ? cost0 : bestCost;
      bestV = take0 ? value0 : bestV;
      bestP = take0 ? j : bestP;
      const bool take1 = cost1 < bestCost;
      bestCost = take1 ? cost1 : bestCost;
      bestV = take1 ? value1 : bestV;
      bestP = take1 ? j : bestP;
    }
    best[i] = bestCost;
    bestValue[i] = bestV;
    bestPrev[i] = bestP;
    earliest[i + 1] = std::min(earliest[i], bestCost - zeroCost[i + 1]);
  }
}

}  // namespace

void QuantiseBlock(TCoefBlock& ABlock, const TQuantTable& T, bool ATrellis) {
  const int dcQuantised = RoundedDc(ABlock, T);
  // Which AC coefficients plain rounding keeps (|c| >= step / 2), as a mask in zig-zag order:
  // only these can be non-zero. Most blocks keep few, so the rest of the work is per kept one,
  // all of it on one visit: plain rounding's result is made on the way, in place, as it is most
  // blocks' result.
  float energy;
  const std::uint64_t keptNatural = TakeKept(ABlock, T, energy) & ~std::uint64_t{1};
  ABlock[0] = static_cast<std::int16_t>(dcQuantised);
  if (!keptNatural) return;
  const std::uint64_t kept = ZigzagMask(keptNatural);
  // pos[-1] is the DC's, where the first run starts (see the trellis).
  int posFrom[65], mag[64];
  int* const pos = posFrom + 1;
  posFrom[0] = 0;
  float abs[64], stepSquared[64];
  bool neg[64];
  int count = 0;
  TRoundingStays stays;
  // Prefix sums of the distortion of zeroing, over the kept coefficients (for the trellis; the
  // same additions in the same order as a loop of their own would make).
  float zeroCost[65];
  zeroCost[0] = 0;
  for (std::uint64_t bits = kept; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const int n = kNatural[k];
    const int c = ABlock[n];
    const int absolute = c < 0 ? -c : c;
    const float a = static_cast<float>(absolute) * T.inverse[n];
    const float squared = T.stepSquared[n];
    const int m = std::min(RoundedMagnitude(absolute, T.step[n], T.reciprocal[n]), kMaxAc);
    pos[count] = k;
    mag[count] = m;
    abs[count] = a;
    stepSquared[count] = squared;
    neg[count] = c < 0;
    ABlock[n] = static_cast<std::int16_t>(c < 0 ? -m : m);
    stays.Add(a, m, squared);
    zeroCost[count + 1] = zeroCost[count] + a * a;
    ++count;
  }
  if (!ATrellis) return;
  // At fine steps every block has the same share; at coarse ones a flat block may lose more.
  const float reach = SpotReach(T);
  const float share = reach > 0 ? WorstSpotShare(energy, reach) : kWorstSpotShare;
  if (stays.Holds(share)) return;
  // The block holds rounding's result from here on: the trellis writes only what it changes.

  // Trellis over the kept coefficients: node i ends a run with a non-zero value at pos[i]; the
  // start node (-1) is the DC. The distortion of a coefficient set to zero is added for every
  // kept one a path skips; coefficients that round to zero cost the same on every path.
  // Busy blocks hide their errors less well from a structural comparison than their energy
  // suggests (texture that goes missing is seen), so they are given a smaller lambda.
  const float lambda = T.lambda * kBusyEnergy / (kBusyEnergy + energy);
  float bestFrom[65];  // best[-1]: the start node's, nothing
  float* const best = bestFrom + 1;
  bestFrom[0] = 0.0f;
  int bestValue[64], bestPrev[64];
  if (T.secondBand)
    TrellisNodes<true>(T, count, pos, mag, abs, lambda, zeroCost, best, bestValue, bestPrev);
  else
    TrellisNodes<false>(T, count, pos, mag, abs, lambda, zeroCost, best, bestValue, bestPrev);
  // Where the block ends: after node `last`, at the price of ending there (endBits).
  float endCost = zeroCost[count] + lambda * static_cast<float>(T.endBits[0]);
  int last = -1;
  for (int j = 0; j < count; ++j) {
    const float cost = best[j] + (zeroCost[count] - zeroCost[j + 1]) + lambda * static_cast<float>(T.endBits[pos[j]]);
    if (cost < endCost) {
      endCost = cost;
      last = j;
    }
  }
  // The value of each node on the chosen path (zero off it), from its last node back: the path's
  // nodes come in falling order, so one walk down the nodes finds them without chasing the links.
  int chosen[64];
  for (int i = count - 1, j = last; i >= 0; --i) {
    const bool on = i == j;
    chosen[i] = on ? bestValue[i] : 0;
    j = on ? bestPrev[i] : j;
  }
  // The worst spot of a picture is what the eye finds first: a block may lose at most a share
  // (WorstSpotShare) more than rounding loses (squared error in the picture, the steps' sizes
  // counted), or it is rounded. The trellis's gain is spread over many blocks a little each, so
  // the bytes hardly change, but no block becomes visibly worse than the standard encode left it.
  // What rounding loses was summed on the first visit, in this order with these operations; a
  // coefficient the trellis leaves as rounded adds exactly zero, so only the changed ones are
  // summed.
  int changedAt[64], changedTo[64];
  int changes = 0;
  float added = 0;
  for (int i = 0; i < count; ++i) {
    const int v = chosen[i];
    if (v == mag[i]) continue;
    const float e0 = abs[i] - static_cast<float>(mag[i]);
    const float e1 = abs[i] - static_cast<float>(v);
    added += stepSquared[i] * (e1 * e1 - e0 * e0);
    changedAt[changes] = i;
    changedTo[changes] = v;
    ++changes;
  }
  if (added > WorstSpotLimit(stays.rounded, share)) return;
  for (int c = 0; c < changes; ++c) {
    const int i = changedAt[c], v = changedTo[c];
    ABlock[kNatural[pos[i]]] = static_cast<std::int16_t>(neg[i] ? -v : v);
  }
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

// Our scale at quality N against libjpeg's at N, in thousandths, at the qualities given (linear
// between): where the smaller encode at N looks at least as good as the standard encode at N under
// butteraugli (3-norm and max) and luma SSIM, in geometric mean over real photos (two sets of
// twelve, one of them never tuned on). SSIM is the one that asks most everywhere: the trellis and
// the coarser high frequencies cost it more than they cost butteraugli, which at these scales sees
// the smaller encode a little better than the standard. Below quality 80 the scale is finer than
// one worst-spot share for every block would need: the flat blocks' looser share lets the trellis
// drop more there. Quality 75 has a knot of its own: photos saved at about 85 come out of the
// standard encode at 75 much better than at 70 or 80 (and larger), and only a finer scale there
// matches them.
struct TScaleKnot {
  int quality, thousandths;
};
constexpr TScaleKnot kScaleThousandths[] = {{0, 810},  {20, 800}, {30, 790}, {40, 775}, {50, 765}, {60, 765},
                                            {70, 790}, {75, 780}, {80, 855}, {90, 800}, {100, 600}};

}  // namespace

void SmallerSteps(int AQuality, std::uint16_t (&ALuma)[64], std::uint16_t (&AChroma)[64]) {
  const int quality = std::clamp(AQuality, 1, 100);
  // libjpeg's quality scaling, in per cent.
  const std::int64_t libjpeg = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::size_t i = 0;
  while (i + 2 < std::size(kScaleThousandths) && kScaleThousandths[i + 1].quality <= quality) ++i;
  const TScaleKnot a = kScaleThousandths[i], b = kScaleThousandths[i + 1];
  const std::int64_t ratio =
      (std::int64_t{a.thousandths} * (b.quality - quality) + std::int64_t{b.thousandths} * (quality - a.quality)) /
      (b.quality - a.quality);
  const std::int64_t scale = libjpeg * ratio;  // per cent * thousandths
  for (int k = 0; k < 64; ++k) {
    ALuma[k] = static_cast<std::uint16_t>(std::clamp<std::int64_t>((kSmallerLuma[k] * scale + 50000) / 100000, 1, 255));
    AChroma[k] =
        static_cast<std::uint16_t>(std::clamp<std::int64_t>((kSmallerChroma[k] * scale + 50000) / 100000, 1, 255));
  }
}

}  // namespace vellumo
