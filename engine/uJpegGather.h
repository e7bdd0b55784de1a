#pragma once
// The Huffman statistics of a one-scan baseline encode with optimised tables, gathered by the
// engine instead of libjpeg.
//
// libjpeg's gathering pass walks all 63 AC coefficients of every block one by one. Quantised
// blocks are mostly zero, so here each block's non-zero coefficients are found at once as a bit
// mask and only those are visited. The counts are the same as libjpeg's, the tables are made
// from them by libjpeg's own jpeg_gen_optimal_table, and so the file is the same byte for byte.
// Needs the private interfaces (the entropy encoder's methods): only when LibjpegPrivateUsable().

#include <bit>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumo {

// Natural position -> zig-zag position.
inline constexpr std::uint8_t kJpegZigzagOf[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// Bit k set when the coefficient at zig-zag position k of the block (natural order) is not zero.
inline std::uint64_t NonZeroZigzag(const JCOEF* block) {
  std::uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(zeros))) << i;
  }
#else
  for (int n = 0; n < 64; ++n) natural |= static_cast<std::uint64_t>(block[n] != 0) << n;
#endif
  std::uint64_t zigzag = 0;
  for (; natural; natural &= natural - 1) zigzag |= std::uint64_t{1} << kJpegZigzagOf[std::countr_zero(natural)];
  return zigzag;
}

struct THuffmanGather {
  long dc[NUM_HUFF_TBLS][257];
  long ac[NUM_HUFF_TBLS][257];
  int lastDc[MAX_COMPS_IN_SCAN];
};

// Right after jpeg_start_compress: when the encode is a one-scan baseline one with optimised
// tables and no restarts, its first pass gathers into AGather (which must outlive the pass)
// instead of libjpeg's own counts, and makes the tables from them as libjpeg would. False, and
// libjpeg gathers as ever, when the encode is of another kind. Runs inside the caller's setjmp.
bool HookGather(j_compress_ptr cinfo, THuffmanGather& AGather);

}  // namespace vellumo
