#include "uLibjpegPrivate.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#if VELLUMO_LIBJPEG_PRIVATE
#include <jpegint.h>
#endif

#include "uJpegGather.h"
#include "uJpegMemory.h"

namespace vellumo {

long LibjpegTurboVersionNumber() {
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
  return LIBJPEG_TURBO_VERSION_NUMBER;
#else
  return 0;
#endif
}

namespace {

// The self-test's own thread may use the interfaces while it checks them.
thread_local bool tSelfTesting = false;

}  // namespace

bool LibjpegPrivateUsable() {
  if (!kLibjpegPrivateBuilt) return false;
  if (tSelfTesting) return true;
  static const bool usable = [] {
    std::string why;
    return LibjpegPrivateSelfTest(why);
  }();
  return usable;
}

#if VELLUMO_LIBJPEG_PRIVATE

namespace {

constexpr int kSide = 16;     // one 4:2:0 MCU: four luma blocks, one of each chroma
constexpr int kQuality = 50;
constexpr double kPi = 3.14159265358979323846;

struct TCheckError {
  jpeg_error_mgr mgr;  // first member
  std::jmp_buf jump;
  char* why;           // receives libjpeg's message
  std::size_t whySize;
};

void CheckErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TCheckError*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::snprintf(err->why, err->whySize, "libjpeg failed: %s", text);
  std::longjmp(err->jump, 1);
}
void CheckSilent(j_common_ptr, int) {}

// A grey picture: libjpeg's colour conversion gives exactly these values as luma and 128 as
// chroma, so the DCT the hook sees can be computed here.
int Sample(int x, int y) { return 40 + (x * 37 + y * 11) % 97 + ((x / 4 + y / 3) % 2) * 60; }

// The quantised values the hook hands back: block b (luma 0..3, then Cb, Cr) in natural order.
JCOEF Planted(int b, int k) {
  if (k == 0) return static_cast<JCOEF>(b * 7 - 20);
  if (k % 9 == b % 3 + 1) return static_cast<JCOEF>((k + b) % 5 - 2);
  return 0;
}

struct TCheckHook {
  void (*forwardDct)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW, JDIMENSION, JDIMENSION,
                     JDIMENSION) = nullptr;
  int lumaBlocks = 0;
  int chromaBlocks = 0;
  double worstDct = 0;  // how far libjpeg's DCT strays from the reference
};

// The forward DCT with libjpeg's own transform underneath, as the smaller encoder hooks it.
void CheckDct(j_compress_ptr cinfo, jpeg_component_info* compptr, JSAMPARRAY sample_data, JBLOCKROW coef_blocks,
              JDIMENSION start_row, JDIMENSION start_col, JDIMENSION num_blocks) {
  auto* hook = static_cast<TCheckHook*>(static_cast<TJpegClient*>(cinfo->client_data)->user);
  hook->forwardDct(cinfo, compptr, sample_data, coef_blocks, start_row, start_col, num_blocks);
  for (JDIMENSION i = 0; i < num_blocks; ++i) {
    int b;
    if (compptr->component_index == 0) {
      if (hook->lumaBlocks >= 4) return;
      b = hook->lumaBlocks++;
      const int bx = (b % 2) * 8, by = (b / 2) * 8;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          double sum = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              sum += (Sample(bx + x, by + y) - 128) * std::cos((2 * x + 1) * u * kPi / 16) *
                     std::cos((2 * y + 1) * v * kPi / 16);
          const double reference = sum / 4 * (u == 0 ? std::sqrt(0.5) : 1) * (v == 0 ? std::sqrt(0.5) : 1);
          hook->worstDct = std::max(hook->worstDct, std::fabs(coef_blocks[i][v * 8 + u] - reference));
        }
    } else {
      if (hook->chromaBlocks >= 2) return;
      b = 4 + hook->chromaBlocks++;
      for (int k = 0; k < 64; ++k) hook->worstDct = std::max(hook->worstDct, std::fabs(double(coef_blocks[i][k])));
    }
    for (int k = 0; k < 64; ++k) coef_blocks[i][k] = Planted(b, k);
  }
}

struct TCheckState {
  jpeg_compress_struct c;
  jpeg_decompress_struct d;
  TCheckError cErr;
  TCheckError dErr;
  TJpegClient cClient;
  TJpegClient dClient;
  TCheckHook hook;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  UINT16 steps[2][DCTSIZE2];
  char why[200];
};

// An RGB picture's encode into memory at the quality, libjpeg's defaults otherwise. Runs inside the
// caller's setjmp.
void StartMemoryEncode(jpeg_compress_struct& c, unsigned char*& out, unsigned long& outSize, int width, int height,
                       int quality) {
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
}

