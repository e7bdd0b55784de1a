#include "uStandardEstimate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "uZigzag.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumo {

namespace {

constexpr int kMaxAc = 1023;
constexpr int kMaxDc = 2047;
// libjpeg forces an end-of-block run out before its held correction bits could overflow their
// buffer (1000 bits) in the next block.
constexpr unsigned kMaxHeldBits = 1000 - 64 + 1;
constexpr unsigned kMaxEobRun = 0x7FFF;

int BitSize(unsigned v) { return static_cast<int>(std::bit_width(v)); }
// The same of v >= 1: with its lowest bit set, which changes nothing, it needs no test for zero.
int NonZeroBitSize(unsigned v) { return static_cast<int>(std::bit_width(v | 1u)); }

// Entropy-coded bits to bytes: padded to a whole byte, and a zero byte stuffed after every 0xFF,
// which Huffman-coded data holds about once in 256 bytes.
double ScanBytes(std::uint64_t bits) { return std::ceil(static_cast<double>(bits) / 8) * (257.0 / 256); }

// The bytes of a DHT segment for a table of that many symbols, and of an SOS segment.
constexpr int DhtBytes(int symbols) { return 2 + 2 + 1 + 16 + symbols; }
constexpr int SosBytes(int components) { return 2 + 2 + 1 + 2 * components + 3; }

}  // namespace

TStandardRounding::TStandardRounding(const TQuantTable& ATable) {
  // libjpeg-turbo's reciprocal of the divisor d = 8 * step: 2^r / d with r = 16 + floor(log2 d),
  // rounded to nearest; when it was rounded down, the correction (d / 2, for rounding) is one
  // more, and a power of two is taken one bit lower.
  for (int n = 0; n < 64; ++n) {
    const std::uint32_t d = 8u * ATable.step[n];
    int r = 16 + static_cast<int>(std::bit_width(d)) - 1;
    std::uint32_t f = (std::uint32_t{1} << r) / d;
    const std::uint32_t rest = (std::uint32_t{1} << r) % d;
    std::uint32_t c = d / 2;
    if (rest == 0) {
      f >>= 1;
      --r;
    } else if (rest <= d / 2) {
      ++c;
    } else {
      ++f;
    }
    correction[n] = static_cast<std::uint16_t>(c);
    reciprocal[n] = static_cast<std::uint16_t>(f);
    shift[n] = static_cast<std::uint8_t>(r - 16);
    scale[n] = static_cast<std::uint16_t>(1u << (16 - (r - 16)));
    // As the vectors below make the quotient of the highest x, 8 |c| + 3, in 16 bits; it grows
    // with |c|.
    const auto highest = [&](std::uint32_t a) {
      return ((((8 * a + 3 + correction[n]) & 0xFFFF) * reciprocal[n] >> 16) * scale[n]) >> 16;
    };
    int upTo = -1;
    while (upTo < 4095 && highest(static_cast<std::uint32_t>(upTo + 1)) == 0) ++upTo;
    zeroUpTo[n] = static_cast<std::int16_t>(upTo);
  }
}

