#pragma once
// The Huffman statistics of a one-scan baseline encode with optimised tables, gathered by the
// engine instead of libjpeg.
//
// libjpeg's gathering pass walks all 63 AC coefficients of every block one by one. Quantised
// blocks are mostly zero, so here each block's non-zero coefficients are found at once as a bit
// mask and only those are visited. The counts are the same as libjpeg's, the tables are made
// from them by libjpeg's own jpeg_gen_optimal_table, and so the file is the same byte for byte.
// Needs the private interfaces (the entropy encoder's methods): only when LibjpegPrivateUsable().

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "uZigzag.h"

namespace vellumo {

// Bit k set when the AC coefficient at zig-zag position k of the block (natural order) is not
// zero. Many quantised blocks have none: they take no look-ups.
inline std::uint64_t NonZeroAcZigzag(const JCOEF* block) {
  const std::uint64_t natural = NonZeroNatural(block) & ~std::uint64_t{1};
  return natural ? ZigzagMask(natural) : 0;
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
