#include "uJpegMemory.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <jerror.h>

#include "uJpegGather.h"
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
  for (int i = 0; i < fCount; ++i) {
#ifdef VELLUMO_OWN_COEFFICIENTS
    if (fArrays[i].base) munmap(fArrays[i].base, fArrays[i].mapped);
#endif
    FreeCompact(fArrays[i]);
  }
  std::free(fPackBuffer);
  FreeChunks();
}

std::uint8_t* TCoefficientMemory::PackedRoom(std::size_t size) {
  if (fChunkCount == 0 || fChunks[fChunkCount - 1].size - fChunkUsed < size) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::size_t chunk = std::max(kChunk, size);
    if (fChunkCount == fChunkCapacity) {
      const int capacity = std::max(16, 2 * fChunkCapacity);
      auto* grown = static_cast<TChunk*>(std::realloc(fChunks, sizeof(TChunk) * static_cast<std::size_t>(capacity)));
      if (!grown) return nullptr;
      fChunks = grown;
      fChunkCapacity = capacity;
    }
#ifdef VELLUMO_OWN_COEFFICIENTS
    void* base = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
#else
    void* base = std::malloc(chunk);
    if (!base) return nullptr;
#endif
    fChunks[fChunkCount++] = {static_cast<std::uint8_t*>(base), chunk};
    fChunkUsed = 0;
  }
  std::uint8_t* room = fChunks[fChunkCount - 1].base + fChunkUsed;
  fChunkUsed += size;
  return room;
}

void TCoefficientMemory::FreeChunks() {
  for (int i = 0; i < fChunkCount; ++i) {
#ifdef VELLUMO_OWN_COEFFICIENTS
    munmap(fChunks[i].base, fChunks[i].size);
#else
    std::free(fChunks[i].base);
#endif
  }
  std::free(fChunks);
  fChunks = nullptr;
  fChunkCount = fChunkCapacity = 0;
  fChunkUsed = 0;
}

void TCoefficientMemory::FreeCompact(TArray& a) {
  std::free(a.packed);
  std::free(a.packedSize);
  std::free(a.window);
  std::free(a.visits);
  std::free(a.visitRoom);
  a.packed = nullptr;
  a.packedSize = nullptr;
  a.window = nullptr;
  a.visits = nullptr;
  a.visitRoom = nullptr;
  a.visitable = false;
  a.windowRows = 0;
}

TCoefficientMemory& TCoefficientMemory::Of(j_common_ptr cinfo) {
  return *static_cast<TJpegClient*>(cinfo->client_data)->memory;
}

void TCoefficientMemory::ServeDecoder(j_decompress_ptr cinfo) {
  Serve(reinterpret_cast<j_common_ptr>(cinfo), fDecoderHooks);
}

void TCoefficientMemory::ServeEncoder(j_compress_ptr cinfo, bool ACompact) {
  fCompactEncoder = ACompact;
  Serve(reinterpret_cast<j_common_ptr>(cinfo), fEncoderHooks);
}

