#pragma once
// The zig-zag order of an 8x8 block, masks of a block's coefficients turned into it, and a block
// cleared.
//
// The encoder's passes look at a block's non-zero (or kept) coefficients only, in zig-zag order.
// SSE2 finds them as a bit mask in natural order at once; turning that mask into zig-zag order
// one bit at a time costs a loop whose length the processor cannot foresee, so here it is eight
// table look-ups, one per row of the block, whatever the block holds.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellumo {

// Zig-zag position -> natural position.
inline constexpr std::uint8_t kZigzagNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Natural position -> zig-zag position.
struct TNaturalZigzag {
  std::uint8_t of[64];
  constexpr TNaturalZigzag() : of() {
    for (int k = 0; k < 64; ++k) of[kZigzagNatural[k]] = static_cast<std::uint8_t>(k);
  }
};
inline constexpr TNaturalZigzag kNaturalZigzag;

// For row r of the block and the byte of a natural-order mask that covers it, that row's bits in
// zig-zag order.
struct TZigzagRows {
  std::uint64_t bits[8][256];
  constexpr TZigzagRows() : bits() {
    for (int r = 0; r < 8; ++r)
      for (int byte = 0; byte < 256; ++byte) {
        std::uint64_t z = 0;
        for (int c = 0; c < 8; ++c)
          if (byte >> c & 1) z |= std::uint64_t{1} << kNaturalZigzag.of[r * 8 + c];
        bits[r][byte] = z;
      }
  }
};
inline constexpr TZigzagRows kZigzagRows;

// Bit n of ANatural (natural order) moved to the block's zig-zag position of n.
inline std::uint64_t ZigzagMask(std::uint64_t ANatural) {
  // Written out: not every build unrolls the loop, and its counting would cost as much as the rest.
  const auto row = [ANatural](int r) { return kZigzagRows.bits[r][(ANatural >> (8 * r)) & 0xFF]; };
  return (row(0) | row(1)) | (row(2) | row(3)) | ((row(4) | row(5)) | (row(6) | row(7)));
}

// Bit n set when coefficient n (natural order) is not zero.
inline std::uint64_t NonZeroNatural(const std::int16_t* ABlock) {
  std::uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABlock + i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(zeros))) << i;
  }
#else
  for (int n = 0; n < 64; ++n) natural |= static_cast<std::uint64_t>(ABlock[n] != 0) << n;
#endif
  return natural;
}

// The 64 coefficients set to zero in whole stores (compilers tend to make a string instruction
// of a memset this size, slow to start for so few bytes).
inline void ClearBlock(std::int16_t* ABlock) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(ABlock + i), zero);
#else
  for (int i = 0; i < 64; ++i) ABlock[i] = 0;
#endif
}

}  // namespace vellumo
