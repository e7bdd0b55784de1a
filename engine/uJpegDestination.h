#pragma once

// A libjpeg destination that writes into a byte vector the caller owns.
//
// libjpeg's own memory destination frees its first buffer when the output grows and hands the new
// pointer back only in jpeg_finish_compress, so a compression that fails half-way leaves the
// caller holding a pointer that was already freed. This one keeps every byte in `bytes`, which is
// valid whichever way the compression ends and is released by its owner alone.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "uEngineTypes.h"

namespace vellumo {

struct TJpegDestination {
  jpeg_destination_mgr pub{};  // first member: libjpeg hands the callbacks a pointer to it
  TBytes bytes;                // after jpeg_finish_compress: exactly the encoded stream

  // Makes this the destination of cinfo. It must outlive cinfo's use of it; a later Attach of the
  // same object starts an empty stream.
  void Attach(j_compress_ptr cinfo);
};

}  // namespace vellumo
