#include "uJpegGather.h"

#include <bit>
#include <cstring>

#include <jerror.h>

#include "uJpegMemory.h"
#include "uLibjpegPrivate.h"
#if VELLUMO_LIBJPEG_PRIVATE
#include <jpegint.h>
#endif

// libjpeg's own, from the library: the optimal table for the counts (which it changes).
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace vellumo {

#if VELLUMO_LIBJPEG_PRIVATE

namespace {

constexpr int kMaxCoefBits = 10;  // 8-bit samples

THuffmanGather& GatherOf(j_compress_ptr cinfo) {
  return *static_cast<THuffmanGather*>(static_cast<TJpegClient*>(cinfo->client_data)->gather);
}

int Magnitude(int v) { return static_cast<int>(std::bit_width(static_cast<unsigned>(v < 0 ? -v : v))); }

// What libjpeg's gathering counts of one block, visiting only its non-zero AC coefficients, which
// packs the block on the way: into the compact window's row when it is the next block of one (the
// window need not be packed again), else into AScratch.
void CountBlock(j_compress_ptr cinfo, const JCOEF* block, int lastDc, long* dc, long* ac, TRowPack* row,
                std::uint8_t* scratch) {
  const int dcBits = Magnitude(block[0] - lastDc);
  if (dcBits > kMaxCoefBits + 1) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
  ++dc[dcBits];
  const std::uint64_t nonZero = NonZeroAcZigzag(block);
  std::uint8_t* end = PackBlock<false>(block, nonZero, row ? row->prevDc : 0, row ? row->out : scratch,
                                [cinfo, ac](int zeroRuns, int run, int value) {
                                  // Seldom any: adding nothing would still wait on the last count.
                                  if (zeroRuns) [[unlikely]]
                                    ac[0xF0] += zeroRuns;
                                  // Never zero: the lowest bit set changes nothing, and spares the test for zero.
                                  const int size = static_cast<int>(
                                      std::bit_width(static_cast<unsigned>(value < 0 ? -value : value) | 1u));
                                  if (size > kMaxCoefBits) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
                                  ++ac[(run << 4) + size];
                                });
  if (!(nonZero >> 63)) ++ac[0];
  if (row) row->Packed(block, end);
}

boolean GatherMcu(j_compress_ptr cinfo, JBLOCKROW* MCU_data) {
  THuffmanGather& g = GatherOf(cinfo);
  TCoefficientMemory* memory = static_cast<TJpegClient*>(cinfo->client_data)->memory;
  std::uint8_t scratch[kPackedBlockLimit];
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const int ci = cinfo->MCU_membership[b];
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    const JCOEF* block = MCU_data[b][0];
    TRowPack* row = memory ? memory->RowOf(ci, block) : nullptr;
    CountBlock(cinfo, block, g.lastDc[ci], g.dc[comp->dc_tbl_no], g.ac[comp->ac_tbl_no], row, scratch);
    g.lastDc[ci] = block[0];
  }
  return TRUE;
}

// As libjpeg ends its gathering pass: each table of the scan made once (making one changes its
// counts).
void FinishGather(j_compress_ptr cinfo) {
  THuffmanGather& g = GatherOf(cinfo);
  bool didDc[NUM_HUFF_TBLS] = {}, didAc[NUM_HUFF_TBLS] = {};
  for (int ci = 0; ci < cinfo->comps_in_scan; ++ci) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    const int dc = comp->dc_tbl_no, ac = comp->ac_tbl_no;
    if (!didDc[dc]) {
      JHUFF_TBL*& table = cinfo->dc_huff_tbl_ptrs[dc];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
      jpeg_gen_optimal_table(cinfo, table, g.dc[dc]);
      didDc[dc] = true;
    }
    if (!didAc[ac]) {
      JHUFF_TBL*& table = cinfo->ac_huff_tbl_ptrs[ac];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
      jpeg_gen_optimal_table(cinfo, table, g.ac[ac]);
      didAc[ac] = true;
    }
  }
}

}  // namespace

bool HookGather(j_compress_ptr cinfo, THuffmanGather& AGather) {
  // libjpeg's first pass of such an encode is its gathering pass, started by now.
  if (cinfo->progressive_mode || cinfo->arith_code || !cinfo->optimize_coding || cinfo->num_scans != 1 ||
      cinfo->restart_interval != 0 || cinfo->restart_in_rows != 0 || cinfo->data_precision != 8)
    return false;
  std::memset(&AGather, 0, sizeof AGather);
  static_cast<TJpegClient*>(cinfo->client_data)->gather = &AGather;
  cinfo->entropy->encode_mcu = GatherMcu;
  cinfo->entropy->finish_pass = FinishGather;
  return true;
}

#else

bool HookGather(j_compress_ptr, THuffmanGather&) { return false; }

#endif

}  // namespace vellumo