namespace {

// The standard quotient of |x|, eight times a coefficient, at natural position n.
unsigned StandardQuotient(unsigned x, const TStandardRounding& R, int n) {
  return ((x + R.correction[n]) * R.reciprocal[n]) >> (16 + R.shift[n]);
}

// libjpeg's integer forward DCT (the LL&M one, 13-bit constants, 2 more bits kept between its
// passes). Each pass is the same 8-point transform, whose outputs before they are scaled down
// are sums of the inputs with whole weights; the first pass keeps 2 bits more than the second.
constexpr int kConstBits = 13, kPass1Bits = 2;

// Output k of the transform of d[0..7], before it is scaled down.
constexpr std::int32_t Transform8(const std::int32_t* d, int k) {
  if ((k & 1) == 0) {
    const std::int32_t t0 = d[0] + d[7], t1 = d[1] + d[6], t2 = d[2] + d[5], t3 = d[3] + d[4];
    const std::int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    if (k == 0 || k == 4) return k == 0 ? t10 + t11 : t10 - t11;
    const std::int32_t z1 = (t12 + t13) * 4433;          // 0.541196100
    return k == 2 ? z1 + t13 * 6270 : z1 - t12 * 15137;  // 0.765366865, 1.847759065
  }
  std::int32_t t4 = d[3] - d[4], t5 = d[2] - d[5], t6 = d[1] - d[6], t7 = d[0] - d[7];
  std::int32_t z1 = t4 + t7, z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
  const std::int32_t z5 = (z3 + z4) * 9633;  // 1.175875602
  t4 *= 2446;                                // 0.298631336
  t5 *= 16819;                               // 2.053119869
  t6 *= 25172;                               // 3.072711026
  t7 *= 12299;                               // 1.501321110
  z1 *= -7373;                               // 0.899976223
  z2 *= -20995;                              // 2.562915447
  z3 = z3 * -16069 + z5;                     // 1.961570560
  z4 = z4 * -3196 + z5;                      // 0.390180644
  switch (k) {
    case 1: return t7 + z1 + z4;
    case 3: return t6 + z2 + z3;
    case 5: return t5 + z2 + z4;
    default: return t4 + z1 + z3;
  }
}

// The transform's weights: output k is the sum of weight[k][x] * d[x].
struct TDctWeights {
  alignas(16) std::int16_t weight[8][8];
  constexpr TDctWeights() : weight() {
    for (int x = 0; x < 8; ++x) {
      std::int32_t unit[8] = {};
      unit[x] = 1;
      for (int k = 0; k < 8; ++k) weight[k][x] = static_cast<std::int16_t>(Transform8(unit, k));
    }
  }
};
constexpr TDctWeights kDct;

constexpr std::int32_t Descale(std::int32_t x, int n) { return (x + (std::int32_t{1} << (n - 1))) >> n; }
// Outputs 0 and 4 are plain sums: the first pass shifts them up instead.
constexpr bool PlainSum(int k) { return (k & 3) == 0; }

// The block's samples less 128, a row of 8 at a time.
struct TBlockSamples {
#if defined(__SSE2__)
  __m128i row[8];
#else
  std::int32_t row[8][8];
#endif
  TBlockSamples(const std::uint8_t* const* rows, int x0) {
    for (int y = 0; y < 8; ++y) {
#if defined(__SSE2__)
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[y] + x0));
      row[y] = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(128));
#else
      for (int x = 0; x < 8; ++x) row[y][x] = std::int32_t{rows[y][x0 + x]} - 128;
#endif
    }
  }

  // Eight times coefficient (v, u), as libjpeg's DCT makes it.
  std::int32_t Coefficient(int v, int u) const {
#if defined(__SSE2__)
    // Each row's sum for output u at once, four rows to a vector.
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(kDct.weight[u]));
    __m128i sums[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i a = _mm_madd_epi16(row[4 * h], w), b = _mm_madd_epi16(row[4 * h + 1], w);
      const __m128i c = _mm_madd_epi16(row[4 * h + 2], w), d = _mm_madd_epi16(row[4 * h + 3], w);
      const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
      const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
      sums[h] = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
    }
    // The first pass's outputs take at most 13 bits and a sign (libjpeg keeps them in 16 bits
    // too), so the column goes through the second pass as one vector of 8 words.
    __m128i c0, c1;
    if (PlainSum(u)) {
      c0 = _mm_slli_epi32(sums[0], kPass1Bits);
      c1 = _mm_slli_epi32(sums[1], kPass1Bits);
    } else {
      const __m128i half = _mm_set1_epi32(1 << (kConstBits - kPass1Bits - 1));
      c0 = _mm_srai_epi32(_mm_add_epi32(sums[0], half), kConstBits - kPass1Bits);
      c1 = _mm_srai_epi32(_mm_add_epi32(sums[1], half), kConstBits - kPass1Bits);
    }
    const __m128i products =
        _mm_madd_epi16(_mm_packs_epi32(c0, c1), _mm_load_si128(reinterpret_cast<const __m128i*>(kDct.weight[v])));
    __m128i total = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    const std::int32_t t = _mm_cvtsi128_si32(total);
    return PlainSum(v) ? Descale(t, kPass1Bits) : Descale(t, kConstBits + kPass1Bits);
#else
    std::int32_t column[8];
    for (int y = 0; y < 8; ++y) {
      const std::int32_t t = Transform8(row[y], u);
      column[y] = PlainSum(u) ? t * (1 << kPass1Bits) : Descale(t, kConstBits - kPass1Bits);
    }
    const std::int32_t t = Transform8(column, v);
    return PlainSum(v) ? Descale(t, kPass1Bits) : Descale(t, kConstBits + kPass1Bits);