// Runs inside its own setjmp; every local is trivially destructible.
bool RunCheck(TCheckState& s, TCoefficientMemory& encoderMemory, TCoefficientMemory& decoderMemory) {
  if (setjmp(s.cErr.jump) || setjmp(s.dErr.jump)) return false;
  StartMemoryEncode(s.c, s.out, s.outSize, kSide, kSide, kQuality);
  for (int n = 0; n < 2; ++n) {
    std::memcpy(s.steps[n], s.c.quant_tbl_ptrs[n]->quantval, sizeof s.steps[n]);
    for (int k = 0; k < DCTSIZE2; ++k) s.c.quant_tbl_ptrs[n]->quantval[k] = 1;
  }
  s.c.optimize_coding = TRUE;  // the whole-picture arrays, from the memory served
  encoderMemory.ServeEncoder(&s.c, true);  // as the smaller encoder asks
  jpeg_start_compress(&s.c, TRUE);
  for (int n = 0; n < 2; ++n) std::memcpy(s.c.quant_tbl_ptrs[n]->quantval, s.steps[n], sizeof s.steps[n]);
  s.hook.forwardDct = s.c.fdct->forward_DCT;
  s.cClient.user = &s.hook;
  s.c.fdct->forward_DCT = CheckDct;
  JSAMPLE rows[kSide][kSide * 3];
  JSAMPROW pointers[kSide];
  for (int y = 0; y < kSide; ++y) {
    pointers[y] = rows[y];
    for (int x = 0; x < kSide; ++x) rows[y][x * 3] = rows[y][x * 3 + 1] = rows[y][x * 3 + 2] = JSAMPLE(Sample(x, y));
  }
  jpeg_write_scanlines(&s.c, pointers, kSide);
  jpeg_finish_compress(&s.c);
  if (s.hook.lumaBlocks != 4 || s.hook.chromaBlocks != 2) {
    std::snprintf(s.why, sizeof s.why, "the forward DCT hook saw %d luma and %d chroma blocks, not 4 and 2",
                  s.hook.lumaBlocks, s.hook.chromaBlocks);
    return false;
  }
  if (s.hook.worstDct > 1.0) {
    std::snprintf(s.why, sizeof s.why, "libjpeg's DCT with steps of 1 is %.2f from the reference", s.hook.worstDct);
    return false;
  }
  // Compact arrays are served everywhere, the decoder's only where the system maps fresh memory.
  if (encoderMemory.ServedArrays() != 3) {
    std::snprintf(s.why, sizeof s.why, "the encoder asked the memory served for %d coefficient arrays, not 3",
                  encoderMemory.ServedArrays());
    return false;
  }

  jpeg_create_decompress(&s.d);
  jpeg_mem_src(&s.d, s.out, s.outSize);
  jpeg_read_header(&s.d, TRUE);
  decoderMemory.ServeDecoder(&s.d);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&s.d);
  const int served = TCoefficientMemory::kServes ? 3 : 0;
  if (decoderMemory.ServedArrays() != served) {
    std::snprintf(s.why, sizeof s.why, "the decoder asked the memory served for %d coefficient arrays, not %d",
                  decoderMemory.ServedArrays(), served);
    return false;
  }
  for (int ci = 0; ci < 3; ++ci) {
    const jpeg_component_info& comp = s.d.comp_info[ci];
    const JQUANT_TBL* table = s.d.quant_tbl_ptrs[comp.quant_tbl_no];
    for (int k = 0; k < DCTSIZE2; ++k)
      if (!table || table->quantval[k] != s.steps[ci == 0 ? 0 : 1][k]) {
        std::snprintf(s.why, sizeof s.why, "the file does not carry the quality's quantisation table");
        return false;
      }
    const int across = ci == 0 ? 2 : 1;
    for (int by = 0; by < across; ++by) {
      JBLOCKARRAY row = (*s.d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s.d), arrays[ci],
                                                       JDIMENSION(by), 1, FALSE);
      for (int bx = 0; bx < across; ++bx) {
        const int b = ci == 0 ? by * 2 + bx : 3 + ci;
        for (int k = 0; k < DCTSIZE2; ++k)
          if (row[0][bx][k] != Planted(b, k)) {
            std::snprintf(s.why, sizeof s.why, "block %d, coefficient %d: the file has %d where %d was handed back", b,
                          k, row[0][bx][k], Planted(b, k));
            return false;
          }
      }
    }
  }
  jpeg_finish_decompress(&s.d);
  return true;
}

