#include "uJpegDestination.h"

#include <jerror.h>

#include <new>

namespace vellumo {

namespace {

constexpr std::size_t kFirstBuffer = 64 * 1024;

TJpegDestination& DestOf(j_compress_ptr cinfo) { return *reinterpret_cast<TJpegDestination*>(cinfo->dest); }

void InitDestination(j_compress_ptr cinfo) {
  TJpegDestination& d = DestOf(cinfo);
  bool failed = false;
  try {
    d.bytes.resize(kFirstBuffer);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // libjpeg unwinds with longjmp, which must not leave through a catch block.
  if (failed) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  d.pub.next_output_byte = d.bytes.data();
  d.pub.free_in_buffer = d.bytes.size();
}

// Called when the buffer is full: grow it and go on behind what was written.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TJpegDestination& d = DestOf(cinfo);
  const std::size_t used = d.bytes.size();
  bool failed = false;
  try {
    d.bytes.resize(used * 2);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
  d.pub.next_output_byte = d.bytes.data() + used;
  d.pub.free_in_buffer = d.bytes.size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TJpegDestination& d = DestOf(cinfo);
  d.bytes.resize(d.bytes.size() - d.pub.free_in_buffer);
}

}  // namespace

void TJpegDestination::Attach(j_compress_ptr cinfo) {
  bytes.clear();
  pub.init_destination = InitDestination;
  pub.empty_output_buffer = EmptyOutputBuffer;
  pub.term_destination = TermDestination;
  pub.next_output_byte = nullptr;
  pub.free_in_buffer = 0;
  cinfo->dest = &pub;
}

}  // namespace vellumo