#endif
  }
};

// The standard quotient of every coefficient of the block, by natural position, and which of
// them are not zero (bit n).
inline std::uint64_t StandardQuotients(const TCoefBlock& ABlock, const TStandardRounding& R,
                                       const std::uint8_t* const* ASamples, int AColumn, std::uint16_t* high) {
  // The quotients of the lowest and the highest of the 8 values x may have, |c| * 8 - 4 and
  // |c| * 8 + 3 (for c = 0, x is within 3 and rounds to 0), in 16 bits: |c| is kept below 4096.
  alignas(16) std::uint16_t low[64];
  std::uint64_t nonZero = 0, undecided = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(4095);
  const __m128i four = _mm_set1_epi16(4), three = _mm_set1_epi16(3);
  for (int i = 0; i < 64; i += 16) {
    __m128i magnitude[2];
    for (int j = 0; j < 2; ++j) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i + 8 * j));
      const __m128i absolute = _mm_max_epi16(c, _mm_sub_epi16(zero, c));  // unsigned: 32768 for -32768
      magnitude[j] = _mm_sub_epi16(absolute, _mm_subs_epu16(absolute, limit));  // at most 4095
    }
    // Most AC coefficients are small enough to round to zero whatever x is: where all 16 are,
    // none is kept or undecided and neither quotient is read. The DC's are always made.
    if (i > 0) {
      const __m128i over0 =
          _mm_cmpgt_epi16(magnitude[0], _mm_load_si128(reinterpret_cast<const __m128i*>(R.zeroUpTo + i)));
      const __m128i over1 =
          _mm_cmpgt_epi16(magnitude[1], _mm_load_si128(reinterpret_cast<const __m128i*>(R.zeroUpTo + i + 8)));
      if (!_mm_movemask_epi8(_mm_packs_epi16(over0, over1))) continue;
    }
    __m128i none[2], same[2];
    for (int j = 0; j < 2; ++j) {
      const int o = i + 8 * j;
      const __m128i a = magnitude[j];
      const __m128i a8 = _mm_slli_epi16(a, 3);
      const __m128i corr = _mm_load_si128(reinterpret_cast<const __m128i*>(R.correction + o));
      const __m128i recip = _mm_load_si128(reinterpret_cast<const __m128i*>(R.reciprocal + o));
      const __m128i scale = _mm_load_si128(reinterpret_cast<const __m128i*>(R.scale + o));
      const __m128i lo = _mm_mulhi_epu16(_mm_mulhi_epu16(_mm_add_epi16(_mm_subs_epu16(a8, four), corr), recip), scale);
      const __m128i hi = _mm_mulhi_epu16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(a8, three), corr), recip), scale);
      _mm_store_si128(reinterpret_cast<__m128i*>(low + o), lo);
      _mm_store_si128(reinterpret_cast<__m128i*>(high + o), hi);
      none[j] = _mm_cmpeq_epi16(hi, zero);
      // Only a quotient whose bit count depends on the choice (hi a power of two, lo one less)
      // is worth deciding; for the DC (below) every one is.
      same[j] = _mm_or_si128(_mm_cmpeq_epi16(hi, lo), _mm_cmpgt_epi16(_mm_and_si128(hi, lo), zero));
    }
    nonZero |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_packs_epi16(none[0], none[1]))))
               << i;
    undecided |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(_mm_packs_epi16(same[0], same[1]))))
                 << i;
  }
#else
  for (int n = 0; n < 64; ++n) {
    const int c = ABlock[n];
    const unsigned a = static_cast<unsigned>(std::min(c < 0 ? -c : c, 4095));
    low[n] = static_cast<std::uint16_t>(StandardQuotient(a * 8 < 4 ? 0 : a * 8 - 4, R, n));
    high[n] = static_cast<std::uint16_t>(StandardQuotient(a * 8 + 3, R, n));
    nonZero |= static_cast<std::uint64_t>(high[n] != 0) << n;
    undecided |= static_cast<std::uint64_t>(high[n] != low[n] && (high[n] & low[n]) == 0) << n;
  }
