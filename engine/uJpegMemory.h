#pragma once

// The whole-picture coefficient arrays of a re-encode, in memory of our own: what the decoder's
// output has gone past becomes the encoder's.
//
// A progressive source (or one with a scan per component) is decoded into coefficient arrays
// of the whole picture before the first row comes out; libjpeg clears every byte of them first
// and keeps them until the decode ends. A progressive or optimised result is gathered in arrays
// of the whole picture too, before it is written. Held side by side, they take twice the room
// of either, and every page of both is new to the process.
//
// Here the decoder's arrays are mapped fresh from the system, which gives them cleared, and the
// decoder's single output pass reads them once, top to bottom: the rows it has gone past are
// never read again, and the encoder's rows, which fill in the same order, are placed there. So
// a re-encode takes about the larger of the two, and the encoder's rows mostly need no new
// pages. What the encoder does not take goes back to the system when the decode ends.
//
// libjpeg finds this object through the client_data of its compression or decompression, which
// points to a TJpegClient. Use, for one decoder and at most one encoder:
// - ServeDecoder() after the header is read, before jpeg_start_decompress, which asks for the
//   arrays; StartReleasing() once jpeg_start_decompress has returned, by when every scan has
//   been read;
// - ServeEncoder() before jpeg_start_compress.
// A read of a decoder row already passed fails the decode (libjpeg's one output pass never
// does it) rather than see the encoder's data. Where the system offers no such memory, libjpeg
// keeps its own arrays and everything else is the same. The object must outlive both
// libjpeg objects' use of it.
//
// An encoder served compact (the smaller encoder's, whose only reason to gather the picture is
// its Huffman tables or its progressive scans) keeps its arrays packed instead: each block row,
// once written, is run-length coded (most quantised values are zero) and unpacked into a window
// of rows whenever libjpeg asks for it again. libjpeg sees the same values, so the bytes are the
// same; the picture takes a few bytes per block rather than 128. The decoder's rows the output
// has passed then go back to the system as it passes them. This needs no help from the system,
// so it is done wherever the private interfaces may be used.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include "uZigzag.h"

namespace vellumo {

class TCoefficientMemory;

// A row of blocks, packed: per block the DC as the difference from the block before it (a
// zig-zag varint, at most 3 bytes), then tokens of (zero run << 4 | code) over the AC values in
// zig-zag order: code 1..7 and 9..15 are the values -7..-1 and 1..7, code 8 is followed by the
// value in 2 bytes; code 0 ends the block after run 0 and stands for 16 zeros after run 15.
// Packed with lengths (a progressive encode's rows, whose scans each read a band of every
// block), each block starts with its length in bytes, that byte included, so that the rest of a
// block past the band can be passed over.
inline constexpr std::size_t kPackedBlockLimit = 1 + 3 + 63 * 3 + 1;  // the most one block takes
static_assert(kPackedBlockLimit < 256, "a block's length must fit in its byte");

// Packs ABlock (natural order) after a block whose DC was APrevDc, its non-zero AC given in zig-zag
// order by ANonZero, into AOut (with its length first: ALength); returns the end.
// AOnValue(zeroRuns, run, value) is told of each non-zero AC value in turn: the runs of 16 zeros
// before it, and the zeros left after those.
template <bool ALength, typename OnValue>
std::uint8_t* PackBlock(const JCOEF* ABlock, std::uint64_t ANonZero, int APrevDc, std::uint8_t* AOut,
                        OnValue&& AOnValue) {
  std::uint8_t* p = ALength ? AOut + 1 : AOut;
  const int diff = ABlock[0] - APrevDc;
  unsigned v = diff < 0 ? (static_cast<unsigned>(-diff) << 1) - 1 : static_cast<unsigned>(diff) << 1;
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  // Only the non-zero values are visited: most of a quantised block is zero.
  int last = 0;
  for (std::uint64_t bits = ANonZero; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const int value = ABlock[kZigzagNatural[k]];
    const int run = k - last - 1;
    last = k;
    AOnValue(run >> 4, run & 15, value);
    if (run >= 16) [[unlikely]]
      for (int zeros = run >> 4; zeros > 0; --zeros) *p++ = 0xF0;
    if (value >= -7 && value <= 7) {
      *p++ = static_cast<std::uint8_t>((run & 15) << 4 | (value + 8));
    } else {
      *p++ = static_cast<std::uint8_t>((run & 15) << 4 | 8);
      const auto u = static_cast<std::uint16_t>(value);
      *p++ = static_cast<std::uint8_t>(u & 0xFF);
      *p++ = static_cast<std::uint8_t>(u >> 8);
    }
  }
  *p++ = 0x00;
  if (ALength) *AOut = static_cast<std::uint8_t>(p - AOut);
  return p;
}

// A row of a compact window packed block by block as the blocks are visited (RowOf below).
struct TRowPack {
  const JCOEF* next = nullptr;  // the block expected next
  const JCOEF* end = nullptr;   // one past the row's last block
  std::uint8_t* start = nullptr;
  std::uint8_t* out = nullptr;  // where the next block goes
  int prevDc = 0;
  void Packed(const JCOEF* ABlock, std::uint8_t* AOut) {
    next = ABlock + DCTSIZE2;
    out = AOut;
    prevDc = ABlock[0];
  }
};

// What client_data of the engine's libjpeg objects points to.
struct TJpegClient {
  TCoefficientMemory* memory = nullptr;
  void* user = nullptr;  // the caller's own (the smaller encoder's hook)
  void* gather = nullptr;  // the Huffman statistics gathered instead of libjpeg (uJpegGather.h)
};

class TCoefficientMemory {
 public:
  TCoefficientMemory() = default;
  TCoefficientMemory(const TCoefficientMemory&) = delete;
  TCoefficientMemory& operator=(const TCoefficientMemory&) = delete;
  // Unmaps everything.
  ~TCoefficientMemory();