// A picture whose blocks hold every kind of run and size: noise of growing strength, edges and
// flat stretches, not a whole number of MCUs wide or high.
constexpr int kGatherWidth = 45, kGatherHeight = 27;
JSAMPLE GatherSample(int x, int y, int c) {
  const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
                     static_cast<unsigned>(c) * 83492791u;
  const int noise = static_cast<int>((h >> 7) % 256) - 128;
  const int flat = x < 16 && y < 16 ? 0 : 1;
  const int edge = (x / 5 + y / 7 + c) % 2 ? 200 : 30;
  return static_cast<JSAMPLE>(std::clamp(edge + flat * noise * (x + y) / 70, 0, 255));
}

struct TGatherCheck {
  jpeg_compress_struct c;
  TCheckError err;
  TJpegClient client;
  THuffmanGather gather;
  TCoefficientMemory memory;  // the engine's: packed, the rows as the statistics visit them
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
};

// One optimised baseline encode of the picture, gathered by libjpeg in its own memory or by the
// engine in the engine's. Runs inside its own setjmp; every local is trivially destructible.
bool EncodeGathered(TGatherCheck& s, bool ours, bool& hooked) {
  if (setjmp(s.err.jump)) return false;
  StartMemoryEncode(s.c, s.out, s.outSize, kGatherWidth, kGatherHeight, 90);
  s.c.optimize_coding = TRUE;
  if (ours) s.memory.ServeEncoder(&s.c, true);
  jpeg_start_compress(&s.c, TRUE);
  hooked = ours && HookGather(&s.c, s.gather);
  JSAMPLE row[kGatherWidth * 3];
  JSAMPROW pointer = row;
  for (int y = 0; y < kGatherHeight; ++y) {
    for (int x = 0; x < kGatherWidth * 3; ++x) row[x] = GatherSample(x / 3, y, x % 3);
    jpeg_write_scanlines(&s.c, &pointer, 1);
  }
  jpeg_finish_compress(&s.c);
  return true;
}

// The engine's Huffman statistics make the same file as libjpeg's.
bool CheckGather(char* why, std::size_t whySize) {
  unsigned char* files[2] = {};
  unsigned long sizes[2] = {};
  bool ok = true, hooked = false;
  for (int ours = 0; ours < 2 && ok; ++ours) {
    const auto s = std::make_unique<TGatherCheck>();
    s->err.why = why;
    s->err.whySize = whySize;
    s->c.err = jpeg_std_error(&s->err.mgr);
    s->err.mgr.error_exit = CheckErrorExit;
    s->err.mgr.emit_message = CheckSilent;
    s->c.client_data = &s->client;
    ok = EncodeGathered(*s, ours != 0, hooked);
    jpeg_destroy_compress(&s->c);
    files[ours] = s->out;
    sizes[ours] = s->outSize;
  }
  if (ok && !hooked) {
    std::snprintf(why, whySize, "the Huffman statistics could not be gathered by the engine");
    ok = false;
  }
  if (ok && (sizes[0] != sizes[1] || std::memcmp(files[0], files[1], sizes[0]) != 0)) {
    std::snprintf(why, whySize, "the Huffman statistics gathered by the engine make another file than libjpeg's");
    ok = false;
  }
  std::free(files[0]);
  std::free(files[1]);
  return ok;
}

}  // namespace

bool LibjpegPrivateSelfTest(std::string& AWhy) {
  struct TFlag {
    bool was = tSelfTesting;
    TFlag() { tSelfTesting = true; }
    ~TFlag() { tSelfTesting = was; }
  } flag;
  // The memory outlives both libjpeg objects; the state is plain data.
  TCoefficientMemory encoderMemory, decoderMemory;
  const auto s = std::make_unique<TCheckState>();
  s->cErr.why = s->dErr.why = s->why;
  s->cErr.whySize = s->dErr.whySize = sizeof s->why;
  s->c.err = jpeg_std_error(&s->cErr.mgr);
  s->d.err = jpeg_std_error(&s->dErr.mgr);
  s->cErr.mgr.error_exit = s->dErr.mgr.error_exit = CheckErrorExit;
  s->cErr.mgr.emit_message = s->dErr.mgr.emit_message = CheckSilent;
  s->c.client_data = &s->cClient;
  s->d.client_data = &s->dClient;
  const bool ok = RunCheck(*s, encoderMemory, decoderMemory) && CheckGather(s->why, sizeof s->why);
  AWhy = ok ? std::string() : std::string(s->why);
  jpeg_destroy_compress(&s->c);
  jpeg_destroy_decompress(&s->d);
  std::free(s->out);
  return ok;
}

#else

bool LibjpegPrivateSelfTest(std::string& AWhy) {
  AWhy = "built without libjpeg's private interfaces";
  return false;
}

#endif

}  // namespace vellumo