void TCoefficientMemory::Serve(j_common_ptr cinfo, THooks& hooks) {
#if VELLUMO_LIBJPEG_PRIVATE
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
  const bool room = pool == JPOOL_IMAGE && rows > 0 && blocksPerRow > 0 &&
                    self.fCount < static_cast<int>(std::size(self.fArrays));
  if (room && !cinfo->is_decompressor && self.fCompactEncoder) {
    TArray& a = self.fArrays[self.fCount];
    a = TArray{};
    a.compact = true;
    a.lengths = reinterpret_cast<j_compress_ptr>(cinfo)->progressive_mode != 0;
    a.rowBytes = std::size_t{blocksPerRow} * sizeof(JBLOCK);
    a.rowCount = rows;
    a.maxAccess = maxAccess;
    a.preZero = preZero != 0;
    ++self.fCount;  // freed with this object, whatever fails next
    a.packed = static_cast<std::uint8_t**>(std::calloc(rows, sizeof(std::uint8_t*)));
    a.packedSize = static_cast<std::uint32_t*>(std::calloc(rows, sizeof(std::uint32_t)));
    a.window = static_cast<std::uint8_t*>(std::malloc(a.rowBytes * std::max<JDIMENSION>(maxAccess, 1)));
    const std::size_t packLimit = std::size_t{blocksPerRow} * kPackedBlockLimit;
    // Room for the window's rows packed on their visits: what they take is touched, no more.
    a.visitRowLimit = packLimit;
    a.visits = static_cast<TRowPack*>(std::calloc(std::max<JDIMENSION>(maxAccess, 1), sizeof(TRowPack)));
    a.visitRoom = static_cast<std::uint8_t*>(std::malloc(packLimit * std::max<JDIMENSION>(maxAccess, 1)));
    if (packLimit > self.fPackBufferSize) {
      std::free(self.fPackBuffer);
      self.fPackBuffer = static_cast<std::uint8_t*>(std::malloc(packLimit));
      self.fPackBufferSize = self.fPackBuffer ? packLimit : 0;
    }
    if (!a.packed || !a.packedSize || !a.window || !a.visits || !a.visitRoom || !self.fPackBuffer)
      ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    self.fCompactBytes += a.rowBytes * std::max<JDIMENSION>(maxAccess, 1);
    a.rows = static_cast<JBLOCKARRAY>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * rows));
    for (JDIMENSION r = 0; r < rows; ++r) a.rows[r] = nullptr;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
  }
