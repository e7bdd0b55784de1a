#pragma once

// Gives back a decoder's coefficient memory behind its output.
//
// A progressive source (or one with a scan per component) is decoded into coefficient arrays
// of the whole picture before the first row comes out; libjpeg keeps them until the decode
// ends. The output pass then reads them once, top to bottom, so the rows it has gone past are
// never read again: their pages go back to the system as it goes, and an encoder that fills
// its own arrays meanwhile takes about the room the decoder gives up instead of as much again.
//
// Use: Watch() after the header is read and before jpeg_start_decompress, which requests the
// arrays; StartReleasing() once jpeg_start_decompress has returned, by when every scan has been
// read. A read of a row already given back fails the decode (it never happens with libjpeg's
// single output pass) rather than handing over zeros. Where the system offers no way to give
// pages back, nothing is released and everything else is the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace vellumo {

class TCoefficientRelease {
 public:
  // Takes over the decoder's client_data; this object must outlive cinfo's use of it.
  void Watch(j_decompress_ptr cinfo);
  void StartReleasing() { fReleasing = true; }
  // Bytes of coefficient rows given back so far.
  std::uint64_t ReleasedBytes() const { return fReleasedBytes; }

 private:
  struct TArray {
    jvirt_barray_ptr array;
    JDIMENSION rows;
    JDIMENSION blocksPerRow;
    JDIMENSION maxAccess;
    JDIMENSION releasedBelow;  // rows below this are given back
  };

  static jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                  JDIMENSION rows, JDIMENSION maxAccess);
  static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                            boolean writable);
  void Release(j_common_ptr cinfo, TArray& a, JDIMENSION below);

  decltype(jpeg_memory_mgr::request_virt_barray) fRequest = nullptr;
  decltype(jpeg_memory_mgr::access_virt_barray) fAccess = nullptr;
  // One per component, and the same again for good measure; arrays beyond are left alone.
  TArray fArrays[2 * MAX_COMPONENTS] = {};
  int fCount = 0;
  bool fReleasing = false;
  std::uint64_t fReleasedBytes = 0;
};

}  // namespace vellumo
