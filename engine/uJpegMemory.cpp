#include "uJpegMemory.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <jerror.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vellumo {

namespace {

// Rows are given back in steps of at least this many bytes, so the part pages at the ends of
// each step (never given back) stay a small share.
constexpr std::size_t kReleaseStep = 256 * 1024;

// Gives the whole pages inside [begin, end) back to the system and returns how many bytes they
// were. Reading them again would give zeros: only rows nobody reads again are passed here. The
// part pages at either end may hold other data (a neighbouring row, the allocator's own
// header) and are kept.
std::size_t GiveBack(std::uint8_t* begin, std::uint8_t* end) {
#if defined(__linux__)
  static const std::uintptr_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
  }();
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last <= first) return 0;
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return last - first;
#else
  (void)begin;
  (void)end;
  return 0;
#endif
}

}  // namespace

void TCoefficientRelease::Watch(j_decompress_ptr cinfo) {
  cinfo->client_data = this;
  fRequest = cinfo->mem->request_virt_barray;
  fAccess = cinfo->mem->access_virt_barray;
  cinfo->mem->request_virt_barray = Request;
  cinfo->mem->access_virt_barray = Access;
}

jvirt_barray_ptr TCoefficientRelease::Request(j_common_ptr cinfo, int pool, boolean preZero,
                                              JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess) {
  auto& self = *static_cast<TCoefficientRelease*>(cinfo->client_data);
  jvirt_barray_ptr array = self.fRequest(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
  if (self.fCount < static_cast<int>(std::size(self.fArrays)))
    self.fArrays[self.fCount++] = TArray{array, rows, blocksPerRow, maxAccess, 0};
  return array;
}

JBLOCKARRAY TCoefficientRelease::Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                                        JDIMENSION rows, boolean writable) {
  auto& self = *static_cast<TCoefficientRelease*>(cinfo->client_data);
  if (self.fReleasing) {
    for (int i = 0; i < self.fCount; ++i) {
      TArray& a = self.fArrays[i];
      if (a.array != array) continue;
      // libjpeg's one output pass only goes down the picture; anything else is refused rather
      // than answered with rows that are gone.
      if (writable || startRow < a.releasedBelow) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      self.Release(cinfo, a, startRow);
      break;
    }
  }
  return self.fAccess(cinfo, array, startRow, rows, writable);
}

void TCoefficientRelease::Release(j_common_ptr cinfo, TArray& a, JDIMENSION below) {
  const std::size_t rowBytes = std::size_t{a.blocksPerRow} * sizeof(JBLOCK);
  below = std::min(below, a.rows);
  if (below <= a.releasedBelow || std::size_t{below - a.releasedBelow} * rowBytes < kReleaseStep) return;
  // Rows that lie one after another in memory are given back together.
  std::uint8_t* spanBegin = nullptr;
  std::uint8_t* spanEnd = nullptr;
  for (JDIMENSION r = a.releasedBelow; r < below;) {
    const JDIMENSION n = std::min<JDIMENSION>(std::max<JDIMENSION>(a.maxAccess, 1), below - r);
    JBLOCKARRAY rows = fAccess(cinfo, a.array, r, n, FALSE);
    for (JDIMENSION i = 0; i < n; ++i) {
      auto* row = reinterpret_cast<std::uint8_t*>(rows[i]);
      if (row != spanEnd) {
        if (spanBegin) fReleasedBytes += GiveBack(spanBegin, spanEnd);
        spanBegin = row;
      }
      spanEnd = row + rowBytes;
    }
    r += n;
  }
  if (spanBegin) fReleasedBytes += GiveBack(spanBegin, spanEnd);
  a.releasedBelow = below;
}

}  // namespace vellumo