#ifdef VELLUMO_OWN_COEFFICIENTS
  if (room) {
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
  if (a->compact) return self.AccessCompact(cinfo, *a, startRow, rows, writable);
  if (a->decoder) {
    if (self.fReleasing) {
      // libjpeg's one output pass only goes down the picture; a row it has passed may hold the
      // encoder's data already.
      if (writable || startRow < a->passedBelow) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      a->passedBelow = startRow;
#ifdef VELLUMO_OWN_COEFFICIENTS
      // With no encoder rows to place there, what was passed goes back at once, a few pages at
      // a time.
      constexpr std::size_t kGiveBackStep = std::size_t{1} << 20;
      const std::size_t passed = std::size_t{startRow} * a->rowBytes;
      if (passed >= a->givenBack + kGiveBackStep && !self.EncoderPlacesRows()) {
        GiveBack(a->base + a->givenBack, a->base + passed);
        a->givenBack = passed & ~(PageSize() - 1);
      }
#endif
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

bool TCoefficientMemory::EncoderPlacesRows() const {
  for (int i = 0; i < fCount; ++i)
    if (!fArrays[i].decoder && !fArrays[i].compact && !fArrays[i].finished) return true;
  return false;
}

namespace {

// A row of blocks packed (see PackBlock).
template <bool ALengths>
std::size_t PackRow(const JBLOCK* blocks, std::size_t count, std::uint8_t* out) {
  std::uint8_t* p = out;
  int prevDc = 0;
  for (std::size_t b = 0; b < count; ++b) {
    p = PackBlock<ALengths>(blocks[b], NonZeroAcZigzag(blocks[b]), prevDc, p, [](int, int, int) {});
    prevDc = blocks[b][0];
  }
  return static_cast<std::size_t>(p - out);
}

// The other way; false when the data does not describe count blocks. Rows packed with lengths
// (ALengths) may be unpacked in part (ABand): only the coefficients up to zig-zag position
// AReach, the rest of each block passed over, and with AReach 0 (a pass that reads the DCs
// alone) the block is not even cleared.
template <bool ALengths, bool ABand>
bool UnpackRow(const std::uint8_t* p, std::size_t size, JBLOCK* blocks, std::size_t count, int AReach) {
  static_assert(ALengths || !ABand, "only blocks of known length are passed over");
  const std::uint8_t* const end = p + size;
  int prevDc = 0;
  for (std::size_t b = 0; b < count; ++b) {
    JCOEF* c = blocks[b];
    const std::uint8_t* next = end;  // where the block ends, when its length is known
    if (ALengths) {
      if (p == end) return false;
      const std::size_t length = *p;
      if (length < 3 || static_cast<std::size_t>(end - p) < length) return false;
      next = p + length;
      ++p;
    }
    unsigned v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == next || shift > 21) return false;
      const unsigned byte = *p++;
      v |= (byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
    prevDc += (v & 1) ? -static_cast<int>((v + 1) >> 1) : static_cast<int>(v >> 1);
    if (ABand && AReach == 0) {
      c[0] = static_cast<JCOEF>(prevDc);
      p = next;
      continue;
    }
    // Block by block, while it is at hand, rather than the whole row first.
    ClearBlock(c);
    c[0] = static_cast<JCOEF>(prevDc);
    int k = 1;
    for (;;) {
      if (p == next) return false;
      const int token = *p++;
      const int run = token >> 4, code = token & 15;
      if (code == 0) {
        if (run == 0) {
          if (ALengths && p != next) return false;
          break;
        }
        k += 16;
        continue;
      }
      k += run;
      if (k > 63) return false;
      if (ABand && k > AReach) {
        p = next;
        break;
      }
      if (code == 8) {
        if (next - p < 2) return false;
        c[kZigzagNatural[k]] = static_cast<JCOEF>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        p += 2;
      } else {
        c[kZigzagNatural[k]] = static_cast<JCOEF>(code - 8);
      }
      ++k;
    }
  }
  return p == end;
}

}  // namespace

bool TCoefficientMemory::PackWindow(TArray& a) {
  if (!a.windowDirty) return true;
  const std::size_t blocks = a.rowBytes / sizeof(JBLOCK);
  for (JDIMENSION i = 0; i < a.windowRows; ++i) {
    const JDIMENSION r = a.windowStart + i;
    const TRowPack& visit = a.visits[i];
    // Rows are packed on their visits without lengths (only a one-scan encode's are visited).
    const bool visited = !a.lengths && a.visitable && visit.next == visit.end;
    const std::uint8_t* packed = visited ? visit.start : fPackBuffer;
    const std::size_t size =
        visited ? static_cast<std::size_t>(visit.out - visit.start)
                : a.lengths ? PackRow<true>(reinterpret_cast<const JBLOCK*>(a.window + a.rowBytes * i), blocks, fPackBuffer)
                            : PackRow<false>(reinterpret_cast<const JBLOCK*>(a.window + a.rowBytes * i), blocks, fPackBuffer);
    fVisitPackedRows += visited;
    // A row written again (libjpeg writes each once) leaves its old room unused.
    std::uint8_t* place = PackedRoom(size);
    if (!place) return false;
    std::memcpy(place, packed, size);
    fCompactBytes += size;
    fCompactBytes -= a.packedSize[r];
    a.packed[r] = place;
    a.packedSize[r] = static_cast<std::uint32_t>(size);
  }
  fPeakCompactBytes = std::max(fPeakCompactBytes, fCompactBytes);
  a.windowDirty = false;
  a.visitable = false;
  return true;
}

TRowPack* TCoefficientMemory::FindRow(int AComponent, const JCOEF* ABlock) {
  const auto* block = reinterpret_cast<const std::uint8_t*>(ABlock);
  const auto inWindow = [block](const TArray& a) {
    return a.compact && a.window && block >= a.window && block < a.window + a.rowBytes * a.windowRows;
  };
  TArray*& hint = fVisited[static_cast<unsigned>(AComponent) % MAX_COMPS_IN_SCAN];
  if (!hint || !inWindow(*hint)) {
    hint = nullptr;
    for (int i = 0; i < fCount && !hint; ++i)
      if (inWindow(fArrays[i])) hint = &fArrays[i];
    if (!hint) return nullptr;
  }
  TArray& a = *hint;
  if (!a.visitable) return nullptr;
  for (JDIMENSION i = 0; i < a.windowRows; ++i)
    if (a.visits[i].next == ABlock && ABlock != a.visits[i].end) return &a.visits[i];
  a.visitable = false;  // out of order: the window is packed from its rows
  return nullptr;
}

JBLOCKARRAY TCoefficientMemory::AccessCompact(j_common_ptr cinfo, TArray& a, JDIMENSION startRow, JDIMENSION rows,
                                              boolean writable) {
  // What the pass reads of each block: a progressive scan, its band alone (libjpeg's scans read
  // nothing else of a block); anything else, all of it.
  int reach = DCTSIZE2 - 1;
  if (!writable && !cinfo->is_decompressor) {
    const auto* c = reinterpret_cast<j_compress_ptr>(cinfo);
    if (a.lengths && c->Ss >= 0 && c->Ss <= c->Se && c->Se < DCTSIZE2) reach = c->Se;
  }
  if (startRow != a.windowStart || rows != a.windowRows || reach > a.windowReach) {
    if (!PackWindow(a)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    for (JDIMENSION i = 0; i < a.windowRows; ++i) a.rows[a.windowStart + i] = nullptr;
    const std::size_t blocks = a.rowBytes / sizeof(JBLOCK);
    for (JDIMENSION i = 0; i < rows; ++i) {
      const JDIMENSION r = startRow + i;
      auto* row = reinterpret_cast<JBLOCK*>(a.window + a.rowBytes * i);
      if (a.packed[r]) {
        const bool unpacked =
            !a.lengths                ? UnpackRow<false, false>(a.packed[r], a.packedSize[r], row, blocks, reach)
            : reach < DCTSIZE2 - 1    ? UnpackRow<true, true>(a.packed[r], a.packedSize[r], row, blocks, reach)
                                      : UnpackRow<true, false>(a.packed[r], a.packedSize[r], row, blocks, reach);
        if (!unpacked) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      } else {
        // Read before it was written: libjpeg's own arrays refuse it too, unless cleared. A row
        // first asked for to be written is written whole (libjpeg's arrays not asked to be cleared
        // are not), so it is cleared only when it was asked to be.
        if (!writable && !a.preZero) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (a.preZero) std::memset(row, 0, a.rowBytes);
      }
      a.rows[r] = row;
    }
    a.windowStart = startRow;
    a.windowRows = rows;
    a.windowReach = reach;
  }
  if (writable) a.windowDirty = true;
  // A window read after it was written may be packed as its blocks are visited (RowOf), afresh
  // at each access.
  a.visitable = !writable && a.windowDirty;
  if (a.visitable) {
    for (JDIMENSION i = 0; i < rows; ++i) {
      const auto* row = reinterpret_cast<const JCOEF*>(a.window + a.rowBytes * i);
      std::uint8_t* room = a.visitRoom + a.visitRowLimit * i;
      a.visits[i] = TRowPack{row, row + a.rowBytes / sizeof(JCOEF), room, room, 0};
    }
  }
  return a.rows + startRow;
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
    if (a.decoder && !a.finished) GiveBack(a.base + std::max(a.handedOut, a.givenBack), a.base + a.mapped);
#endif
    // Packed rows are not needed once the encode is over.
    if (a.compact && a.packed) {
      for (JDIMENSION r = 0; r < a.rowCount; ++r) self.fCompactBytes -= a.packedSize[r];
      self.fCompactBytes -= a.rowBytes * std::max<JDIMENSION>(a.maxAccess, 1);
      self.FreeCompact(a);
    }
    a.finished = true;
  }
  // Every compact array is an encoder's and ends with it: their rows go back now.
  if (!decoder) {
    self.FreeChunks();
    std::free(self.fPackBuffer);
    self.fPackBuffer = nullptr;
    self.fPackBufferSize = 0;
  }
}

}  // namespace vellumo
