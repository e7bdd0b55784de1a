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

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace vellumo {

class TCoefficientMemory;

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
    bool windowDirty = false;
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
