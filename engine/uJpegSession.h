#pragma once
// The libjpeg sessions of the JPEG image object's files (uJPEGImage.h): the error manager that
// turns libjpeg's errors and warnings into a message and a jump back, the source that hands over
// the data, and the decoder's and encoder's objects with all they use.
//
// libjpeg reports errors through callbacks and cannot be unwound by C++ exceptions. Every
// sequence of libjpeg calls therefore runs in one small function that arms setjmp first and whose
// locals are trivially destructible; the callbacks longjmp back into it, it returns false, and
// the caller throws EJPEG once control is back in ordinary C++ frames. The libjpeg objects and
// every buffer they use live in a session object owned by the caller, whose destructor releases
// them whichever way the function ended.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "uEngineTypes.h"
#include "uJpegDestination.h"
#include "uJpegGather.h"
#include "uJpegMemory.h"

namespace vellumo {

struct JpegErrorState {
  jpeg_error_mgr mgr;  // first member: libjpeg hands the callbacks a pointer to it
  std::jmp_buf jump;
  bool warningsFail;   // damage warnings end the call (decoding) or are only counted
  bool endMissing;     // the data ran out; judged once the decode knows whether it was complete
  int maxScans;        // 0: no limit
  char message[JMSG_LENGTH_MAX + 128];
  char endMessage[JMSG_LENGTH_MAX];
};

inline JpegErrorState& StateOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorState*>(cinfo->err); }

// A printf-style function rather than a template, so that the compiler checks every format
// against its arguments (and a message without arguments is a literal, never data).
#if defined(__GNUC__) || defined(__clang__)
[[noreturn]] __attribute__((format(printf, 2, 3)))
#else
[[noreturn]]
#endif
void FailWith(j_common_ptr cinfo, const char* format, ...);

void InitErrorState(JpegErrorState& state);

struct ChunkedSource {
  jpeg_source_mgr pub;  // first member: libjpeg sees only this
  const JOCTET* data;
  std::size_t size;
  std::size_t next;
  JOCTET fakeEoi[2];
};

struct DecompressSession {
  jpeg_decompress_struct cinfo;
  JpegErrorState err;
  jpeg_progress_mgr progress;
  ChunkedSource source;
  JOCTET* icc = nullptr;  // malloc'ed by jpeg_read_icc_profile
  unsigned int iccSize = 0;
  TJpegClient client;
  // The coefficient arrays of a progressive decode, and of an encode fed from it: outlives
  // both sessions' libjpeg objects (a compression session is made after this one).
  TCoefficientMemory coefficients;

  DecompressSession() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress, 0, sizeof progress);
    std::memset(&source, 0, sizeof source);
    InitErrorState(err);
    cinfo.err = &err.mgr;
    cinfo.client_data = &client;  // kept by jpeg_create_decompress
  }
  ~DecompressSession() {
    jpeg_destroy_decompress(&cinfo);  // safe also when never created
    std::free(icc);
  }
  DecompressSession(const DecompressSession&) = delete;
  DecompressSession& operator=(const DecompressSession&) = delete;
};

struct CompressSession {
  jpeg_compress_struct cinfo;
  JpegErrorState err;
  TJpegDestination dest;  // owns the output: valid whichever way the compression ended
  TJpegClient client;
  TCoefficientMemory coefficients;  // a smaller encode's packed picture; outlives cinfo
  THuffmanGather gather;            // an optimised baseline encode's Huffman statistics

  CompressSession() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrorState(err);
    cinfo.err = &err.mgr;
    cinfo.client_data = &client;  // kept by jpeg_create_compress
  }
  ~CompressSession() {
    jpeg_destroy_compress(&cinfo);
  }
  CompressSession(const CompressSession&) = delete;
  CompressSession& operator=(const CompressSession&) = delete;
};

// Opens the stream and reads its header, refusing what we will not decode before anything large
// is allocated. Runs inside the caller's setjmp.
void StartHeader(DecompressSession& s, const TBytes& data, std::uint64_t maxPixels, bool saveMarkers = false);

// Sets a decode of data up as every decode of ours is, short of jpeg_start_decompress: damage
// warnings end it, at most TJPEGImage::kMaxScans scans, the header read and what we will not
// decode refused, a progressive source's coefficients in fresh memory, the output at 1/2^scale
// in RGB, or in CMYK for a CMYK source (converted row by row, TCmykConversion). Everything else
// stays at libjpeg's defaults, so our pixels are exactly what libjpeg decodes. Returns whether
// the source is CMYK. Runs inside the caller's setjmp.
bool StartDecoder(DecompressSession& s, const TBytes& data, int scale, std::uint64_t maxPixels);

// Once every row is out: reads on to the end marker while libjpeg still holds the scan state,
// so that a file that ended early is judged (complete scans pass, a cut one fails), and ends the
// decode. Runs inside the caller's setjmp.
void FinishDecoder(DecompressSession& s);

}  // namespace vellumo