#endif
  undecided |= static_cast<std::uint64_t>(high[0] != low[0]);
  // Where the 8 values disagree, x itself decides: libjpeg's DCT of the block's samples, when
  // the coefficient it gives is the one seen. The coding of an AC coefficient, baseline or in
  // any scan of a progressive file, depends only on how many bits its magnitude has, so where
  // both quotients have as many, either will do. Without the samples (or should the two differ),
  // the lower quotient, which keeps the estimate from coming out above the standard file.
  if (undecided) {
    std::optional<TBlockSamples> samples;
    if (ASamples) samples.emplace(ASamples, AColumn);
    for (; undecided; undecided &= undecided - 1) {
      const int n = std::countr_zero(undecided);
      bool up = false;
      if (samples) {
        const std::int32_t x = samples->Coefficient(n >> 3, n & 7);
        const std::int32_t absolute = x < 0 ? -x : x;
        if ((x < 0) == (ABlock[n] < 0) && (absolute + 4) >> 3 == (ABlock[n] < 0 ? -ABlock[n] : ABlock[n]))
          up = StandardQuotient(static_cast<unsigned>(absolute), R, n) == high[n];
      }
      if (!up) {
        high[n] = low[n];
        if (high[n] == 0) nonZero &= ~(std::uint64_t{1} << n);
      }
    }
  }
  return nonZero;
}

// A natural-order mask in zig-zag order, the DC left out.
inline std::uint64_t ZigzagAc(std::uint64_t natural) { return ZigzagMask(natural & ~std::uint64_t{1}); }

int SignedDc(const TCoefBlock& ABlock, const std::uint16_t* high) {
  const int dc = std::min<int>(high[0], kMaxDc);
  return ABlock[0] < 0 ? -dc : dc;
}

}  // namespace

void RoundAsStandard(const TCoefBlock& ABlock, const TStandardRounding& R, const std::uint8_t* const* ASamples,
                     int AColumn, TRoundedBlock& AOut) {
  alignas(16) std::uint16_t high[64];
  std::uint64_t zigzag = ZigzagAc(StandardQuotients(ABlock, R, ASamples, AColumn, high));
  AOut.dc = SignedDc(ABlock, high);
  int count = 0;
  for (; zigzag; zigzag &= zigzag - 1) {
    const int k = std::countr_zero(zigzag);
    AOut.pos[count] = static_cast<std::uint8_t>(k);
    AOut.mag[count] = static_cast<std::uint16_t>(std::min<int>(high[kZigzagNatural[k]], kMaxAc));
    ++count;
  }
  AOut.count = count;
}

std::uint64_t OptimalHuffmanBits(const std::uint64_t (&freq)[256], int& symbols) {
  // Huffman's lengths over the symbols used and one more of count 1, which takes the longest
  // code (libjpeg's way of keeping the all-ones code out of use), merged in libjpeg's order so
  // that ties come out as its do: each time the two least counts, of equal ones the higher
  // symbol first. Lengths over 16 are then shortened as libjpeg shortens them, and given out
  // again in order, shortest first, the held-out symbol last.
  int symbol[257];
  std::uint64_t weight[257];
  int n = 0;
  for (int s = 0; s < 256; ++s)
    if (freq[s]) {
      symbol[n] = s;
      weight[n++] = freq[s];
    }
  symbols = n;
  if (n == 0) return 0;
  symbol[n] = 256;
  weight[n++] = 1;
  int depth[257] = {}, next[257];
  std::fill_n(next, n, -1);
  bool merged[257] = {};
  for (;;) {
    int c1 = -1, c2 = -1;
    for (int i = 0; i < n; ++i) {
      if (merged[i]) continue;
      if (c1 < 0 || weight[i] <= weight[c1]) {
        c2 = c1;
        c1 = i;
      } else if (c2 < 0 || weight[i] <= weight[c2]) {
        c2 = i;
      }
    }
    if (c2 < 0) break;
    weight[c1] += weight[c2];
    merged[c2] = true;
    // Both branches one level deeper; c2's chain goes after c1's.
    int i = c1;
    for (;; i = next[i]) {
      ++depth[i];
      if (next[i] < 0) break;
    }
    next[i] = c2;
    for (i = c2; i >= 0; i = next[i]) ++depth[i];
  }
  int lengthCount[258] = {};
  int longest = 0;
  for (int i = 0; i < n; ++i) {
    ++lengthCount[depth[i]];
    longest = std::max(longest, depth[i]);
  }
  for (int len = longest; len > 16; --len) {
    while (lengthCount[len] > 0) {
      int j = len - 2;
      while (lengthCount[j] == 0) --j;
      lengthCount[len] -= 2;
      ++lengthCount[len - 1];
      lengthCount[j + 1] += 2;
      --lengthCount[j];
    }
  }
  // The symbols by their first lengths, then by symbol: the held-out one, last of all, is left
  // the longest.
  int order[257];
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order, order + n,
            [&](int a, int b) { return depth[a] != depth[b] ? depth[a] < depth[b] : symbol[a] < symbol[b]; });
  std::uint64_t bits = 0;
  int len = 1;
  for (int k = 0; k < n; ++k) {
    while (lengthCount[len] == 0) ++len;
    --lengthCount[len];
    if (symbol[order[k]] != 256) bits += freq[symbol[order[k]]] * static_cast<std::uint64_t>(len);
  }
  return bits;
}

