#include "uJpegMemory.h"

#include <cstring>
#include <iterator>

#include <jerror.h>

#include "uLibjpegPrivate.h"

#if defined(__linux__) && VELLUMO_LIBJPEG_PRIVATE
#include <sys/mman.h>
#include <unistd.h>
#define VELLUMO_OWN_COEFFICIENTS 1
#endif

namespace vellumo {

#ifdef VELLUMO_OWN_COEFFICIENTS
const bool TCoefficientMemory::kServes = true;
#else
const bool TCoefficientMemory::kServes = false;
#endif

namespace {

#ifdef VELLUMO_OWN_COEFFICIENTS
std::uintptr_t PageSize() {
  static const std::uintptr_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
  }();
  return page;
}

// Gives the whole pages inside [begin, end) back to the system; they read as zero afterwards.
void GiveBack(std::uint8_t* begin, std::uint8_t* end) {
  const std::uintptr_t page = PageSize();
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
#endif

}  // namespace

TCoefficientMemory::~TCoefficientMemory() {
#ifdef VELLUMO_OWN_COEFFICIENTS
  for (int i = 0; i < fCount; ++i) {
    if (fArrays[i].base) munmap(fArrays[i].base, fArrays[i].mapped);
  }
#endif
}

TCoefficientMemory& TCoefficientMemory::Of(j_common_ptr cinfo) {
  return *static_cast<TJpegClient*>(cinfo->client_data)->memory;
}

void TCoefficientMemory::ServeDecoder(j_decompress_ptr cinfo) {
  Serve(reinterpret_cast<j_common_ptr>(cinfo), fDecoderHooks);
}

void TCoefficientMemory::ServeEncoder(j_compress_ptr cinfo) {
  Serve(reinterpret_cast<j_common_ptr>(cinfo), fEncoderHooks);
}

void TCoefficientMemory::Serve(j_common_ptr cinfo, THooks& hooks) {
#ifdef VELLUMO_OWN_COEFFICIENTS
  // The hooks lean on how libjpeg-turbo uses its arrays: only with a library that passed the check.
  if (!LibjpegPrivateUsable()) return;
  static_cast<TJpegClient*>(cinfo->client_data)->memory = this;
  hooks.request = cinfo->mem->request_virt_barray;
  hooks.access = cinfo->mem->access_virt_barray;
  hooks.freePool = cinfo->mem->free_pool;
  cinfo->mem->request_virt_barray = Request;
  cinfo->mem->access_virt_barray = Access;
  cinfo->mem->free_pool = FreePool;
#else
  (void)cinfo;
  (void)hooks;
#endif
}

TCoefficientMemory::TArray* TCoefficientMemory::Ours(jvirt_barray_ptr array) {
  for (int i = 0; i < fCount; ++i) {
    if (reinterpret_cast<jvirt_barray_ptr>(&fArrays[i]) == array) return &fArrays[i];
  }
  return nullptr;
}

jvirt_barray_ptr TCoefficientMemory::Request(j_common_ptr cinfo, int pool, boolean preZero,
                                             JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess) {
  TCoefficientMemory& self = Of(cinfo);
#ifdef VELLUMO_OWN_COEFFICIENTS
  if (pool == JPOOL_IMAGE && rows > 0 && blocksPerRow > 0 && self.fCount < static_cast<int>(std::size(self.fArrays))) {
    TArray& a = self.fArrays[self.fCount];
    a = TArray{};
    a.decoder = cinfo->is_decompressor != 0;
    a.rowBytes = std::size_t{blocksPerRow} * sizeof(JBLOCK);
    a.mapped = a.rowBytes * rows;
    // Fresh anonymous memory reads as zero, as libjpeg's cleared arrays would (preZero), and
    // takes no room until it is written.
    void* base = mmap(nullptr, a.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      a = TArray{};
      ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    a.base = static_cast<std::uint8_t*>(base);
    a.rowCount = rows;
    a.maxAccess = maxAccess;
    a.preZero = preZero != 0;
    ++self.fCount;  // unmapped with this object, whatever fails next
    a.rows = static_cast<JBLOCKARRAY>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * rows));
    // A decoder's rows stand where they were mapped; an encoder's are placed as first written.
    for (JDIMENSION r = 0; r < rows; ++r)
      a.rows[r] = a.decoder ? reinterpret_cast<JBLOCKROW>(a.base + a.rowBytes * r) : nullptr;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
  }
#endif
  return self.HooksOf(cinfo).request(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
}

JBLOCKARRAY TCoefficientMemory::Access(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION startRow,
                                       JDIMENSION rows, boolean writable) {
  TCoefficientMemory& self = Of(cinfo);
  TArray* a = self.Ours(array);
  if (!a) return self.HooksOf(cinfo).access(cinfo, array, startRow, rows, writable);
  if (!a->rows || startRow >= a->rowCount || rows > a->rowCount - startRow || rows > a->maxAccess)
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (a->decoder) {
    if (self.fReleasing) {
      // libjpeg's one output pass only goes down the picture; a row it has passed may hold the
      // encoder's data already.
      if (writable || startRow < a->passedBelow) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      a->passedBelow = startRow;
    }
  } else {
    for (JDIMENSION r = startRow; r < startRow + rows; ++r) {
      if (a->rows[r]) continue;
      // Read before it was written: libjpeg's own arrays refuse it too, unless cleared.
      if (!writable && !a->preZero) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      a->rows[r] = self.PlaceEncoderRow(*a, r);
    }
  }
  return a->rows + startRow;
}

JBLOCKROW TCoefficientMemory::PlaceEncoderRow(TArray& a, JDIMENSION row) {
  for (int i = 0; i < fCount; ++i) {
    TArray& d = fArrays[i];
    if (!d.decoder || d.finished) continue;
    const std::size_t passed = std::size_t{d.passedBelow} * d.rowBytes;
    if (passed < d.handedOut + a.rowBytes) continue;
    std::uint8_t* place = d.base + d.handedOut;
    d.handedOut += a.rowBytes;
    fRecycledBytes += a.rowBytes;
    if (a.preZero) std::memset(place, 0, a.rowBytes);
    return reinterpret_cast<JBLOCKROW>(place);
  }
  // Nothing passed yet, or not enough: the row's own place, untouched and so still zero.
  return reinterpret_cast<JBLOCKROW>(a.base + a.rowBytes * row);
}

void TCoefficientMemory::FreePool(j_common_ptr cinfo, int pool) {
  TCoefficientMemory& self = Of(cinfo);
  self.HooksOf(cinfo).freePool(cinfo, pool);
  if (pool != JPOOL_IMAGE) return;
  // The row tables went with the pool; the arrays are not asked for again.
  const bool decoder = cinfo->is_decompressor != 0;
  for (int i = 0; i < self.fCount; ++i) {
    TArray& a = self.fArrays[i];
    if (a.decoder != decoder) continue;
    a.rows = nullptr;
#ifdef VELLUMO_OWN_COEFFICIENTS
    // What the encoder did not take goes back now; the encoder's rows stay until the end.
    if (a.decoder && !a.finished) GiveBack(a.base + a.handedOut, a.base + a.mapped);
#endif
    a.finished = true;
  }
}

}  // namespace vellumo