  void ServeDecoder(j_decompress_ptr cinfo);
  void StartReleasing() { fReleasing = true; }
  // ACompact: keep the encoder's arrays packed (see above).
  void ServeEncoder(j_compress_ptr cinfo, bool ACompact = false);

  // Whether this build serves the arrays itself (else libjpeg keeps its own, and this object
  // does nothing).
  static const bool kServes;
  // Arrays served so far (of either side).
  int ServedArrays() const { return fCount; }

  // Bytes of encoder rows placed where decoder rows had been.
  std::uint64_t RecycledBytes() const { return fRecycledBytes; }
  // The most bytes the packed rows of compact arrays took at once, their windows included.
  std::uint64_t PeakCompactBytes() const { return fPeakCompactBytes; }

  // The first pass of a one-scan encode writes a window of rows and then reads each block of it
  // once, along each row in order, for its statistics, which visit the block's non-zero values
  // anyway: they may pack it on the way (PackBlock, then TRowPack::Packed), and the window is then
  // not packed again. The row of a compact window, read since it was last written, whose next
  // block ABlock is; null when it is none (then the window is packed from its rows as ever, and
  // so it is when any block comes out of that order). AComponent is a hint: the block's component
  // in the scan.
  TRowPack* RowOf(int AComponent, const JCOEF* ABlock) {
    // Mostly the next block of a row of the window found for the component last.
    TArray* a = fVisited[static_cast<unsigned>(AComponent) % MAX_COMPS_IN_SCAN];
    if (a && a->visitable)
      for (JDIMENSION i = 0; i < a->windowRows; ++i)
        if (a->visits[i].next == ABlock && ABlock != a->visits[i].end) return &a->visits[i];
    return FindRow(AComponent, ABlock);
  }
  // Blocks packed on their visit so far (for the tests).
  std::uint64_t VisitPackedRows() const { return fVisitPackedRows; }