void TStandardEstimate::Start(bool progressive, int mcusPerRow, const TComponent* components, int count,
                              bool flatChroma) {
  *this = TStandardEstimate();
  fProgressive = progressive;
  fFlatChroma = flatChroma;
  fMcusPerRow = mcusPerRow;
  fComponents.assign(components, components + count);
  fUsable = count >= 1 && count <= 4 && (!progressive || count == 3);
  for (const TComponent& c : fComponents) {
    if (!c.table || c.hSamp < 1 || c.vSamp < 1 || c.widthInBlocks < 1 || c.heightInBlocks < 1 ||
        c.widthInBlocks > mcusPerRow * c.hSamp)
      fUsable = false;
    fRounding.emplace_back(c.table ? TStandardRounding(*c.table) : TStandardRounding());
    fDcRows.emplace_back(static_cast<std::size_t>(std::max(mcusPerRow, 0)) * c.hSamp * c.vSamp);
  }
}

bool TStandardEstimate::Usable() const {
  return fUsable && fNextComponent == 0 && fNextRow == 0 && fGroup * fComponents[0].vSamp >= fComponents[0].heightInBlocks;
}

int TStandardEstimate::RowsInGroup(int ci) const {
  const TComponent& c = fComponents[ci];
  return std::min(c.vSamp, c.heightInBlocks - fGroup * c.vSamp);
}

void TStandardEstimate::AddRow(int ci, int rowInGroup, const TCoefBlock* blocks, int count,
                               const std::uint8_t* const* samples) {
  if (!fUsable) return;
  const int n = static_cast<int>(fComponents.size());
  if (fFlatChroma) {
    if (ci != 0 || rowInGroup != 0) {
      fUsable = false;
      return;
    }
    rowInGroup = fNextRow;
  }
  if (ci != fNextComponent || rowInGroup != fNextRow || fGroup * fComponents[ci].vSamp >= fComponents[ci].heightInBlocks ||
      count != fComponents[ci].widthInBlocks) {
    fUsable = false;
    return;
  }
  const TComponent& comp = fComponents[ci];
  const TStandardRounding& rounding = fRounding[ci];
  TRoundedBlock b;
  const int width = fMcusPerRow * comp.hSamp;
  int* dcRow = fDcRows[ci].data() + static_cast<std::size_t>(rowInGroup) * width;
  if (!fProgressive) {
    // As the baseline file codes each block's AC coefficients with the default tables.
    const TQuantTable& t = *comp.table;
    std::uint64_t bits = 0;
    alignas(16) std::uint16_t high[64];
    for (int i = 0; i < count; ++i) {
      std::uint64_t zigzag = ZigzagAc(StandardQuotients(blocks[i], rounding, samples, 8 * i, high));
      dcRow[i] = SignedDc(blocks[i], high);
      int blockBits = 0;
      int last = 0;
      for (; zigzag; zigzag &= zigzag - 1) {
        const int k = std::countr_zero(zigzag);
        const int run = k - last - 1;
        const int size = NonZeroBitSize(std::min<unsigned>(high[kZigzagNatural[k]], kMaxAc));
        blockBits += (run >> 4) * t.acBits[0xF0] + t.acBits[((run & 15) << 4) | size] + size;
        last = k;
      }
      if (last != 63) blockBits += t.acBits[0x00];
      bits += static_cast<std::uint64_t>(blockBits);
    }
    fBaselineBits += bits;
  } else {
    for (int i = 0; i < count; ++i) {
      RoundAsStandard(blocks[i], rounding, samples, 8 * i, b);
      dcRow[i] = b.dc;
      if (ci == 0) {
        AcFirst(fLumaLow, b, 1, 5, 2);
        AcFirst(fLumaHigh, b, 6, 63, 2);
        AcRefine(fLumaRefine1, b, 1, 63, 1);
        AcRefine(fLumaRefine0, b, 1, 63, 0);
      } else {
        AcFirst(fChromaFirst[ci - 1], b, 1, 63, 1);
        AcRefine(fChromaRefine[ci - 1], b, 1, 63, 0);
      }
    }
  }
  // libjpeg pads the row to whole MCUs with copies of its last DC.
  std::fill(dcRow + count, dcRow + width, dcRow[count - 1]);
  // The next row expected: this component's next in the group, or the next component's first.
  if (++fNextRow >= RowsInGroup(ci)) {
    fNextRow = 0;
    if (fFlatChroma) {
      for (int z = 1; z < n; ++z) AddFlatRows(z);
      fNextComponent = n - 1;
    }
    if (++fNextComponent == n) {
      FlushDcGroup();
      fNextComponent = 0;
      ++fGroup;
    }
  }
}

void TStandardEstimate::AddFlatRows(int ci) {
  const TComponent& comp = fComponents[ci];
  const int width = fMcusPerRow * comp.hSamp;
  const TRoundedBlock flat{};  // DC 0, no AC coefficient
  for (int r = 0; r < RowsInGroup(ci); ++r) {
    std::fill_n(fDcRows[ci].data() + static_cast<std::size_t>(r) * width, width, 0);
    if (!fProgressive) {
      // Each block's AC is its end of block.
      fBaselineBits += static_cast<std::uint64_t>(comp.widthInBlocks) * static_cast<unsigned>(comp.table->acBits[0x00]);
      continue;
    }
    // Each block an end of block in both of its component's AC scans.
    for (int i = 0; i < comp.widthInBlocks; ++i) {
      AcFirst(fChromaFirst[ci - 1], flat, 1, 63, 1);
      AcRefine(fChromaRefine[ci - 1], flat, 1, 63, 0);
    }
  }
}

void TStandardEstimate::FlushDcGroup() {
  // Rows missing at the bottom of the picture are padding: each MCU's copies of the last DC of
  // the row above it. Then the DC of every block in MCU order: a baseline file's in the default
  // tables; a progressive one's first scan at half precision (Al 1), its refining scan one bit
  // each.
  const int n = static_cast<int>(fComponents.size());
  const int al = fProgressive ? 1 : 0;
  int blocksInMcu = 0;
  for (int ci = 0; ci < n; ++ci) {
    const TComponent& c = fComponents[ci];
    const int width = fMcusPerRow * c.hSamp;
    int* rows = fDcRows[ci].data();
    for (int r = RowsInGroup(ci); r < c.vSamp; ++r)
      for (int m = 0; m < fMcusPerRow; ++m)
        std::fill_n(rows + r * width + m * c.hSamp, c.hSamp, rows[(r - 1) * width + m * c.hSamp + c.hSamp - 1]);
    blocksInMcu += c.hSamp * c.vSamp;
    // Each component's DCs are told from its own last one, so the components may be counted one
    // after another rather than interleaved: the counts are sums, the same in any order.
    TCount& count = fDcFirst[ci == 0 ? 0 : 1];
    const std::uint8_t* dcBits = c.table->dcBits.data();
    int last = fLastDc[ci];
    std::uint64_t bits = 0;
    const auto add = [&](int value) {
      const int dc = value >> al;
      const int diff = dc - last;
      last = dc;
      const int size = BitSize(static_cast<unsigned>(diff < 0 ? -diff : diff));
      if (fProgressive) {
        ++count.freq[size];
        count.rawBits += static_cast<unsigned>(size);
      } else {
        bits += static_cast<unsigned>(dcBits[std::min(size, 15)] + size);
      }
    };
    if (c.hSamp == 1 && c.vSamp == 1) {
      for (int m = 0; m < fMcusPerRow; ++m) add(rows[m]);
    } else {
      for (int m = 0; m < fMcusPerRow; ++m)
        for (int v = 0; v < c.vSamp; ++v)
          for (int h = 0; h < c.hSamp; ++h) add(rows[static_cast<std::size_t>(v) * width + m * c.hSamp + h]);
    }
    fLastDc[ci] = last;
    fBaselineBits += bits;
  }
  if (fProgressive) fDcRefineBits += static_cast<std::uint64_t>(fMcusPerRow) * static_cast<unsigned>(blocksInMcu);
}