 private:
  struct TArray {
    bool decoder = false;
    std::uint8_t* base = nullptr;  // mapped for this array alone, rows one after another
    std::size_t mapped = 0;
    JBLOCKARRAY rows = nullptr;  // each row's start, in its owner's image pool
    JDIMENSION rowCount = 0;
    JDIMENSION maxAccess = 0;
    std::size_t rowBytes = 0;
    bool preZero = false;
    // A decoder's: rows below this were passed by the output; the bytes below handedOut of
    // those belong to encoder rows now.
    JDIMENSION passedBelow = 0;
    std::size_t handedOut = 0;
    bool finished = false;  // its owner's image memory was released: never asked for again
    std::size_t givenBack = 0;  // a decoder's bytes below this went back to the system
    // A compact encoder array: each row packed (malloc'ed, null until written), and the window
    // of rows unpacked for libjpeg.
    bool compact = false;
    std::uint8_t** packed = nullptr;
    std::uint32_t* packedSize = nullptr;
    std::uint8_t* window = nullptr;  // maxAccess rows
    JDIMENSION windowStart = 0;
    JDIMENSION windowRows = 0;  // 0: nothing unpacked
    bool lengths = false;  // its rows are packed with lengths (a progressive encode's)
    int windowReach = 63;  // the last zig-zag position of each block unpacked (0: the DC alone)
    bool windowDirty = false;
    // The window's rows as packed on their visits (RowOf), maxAccess of them with room for each;
    // valid while visitable.
    TRowPack* visits = nullptr;
    std::uint8_t* visitRoom = nullptr;
    std::size_t visitRowLimit = 0;
    bool visitable = false;
  };
  struct THooks {
    decltype(jpeg_memory_mgr::request_virt_barray) request = nullptr;
    decltype(jpeg_memory_mgr::access_virt_barray) access = nullptr;
    decltype(jpeg_memory_mgr::free_pool) freePool = nullptr;
  };

  static TCoefficientMemory& Of(j_common_ptr cinfo);
  void Serve(j_common_ptr cinfo, THooks& hooks);
  static jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                  JDIMENSION rows, JDIMENSION maxAccess);
  static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                            boolean writable);
  static void FreePool(j_common_ptr cinfo, int pool);
  THooks& HooksOf(j_common_ptr cinfo) { return cinfo->is_decompressor ? fDecoderHooks : fEncoderHooks; }
  TArray* Ours(jvirt_barray_ptr array);
  JBLOCKROW PlaceEncoderRow(TArray& a, JDIMENSION row);
  JBLOCKARRAY AccessCompact(j_common_ptr cinfo, TArray& a, JDIMENSION startRow, JDIMENSION rows, boolean writable);
  // Packs the window's rows when written; false when out of memory.
  bool PackWindow(TArray& a);
  TRowPack* FindRow(int AComponent, const JCOEF* ABlock);
  void FreeCompact(TArray& a);
  bool EncoderPlacesRows() const;
  // Room for packed rows, taken from chunks of their own that go back to the system whole when
  // freed (many small allocations would stay with the process after the encode); null when out
  // of memory.
  std::uint8_t* PackedRoom(std::size_t size);
  void FreeChunks();

  THooks fDecoderHooks;
  THooks fEncoderHooks;
  // One per component of each side; further ones stay libjpeg's.
  TArray fArrays[2 * MAX_COMPONENTS];
  int fCount = 0;
  bool fReleasing = false;
  bool fCompactEncoder = false;  // the next encoder arrays asked for are compact
  std::uint64_t fRecycledBytes = 0;
  std::uint64_t fCompactBytes = 0;
  std::uint64_t fPeakCompactBytes = 0;
  TArray* fVisited[MAX_COMPS_IN_SCAN] = {};  // by component: the array RowOf found last
  std::uint64_t fVisitPackedRows = 0;
  std::uint8_t* fPackBuffer = nullptr;  // one row packed, before it is copied to its own place
  std::size_t fPackBufferSize = 0;
  struct TChunk {
    std::uint8_t* base;
    std::size_t size;
  };
  TChunk* fChunks = nullptr;  // malloc'ed
  int fChunkCount = 0;
  int fChunkCapacity = 0;
  std::size_t fChunkUsed = 0;  // of the last chunk
};

}  // namespace vellumo