void TStandardEstimate::EndRun(TCount& s) {
  if (s.eobRun == 0) return;
  const int size = NonZeroBitSize(s.eobRun) - 1;
  ++s.freq[size << 4];
  s.rawBits += static_cast<unsigned>(size);
  s.eobRun = 0;
  s.heldBits = 0;
}

void TStandardEstimate::AcFirst(TCount& s, const TRoundedBlock& b, int ss, int se, int al) {
  int last = ss - 1;
  for (int j = 0; j < b.count; ++j) {
    const int k = b.pos[j];
    if (k < ss) continue;
    if (k > se) break;
    const unsigned v = b.mag[j] >> al;
    if (v == 0) continue;
    EndRun(s);
    const int run = k - last - 1;
    const int size = NonZeroBitSize(v);
    s.freq[0xF0] += static_cast<unsigned>(run >> 4);
    ++s.freq[((run & 15) << 4) | size];
    s.rawBits += static_cast<unsigned>(size);
    last = k;
  }
  if (last < se && ++s.eobRun == kMaxEobRun) EndRun(s);
}

void TStandardEstimate::AcRefine(TCount& s, const TRoundedBlock& b, int ss, int se, int al) {
  // A coefficient whose value at this bit is 1 is new in the scan (a symbol and its sign);
  // a larger one was sent before and only adds its next bit, held back until the next symbol.
  // Zero runs longer than 15 are sent as such only before the last new coefficient.
  // The last new one: looked for from the block's end, where it mostly is.
  int lastNew = -1;
  for (int j = b.count - 1; j >= 0 && b.pos[j] >= ss; --j)
    if (b.pos[j] <= se && (b.mag[j] >> al) == 1) {
      lastNew = b.pos[j];
      break;
    }
  int run = 0, prev = ss - 1;
  unsigned held = 0;
  for (int j = 0; j < b.count; ++j) {
    const int k = b.pos[j];
    if (k < ss) continue;
    if (k > se) break;
    const unsigned v = b.mag[j] >> al;
    if (v == 0) continue;
    run += k - prev - 1;
    prev = k;
    while (run > 15 && k <= lastNew) {
      EndRun(s);
      ++s.freq[0xF0];
      run -= 16;
      held = 0;
    }
    ++s.rawBits;  // the correction bit, or the new coefficient's sign
    if (v > 1) {
      ++held;
      continue;
    }
    EndRun(s);
    ++s.freq[(run << 4) | 1];
    held = 0;
    run = 0;
  }
  run += se - prev;
  if (run > 0 || held > 0) {
    ++s.eobRun;
    s.heldBits += held;
    if (s.eobRun == kMaxEobRun || s.heldBits > kMaxHeldBits) EndRun(s);
  }
}

double TStandardEstimate::ProgressiveScanBytes() const {
  // Each scan's end-of-block run still open is sent at its end.
  const auto acScan = [](TCount s) {
    EndRun(s);
    int symbols = 0;
    const std::uint64_t bits = OptimalHuffmanBits(s.freq, symbols) + s.rawBits;
    return ScanBytes(bits) + DhtBytes(symbols) + SosBytes(1);
  };
  int lumaSymbols = 0, chromaSymbols = 0;
  const std::uint64_t dcBits = OptimalHuffmanBits(fDcFirst[0].freq, lumaSymbols) +
                               OptimalHuffmanBits(fDcFirst[1].freq, chromaSymbols) + fDcFirst[0].rawBits +
                               fDcFirst[1].rawBits;
  double bytes = ScanBytes(dcBits) + DhtBytes(lumaSymbols) + DhtBytes(chromaSymbols) + SosBytes(3);
  bytes += ScanBytes(fDcRefineBits) + SosBytes(3);
  for (const TCount* s : {&fLumaLow, &fLumaHigh, &fLumaRefine1, &fLumaRefine0, &fChromaFirst[0], &fChromaFirst[1],
                          &fChromaRefine[0], &fChromaRefine[1]})
    bytes += acScan(*s);
  return bytes;
}

}  // namespace vellumo
