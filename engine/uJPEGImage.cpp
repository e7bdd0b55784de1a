#include "uJPEGImage.h"

#include <algorithm>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>
#include <jerror.h>
#include <lcms2.h>

#include "uLibjpegPrivate.h"
#if VELLUMO_LIBJPEG_PRIVATE
#include <jpegint.h>  // the forward DCT's place, which the smaller encoder takes
#endif

#include "uEncoder.h"
#include "uFileUtil.h"
#include "uJpegDestination.h"
#include "uJpegMemory.h"
#include "uRaster.h"

namespace vellumo {

// libjpeg reports errors through callbacks and cannot be unwound by C++ exceptions. Every
// sequence of libjpeg calls therefore runs in one small function that arms setjmp first and whose
// locals are trivially destructible; the callbacks longjmp back into it, it returns false, and
// the caller throws EJPEG once control is back in ordinary C++ frames. The libjpeg objects and
// every buffer they use live in a session object owned by the caller, whose destructor releases
// them whichever way the function ended.

namespace {

struct JpegErrorState {
  jpeg_error_mgr mgr;  // first member: libjpeg hands the callbacks a pointer to it
  std::jmp_buf jump;
  bool warningsFail;   // damage warnings end the call (decoding) or are only counted
  bool endMissing;     // the data ran out; judged once the decode knows whether it was complete
  int maxScans;        // 0: no limit
  char message[JMSG_LENGTH_MAX + 128];
  char endMessage[JMSG_LENGTH_MAX];
};

JpegErrorState& StateOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorState*>(cinfo->err); }

bool IsLosslessSof(int marker) { return marker == 0xc3 || marker == 0xc7 || marker == 0xcb || marker == 0xcf; }

void FormatLibjpegMessage(j_common_ptr cinfo) {
  JpegErrorState& state = StateOf(cinfo);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  const char* note = "";
  if (cinfo->err->msg_code == JERR_SOF_UNSUPPORTED && IsLosslessSof(cinfo->err->msg_parm.i[0]))
    note = " (lossless JPEG is not supported)";
  else if (cinfo->err->msg_code == JERR_BAD_PRECISION)
    note = " (only 8-bit JPEG is supported)";
  std::snprintf(state.message, sizeof state.message, "%s%s", text, note);
}

// A printf-style function rather than a template, so that the compiler checks every format
// against its arguments (and a message without arguments is a literal, never data).
#if defined(__GNUC__) || defined(__clang__)
[[noreturn]] __attribute__((format(printf, 2, 3)))
#else
[[noreturn]]
#endif
void FailWith(j_common_ptr cinfo, const char* format, ...) {
  JpegErrorState& state = StateOf(cinfo);
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(state.message, sizeof state.message, format, args);
  va_end(args);
  std::longjmp(state.jump, 1);
}

void OnErrorExit(j_common_ptr cinfo) {
  JpegErrorState& state = StateOf(cinfo);
  // Past the end of the data libjpeg reads its fake end markers as segments; what it then
  // stumbles on is a consequence, the missing data is the cause.
  if (state.endMissing)
    std::snprintf(state.message, sizeof state.message, "%s", state.endMessage);
  else
    FormatLibjpegMessage(cinfo);
  std::longjmp(state.jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  const int code = cinfo->err->msg_code;
  JpegErrorState& state = StateOf(cinfo);
  switch (JpegWarningRule(code)) {
    case TJpegWarningRule::Pass:
      return;
    case TJpegWarningRule::PassBeforeFirstScan:
      if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number == 0) return;
      break;
    case TJpegWarningRule::PassWhenDataComplete:
      if (!state.endMissing) (*cinfo->err->format_message)(cinfo, state.endMessage);
      state.endMissing = true;
      return;
    case TJpegWarningRule::Fail:
      break;
  }
  cinfo->err->num_warnings++;
  if (!state.warningsFail) return;
  if (state.endMissing)
    std::snprintf(state.message, sizeof state.message, "%s", state.endMessage);  // the root cause
  else
    FormatLibjpegMessage(cinfo);
  std::longjmp(state.jump, 1);
}

void OnOutputMessage(j_common_ptr) {}  // nothing goes to stderr

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const int limit = StateOf(cinfo).maxScans;
  const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (limit > 0 && scan > limit) FailWith(cinfo, "JPEG image has more than %d scans", limit);
}

void InitErrorState(JpegErrorState& state) {
  std::memset(&state, 0, sizeof state);
  jpeg_std_error(&state.mgr);
  state.mgr.error_exit = OnErrorExit;
  state.mgr.emit_message = OnEmitMessage;
  state.mgr.output_message = OnOutputMessage;
}

// The whole file is in memory, but libjpeg-turbo's memory source would let its fast Huffman
// decoder run, and that decoder turns a bad Huffman code into zeros without the warning the
// careful decoder gives. Handing the data over in pieces smaller than the fast decoder needs
// (512 bytes per block of an MCU) keeps every Huffman code on the careful path; it costs a few
// per cent of decoding time.
constexpr std::size_t kSourceChunk = 256;

struct ChunkedSource {
  jpeg_source_mgr pub;  // first member: libjpeg sees only this
  const JOCTET* data;
  std::size_t size;
  std::size_t next;
  JOCTET fakeEoi[2];
};

void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<ChunkedSource*>(cinfo->src);
  if (src->next >= src->size) {
    // As libjpeg's own sources do: warn and end the data with an EOI marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->fakeEoi[0] = 0xFF;
    src->fakeEoi[1] = JPEG_EOI;
    src->pub.next_input_byte = src->fakeEoi;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t n = std::min(kSourceChunk, src->size - src->next);
  src->pub.next_input_byte = src->data + src->next;
  src->pub.bytes_in_buffer = n;
  src->next += n;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto& pub = *cinfo->src;
  auto left = static_cast<std::size_t>(count);
  while (left > pub.bytes_in_buffer) {
    left -= pub.bytes_in_buffer;
    SourceFill(cinfo);
  }
  pub.next_input_byte += left;
  pub.bytes_in_buffer -= left;
}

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

struct HeaderInfo {
  int width;
  int height;
  bool progressive;
};

// Opens the stream and reads its header, refusing what we will not decode before anything large
// is allocated. Runs inside the caller's setjmp.
void StartHeader(DecompressSession& s, const TBytes& data, std::uint64_t maxPixels, bool saveMarkers = false) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&s.cinfo);
  jpeg_create_decompress(&s.cinfo);
  if (data.empty()) ERREXIT(&s.cinfo, JERR_INPUT_EMPTY);
  s.source.pub.init_source = SourceInit;
  s.source.pub.fill_input_buffer = SourceFill;
  s.source.pub.skip_input_data = SourceSkip;
  s.source.pub.resync_to_restart = jpeg_resync_to_restart;
  s.source.pub.term_source = SourceTerm;
  s.source.data = data.data();
  s.source.size = data.size();
  s.cinfo.src = &s.source.pub;
  if (saveMarkers) {
    // EXIF and XMP (APP1), the ICC profile (APP2) and comments, kept for the re-encoded picture.
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&s.cinfo, JPEG_COM, 0xFFFF);
  }
  jpeg_read_header(&s.cinfo, TRUE);
  if (s.cinfo.data_precision != 8)
    FailWith(common, "Unsupported JPEG data precision %d (only 8-bit JPEG is supported)", s.cinfo.data_precision);
  const std::uint64_t pixels = std::uint64_t{s.cinfo.image_width} * s.cinfo.image_height;
  if (pixels > maxPixels)
    FailWith(common, "JPEG image too large: %ux%u pixels exceed the limit of %llu pixels", s.cinfo.image_width,
             s.cinfo.image_height, static_cast<unsigned long long>(maxPixels));
}

bool ReadHeaderRaw(DecompressSession& s, const TBytes& data, std::uint64_t maxPixels, HeaderInfo* info) {
  if (setjmp(s.err.jump)) return false;
  s.err.warningsFail = false;  // a header read decodes nothing; the decode judges the data
  StartHeader(s, data, maxPixels, true);
  // A profile whose chunks do not fit together is left out (libjpeg warns, which passes).
  if (!jpeg_read_icc_profile(&s.cinfo, &s.icc, &s.iccSize)) {
    std::free(s.icc);
    s.icc = nullptr;
    s.iccSize = 0;
  }
  info->width = static_cast<int>(s.cinfo.image_width);
  info->height = static_cast<int>(s.cinfo.image_height);
  info->progressive = s.cinfo.progressive_mode != 0;
  return true;
}

// Whether every scan the picture needs has arrived in full: each component has been in a scan and,
// for a progressive picture, every coefficient has been refined to its last bit. Only asked when
// the data ended without an end marker; a scan cut short has already failed with its own warning
// (Huffman coding). Arithmetic coding fills a cut scan with zeros silently, so it never counts as
// complete.
bool AllScansComplete(const jpeg_decompress_struct& cinfo) {
  if (cinfo.arith_code) return false;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    if (cinfo.comp_info[ci].quant_table == nullptr) return false;  // never in a scan
    if (cinfo.progressive_mode) {
      if (cinfo.coef_bits == nullptr) return false;
      for (int k = 0; k < DCTSIZE2; ++k)
        if (cinfo.coef_bits[ci][k] != 0) return false;
    }
  }
  return true;
}

// Converts one row of CMYK samples to RGB. Adobe applications store CMYK inverted (0 = full ink)
// and mark such files with their APP14 marker; other writers store plain CMYK.
void CmykRowToRgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// How CMYK rows become RGB: through the picture's own CMYK profile with Little CMS (perceptual
// intent, as colour-managed viewers show such pictures) when there is one it can use, else by
// the plain formula. The same rule for a whole picture and for one streamed band by band.
// Start() and Row() call C only and may run inside a setjmp frame; the transform goes with
// the object.
struct TCmykConversion {
  cmsHTRANSFORM transform = nullptr;
  bool inverted = false;

  TCmykConversion() = default;
  TCmykConversion(const TCmykConversion&) = delete;
  TCmykConversion& operator=(const TCmykConversion&) = delete;
  ~TCmykConversion() {
    if (transform) cmsDeleteTransform(transform);
  }
  // icc: the picture's profile (used only when it describes CMYK); inverted: Adobe's CMYK.
  void Start(const TBytes& icc, bool AInverted) {
    inverted = AInverted;
    if (IccColourSpace(icc) != "CMYK") return;
    cmsHPROFILE input = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!input) return;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb && cmsGetColorSpace(input) == cmsSigCmykData)
      transform = cmsCreateTransform(input, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_RGB_8,
                                     INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(input);
    if (srgb) cmsCloseProfile(srgb);
  }
  void Row(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width) const {
    if (transform)
      cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(width));
    else
      CmykRowToRgb(in, out, width, inverted);
  }
};

// Decodes to RGB, a CMYK source's rows converted through cmyk as they come (started here with
// the picture's profile icc). With an orientation of 2 to 8 an RGB picture is turned upright on
// the way, a band of rows at a time, so no second whole-picture copy is needed; *oriented then
// says so.
bool DecodeRaw(DecompressSession& s, const TBytes& data, int scale, std::uint64_t maxPixels, TRGBImage* out,
               TCmykConversion& cmykConversion, const TBytes& icc, int orientation, bool* oriented) {
  if (setjmp(s.err.jump)) return false;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&s.cinfo);
  s.err.warningsFail = true;
  s.err.maxScans = TJPEGImage::kMaxScans;
  s.progress.progress_monitor = OnProgress;
  StartHeader(s, data, maxPixels);
  s.cinfo.progress = &s.progress;
  // A progressive source's coefficients in fresh memory, which needs no clearing.
  s.coefficients.ServeDecoder(&s.cinfo);

  // Everything else stays at libjpeg's defaults, so our pixels are exactly what libjpeg decodes.
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = 1u << scale;
  jpeg_start_decompress(&s.cinfo);

  const JDIMENSION width = s.cinfo.output_width;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(s.cinfo.output_height);
  out->pixels.resize(std::size_t{width} * s.cinfo.output_height * 3);

  if (cmyk) {
    cmykConversion.Start(icc, s.cinfo.saw_Adobe_marker != 0);
    JSAMPARRAY row =
        (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE, width * 4, 1);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const JDIMENSION y = s.cinfo.output_scanline;
      if (jpeg_read_scanlines(&s.cinfo, row, 1) == 1) cmykConversion.Row(row[0], out->Row(static_cast<int>(y)), width);
    }
  } else if (orientation >= 2 && orientation <= 8) {
    const int sw = static_cast<int>(width);
    const int sh = static_cast<int>(s.cinfo.output_height);
    if (orientation >= 5) std::swap(out->width, out->height);
    JSAMPARRAY band =
        (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE, width * 3, 16);
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const JDIMENSION y = s.cinfo.output_scanline;
      const JDIMENSION n = std::min<JDIMENSION>(16, s.cinfo.output_height - y);
      const JDIMENSION got = jpeg_read_scanlines(&s.cinfo, band, n);
      for (JDIMENSION i = 0; i < got; ++i) {
        PlaceOrientedRow(*out, band[i], static_cast<int>(y + i), sw, sh, orientation);
      }
    }
    *oriented = true;
  } else {
    JSAMPROW rows[16];
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const JDIMENSION y = s.cinfo.output_scanline;
      const JDIMENSION n = std::min<JDIMENSION>(16, s.cinfo.output_height - y);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = out->Row(static_cast<int>(y + i));
      jpeg_read_scanlines(&s.cinfo, rows, n);
    }
  }
  // Read on to the end marker while libjpeg still holds the scan state, so a file that ended
  // early can be judged.
  while (!jpeg_input_complete(&s.cinfo)) {
    if (jpeg_consume_input(&s.cinfo) == JPEG_SUSPENDED) break;
  }
  if (s.err.endMissing && !AllScansComplete(s.cinfo)) FailWith(common, "%s", s.err.endMessage);
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

// Marker segments written after the JFIF header, in this order; the data lives outside the
// setjmp frame.
struct MarkerOut {
  int marker;  // JPEG_APP0 + n or JPEG_COM; JPEG_APP0 + 2 means the ICC profile, chunked by libjpeg
  const JOCTET* data;
  unsigned int size;
};

// Runs inside the caller's setjmp.
void WriteMarkers(jpeg_compress_struct& cinfo, const MarkerOut* markers, std::size_t markerCount) {
  for (std::size_t i = 0; i < markerCount; ++i) {
    if (markers[i].marker == JPEG_APP0 + 2)
      jpeg_write_icc_profile(&cinfo, markers[i].data, markers[i].size);
    else
      jpeg_write_marker(&cinfo, markers[i].marker, markers[i].data, markers[i].size);
  }
}

// The smaller encode is libjpeg's own encode with two changes: its forward DCT runs with every
// quantisation step 1, so it hands over the coefficients themselves, which QuantiseBlock then
// quantises with the real steps; and the Huffman tables are optimised for the result. The real
// tables are put back once libjpeg has taken its steps of 1, so the file carries the standard
// tables at the quality asked for. Colour conversion, downsampling, the DCT, edge blocks and
// progressive scans are all libjpeg's, exactly as in the standard encode.
struct SmallerHook {
  TQuantTable tables[2];  // luma, chroma
  UINT16 steps[2][DCTSIZE2];
  void (*forwardDct)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW, JDIMENSION, JDIMENSION,
                     JDIMENSION) = nullptr;
  // What plain rounding would have taken in the standard tables (entropy-coded bits), and the
  // last rounded DC of each component for it.
  std::uint64_t roundedBits = 0;
  int prevDc[MAX_COMPONENTS] = {};
};

#if VELLUMO_LIBJPEG_PRIVATE
void SmallerForwardDct(j_compress_ptr cinfo, jpeg_component_info* compptr, JSAMPARRAY sample_data,
                       JBLOCKROW coef_blocks, JDIMENSION start_row, JDIMENSION start_col, JDIMENSION num_blocks) {
  auto* hook = static_cast<SmallerHook*>(static_cast<TJpegClient*>(cinfo->client_data)->user);
  hook->forwardDct(cinfo, compptr, sample_data, coef_blocks, start_row, start_col, num_blocks);
  const TQuantTable& table = hook->tables[compptr->quant_tbl_no != 0 ? 1 : 0];
  int bits = 0;
  for (JDIMENSION i = 0; i < num_blocks; ++i)
    QuantiseBlock(coef_blocks[i], table, true, &bits, &hook->prevDc[compptr->component_index]);
  hook->roundedBits += static_cast<std::uint64_t>(bits);
}
#endif

// After jpeg_set_quality, before jpeg_start_compress. Runs inside the caller's setjmp.
void PrepareSmaller(jpeg_compress_struct& c, SmallerHook& hook) {
  for (int n = 0; n < 2; ++n) {
    JQUANT_TBL* q = c.quant_tbl_ptrs[n];
    const JHUFF_TBL* ac = c.ac_huff_tbl_ptrs[n];
    if (!q || !ac) FailWith(reinterpret_cast<j_common_ptr>(&c), "Missing default tables for the smaller encode");
    const JHUFF_TBL* dc = c.dc_huff_tbl_ptrs[n];
    if (!dc) FailWith(reinterpret_cast<j_common_ptr>(&c), "Missing default tables for the smaller encode");
    hook.tables[n] = MakeQuantTable(q->quantval, {dc->bits, dc->huffval}, {ac->bits, ac->huffval}, n != 0);
    std::memcpy(hook.steps[n], q->quantval, sizeof hook.steps[n]);
    std::fill(q->quantval, q->quantval + DCTSIZE2, UINT16{1});
  }
  c.optimize_coding = TRUE;
}

// Right after jpeg_start_compress, which has taken the steps of 1 for its DCT. Only called when
// LibjpegPrivateUsable().
void HookSmaller(jpeg_compress_struct& c, SmallerHook& hook) {
  for (int n = 0; n < 2; ++n) std::memcpy(c.quant_tbl_ptrs[n]->quantval, hook.steps[n], sizeof hook.steps[n]);
#if VELLUMO_LIBJPEG_PRIVATE
  hook.forwardDct = c.fdct->forward_DCT;
  static_cast<TJpegClient*>(c.client_data)->user = &hook;
  c.fdct->forward_DCT = SmallerForwardDct;
#else
  FailWith(reinterpret_cast<j_common_ptr>(&c), "The smaller encoder's hook is not built");
#endif
}

// A smaller encode is never to be larger than the standard encode of the same picture. Its
// rounding estimate tells what the standard one comes to; only when the smaller result is not
// clearly below it is the standard encode made as well. At high qualities the trellis saves
// little and small pictures cost little to check, so those are always checked.
bool MightNotBeSmaller(std::size_t size, const SmallerHook& hook, const std::vector<MarkerOut>& markers,
                       bool progressive, int quality, std::uint64_t pixels) {
  constexpr int kAlwaysCheckedQuality = 90;
  constexpr std::uint64_t kAlwaysCheckedPixels = 512 * 512;
  if (quality >= kAlwaysCheckedQuality || pixels <= kAlwaysCheckedPixels) return true;
  // Entropy-coded bytes with their stuffed zero bytes, plus the header of a standard baseline
  // file (SOI, JFIF, two DQT, SOF, four DHT, SOS, EOI: 625 bytes) and the marker segments.
  double standard = static_cast<double>(hook.roundedBits) / 8 * (257.0 / 256) + 625;
  for (const MarkerOut& m : markers) standard += m.size + 4 + (m.marker == JPEG_APP0 + 2 ? 14 : 0);
  // A progressive standard file is a few per cent below its baseline estimate.
  return static_cast<double>(size) > standard * (progressive ? 0.90 : 0.97);
}

// Replaces a smaller encode's bytes by the standard encode's when those are fewer, and then by the
// standard coefficients with optimised Huffman tables when those are fewer still. encode(hook,
// optimise) makes one encode of the same picture.
template <typename Encode>
void KeepSmallest(TBytes& bytes, Encode&& encode) {
  TBytes standard = encode(nullptr, false);
  if (standard.size() >= bytes.size()) return;
  TBytes optimised = encode(nullptr, true);
  bytes = optimised.size() < standard.size() ? std::move(optimised) : std::move(standard);
}

// The smaller encode on libjpeg's public interface alone: the standard coefficients with Huffman
// tables of their own, or the standard bytes when those are fewer.
template <typename Encode>
TBytes PublicSmaller(Encode&& encode) {
  TBytes optimised = encode(nullptr, true);
  TBytes standard = encode(nullptr, false);
  return standard.size() < optimised.size() ? std::move(standard) : std::move(optimised);
}

// The scans of a progressive result. The standard encode keeps libjpeg's simple progression.
// The smaller one sends the DC, the two lowest luma AC bands, the rest of the luma AC at half
// precision, each chroma's AC whole, then the last luma bit. On the compression bench's
// progressive photos at qualities 60 to 90 it came out 0.5 to 22 % smaller than the simple
// progression (the most on skies and paintings, whose chroma and high bands are nearly empty),
// never larger; among the fixed scripts tried it was the best over both kinds.
// Runs inside the caller's setjmp.
void SetProgression(jpeg_compress_struct& c, bool smaller) {
  jpeg_simple_progression(&c);
  if (!smaller || c.num_components != 3) return;
  static const jpeg_scan_info kScans[] = {
      {3, {0, 1, 2, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 2, 0, 0}, {1, {0, 0, 0, 0}, 3, 63, 0, 1},
      {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0}, {1, {0, 0, 0, 0}, 3, 63, 1, 0},
  };
  c.scan_info = kScans;
  c.num_scans = static_cast<int>(std::size(kScans));
}

// smaller: null for the standard encode, which optimise gives Huffman tables of its own.
bool EncodeRaw(CompressSession& s, const TRGBImage& image, int quality, bool progressive, const MarkerOut* markers,
               std::size_t markerCount, SmallerHook* smaller, bool optimise = false) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.dest.Attach(&s.cinfo);
  s.cinfo.image_width = static_cast<JDIMENSION>(image.width);
  s.cinfo.image_height = static_cast<JDIMENSION>(image.height);
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  if (optimise) s.cinfo.optimize_coding = TRUE;
  // The smaller encoder's picture is gathered packed, not in full.
  if (smaller || optimise) s.coefficients.ServeEncoder(&s.cinfo, true);
  if (smaller) PrepareSmaller(s.cinfo, *smaller);
  if (progressive) SetProgression(s.cinfo, smaller != nullptr || optimise);
  jpeg_start_compress(&s.cinfo, TRUE);
  if (smaller) HookSmaller(s.cinfo, *smaller);
  WriteMarkers(s.cinfo, markers, markerCount);
  JSAMPROW rows[16];
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    const JDIMENSION y = s.cinfo.next_scanline;
    const JDIMENSION n = std::min<JDIMENSION>(16, s.cinfo.image_height - y);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(image.Row(static_cast<int>(y + i)));
    jpeg_write_scanlines(&s.cinfo, rows, n);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

// The segments an encode writes after the JFIF header; exif holds the upright copy of the EXIF
// the markers point into.
void CollectMarkers(const TJpegMetadata& metadata, bool keep, int width, int height, std::vector<MarkerOut>& markers,
                    TBytes& exif) {
  if (keep && !metadata.exif.empty()) {
    exif = UprightExif(metadata.exif, width, height);
    if (!exif.empty()) markers.push_back({JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size())});
  }
  // Our pixels are always RGB: a profile for other data (CMYK, grey) would misdescribe them.
  if (!metadata.icc.empty() && IccColourSpace(metadata.icc) == "RGB ")
    markers.push_back({JPEG_APP0 + 2, metadata.icc.data(), static_cast<unsigned int>(metadata.icc.size())});
  if (keep) {
    for (const TBytes& x : metadata.xmp) markers.push_back({JPEG_APP0 + 1, x.data(), static_cast<unsigned int>(x.size())});
    for (const TBytes& c : metadata.comments) markers.push_back({JPEG_COM, c.data(), static_cast<unsigned int>(c.size())});
  }
}

enum class TRecodeResult { Done, DecodeFailed, EncodeFailed };

// Turns a row of RGB pixels round its middle: EXIF orientation 2.
void MirrorRow(std::uint8_t* row, JDIMENSION width) {
  if (width < 2) return;
  for (JDIMENSION l = 0, r = width - 1; l < r; ++l, --r) {
    std::uint8_t* a = row + std::size_t{l} * 3;
    std::uint8_t* b = row + std::size_t{r} * 3;
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
  }
}

// Decodes and encodes in the same pass, a band of rows at a time, so no buffer of the whole
// picture's pixels exists. The decoder is set up exactly as DecodeRaw sets it up and the encoder
// exactly as EncodeRaw, and how many rows each call hands over does not change the encoder's
// output, so the bytes are those of a whole decode followed by a whole encode. The decoder's
// warnings are judged by the same rules. With mirror, each row is turned round as a decode with
// orientation 2 turns it; a CMYK source's rows go through cmyk, started here with the
// picture's profile icc, as a whole picture's are.
TRecodeResult RecodeRaw(DecompressSession& d, CompressSession& c, const TBytes& data, int scale,
                        std::uint64_t maxPixels, int quality, bool progressive, const MarkerOut* markers,
                        std::size_t markerCount, SmallerHook* smaller, bool optimise, bool mirror,
                        TCmykConversion& cmyk, const TBytes& icc) {
  if (setjmp(d.err.jump)) return TRecodeResult::DecodeFailed;
  if (setjmp(c.err.jump)) return TRecodeResult::EncodeFailed;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&d.cinfo);
  d.err.warningsFail = true;
  d.err.maxScans = TJPEGImage::kMaxScans;
  d.progress.progress_monitor = OnProgress;
  StartHeader(d, data, maxPixels);
  d.cinfo.progress = &d.progress;
  const bool fromCmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  if (fromCmyk) cmyk.Start(icc, d.cinfo.saw_Adobe_marker != 0);
  d.cinfo.out_color_space = fromCmyk ? JCS_CMYK : JCS_RGB;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = 1u << scale;
  // The encoder's coefficients (a progressive or optimised result) take the place of the
  // decoder's (a progressive source's) as the output passes them.
  d.coefficients.ServeDecoder(&d.cinfo);
  jpeg_start_decompress(&d.cinfo);
  d.coefficients.StartReleasing();

  jpeg_create_compress(&c.cinfo);
  c.dest.Attach(&c.cinfo);
  d.coefficients.ServeEncoder(&c.cinfo, smaller != nullptr || optimise);
  c.cinfo.image_width = d.cinfo.output_width;
  c.cinfo.image_height = d.cinfo.output_height;
  c.cinfo.input_components = 3;
  c.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  if (optimise) c.cinfo.optimize_coding = TRUE;
  if (smaller) PrepareSmaller(c.cinfo, *smaller);
  if (progressive) SetProgression(c.cinfo, smaller != nullptr || optimise);
  jpeg_start_compress(&c.cinfo, TRUE);
  if (smaller) HookSmaller(c.cinfo, *smaller);
  WriteMarkers(c.cinfo, markers, markerCount);

  // One band of rows, in the decoder's pool so it goes with the session; a CMYK source's rows
  // come into a band of their own first.
  constexpr JDIMENSION kBandRows = 16;
  const JDIMENSION width = d.cinfo.output_width;
  JSAMPARRAY band = (*d.cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, width * 3, kBandRows);
  JSAMPARRAY decoded = fromCmyk ? (*d.cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, width * 4, kBandRows) : band;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JDIMENSION n = 0;
    // Fill the band, so the encoder sees the same calls whatever the decoder's row groups are.
    while (n < kBandRows && d.cinfo.output_scanline < d.cinfo.output_height)
      n += jpeg_read_scanlines(&d.cinfo, decoded + n, kBandRows - n);
    for (JDIMENSION i = 0; i < n; ++i) {
      if (fromCmyk) cmyk.Row(decoded[i], band[i], width);
      if (mirror) MirrorRow(band[i], width);
    }
    jpeg_write_scanlines(&c.cinfo, band, n);
  }
  while (!jpeg_input_complete(&d.cinfo)) {
    if (jpeg_consume_input(&d.cinfo) == JPEG_SUSPENDED) break;
  }
  if (d.err.endMissing && !AllScansComplete(d.cinfo)) FailWith(common, "%s", d.err.endMessage);
  jpeg_finish_decompress(&d.cinfo);
  jpeg_finish_compress(&c.cinfo);
  return TRecodeResult::Done;
}


}  // namespace

namespace {

#define VELLUMO_WARNING(code, rule) {code, #code, TJpegWarningRule::rule}
constexpr TJpegWarningPolicy kWarningPolicies[] = {
    // Header oddities: libjpeg decodes the picture in full.
    VELLUMO_WARNING(JWRN_JFIF_MAJOR, Pass),    // a JFIF version from the future (2.01)
    VELLUMO_WARNING(JWRN_ADOBE_XFORM, Pass),   // an unknown Adobe colour transform: read as YCbCr, as usual
    VELLUMO_WARNING(JWRN_BOGUS_ICC, Pass),     // a broken colour profile marker; the pixels do not depend on it
    // Stray bytes between header segments are skipped; after a scan's data they mean the decoder
    // and the data went out of step.
    VELLUMO_WARNING(JWRN_EXTRANEOUS_DATA, PassBeforeFirstScan),
    // The file ends without its end marker: fine after the last complete scan, a loss inside one.
    VELLUMO_WARNING(JWRN_JPEG_EOF, PassWhenDataComplete),
    // Damage inside a scan.
    VELLUMO_WARNING(JWRN_HUFF_BAD_CODE, Fail),
    VELLUMO_WARNING(JWRN_ARITH_BAD_CODE, Fail),
    VELLUMO_WARNING(JWRN_HIT_MARKER, Fail),        // the data of a scan ends too soon
    VELLUMO_WARNING(JWRN_MUST_RESYNC, Fail),       // a restart marker is missing: a stretch of blocks is lost
    VELLUMO_WARNING(JWRN_BOGUS_PROGRESSION, Fail), // a progressive scan refines what was never sent
    VELLUMO_WARNING(JWRN_NOT_SEQUENTIAL, Fail),    // a scan's parameters do not fit its picture
    VELLUMO_WARNING(JWRN_TOO_MUCH_DATA, Fail),     // an encoder warning; never expected when decoding
};
#undef VELLUMO_WARNING

}  // namespace

std::span<const TJpegWarningPolicy> JpegWarningPolicies() { return kWarningPolicies; }

TJpegWarningRule JpegWarningRule(int code) {
  for (const TJpegWarningPolicy& p : kWarningPolicies)
    if (p.code == code) return p.rule;
  return TJpegWarningRule::Fail;
}

void TDecodeCache::Clear() {
  DropPicture();
  // Declared before the lock, so what they take is freed once it is released.
  std::shared_ptr<const TBytes> from, derived;
  const std::lock_guard lock(fLock);
  from.swap(fDerivedFrom);
  derived.swap(fDerived);
  fRecipe.clear();
}

void TDecodeCache::DropPicture() {
  // Declared before the lock, so the picture is freed once it is released.
  std::shared_ptr<const TRGBImage> pixels;
  std::shared_ptr<const TBytes> encoded;
  const std::lock_guard lock(fLock);
  pixels.swap(fPixels);
  encoded.swap(fEncoded);
}

bool TDecodeCache::Empty() const {
  const std::lock_guard lock(fLock);
  return !fPixels;
}

std::shared_ptr<const TRGBImage> TDecodeCache::Take(const std::shared_ptr<const TBytes>& encoded, const TKey& key) {
  {
    const std::lock_guard lock(fLock);
    // The same share is the same bytes; other shares are compared byte for byte.
    if (fPixels && fEncoded && key == fKey && (encoded == fEncoded || *encoded == *fEncoded)) return fPixels;
  }
  // The decode about to run must not find the old picture still held beside its own.
  DropPicture();
  return nullptr;
}

std::shared_ptr<const TBytes> TDecodeCache::FindDerived(const std::shared_ptr<const TBytes>& from,
                                                        const std::string& recipe) const {
  const std::lock_guard lock(fLock);
  if (!fDerived || !from || recipe != fRecipe) return nullptr;
  if (from != fDerivedFrom && *from != *fDerivedFrom) return nullptr;
  return fDerived;
}

void TDecodeCache::PutDerived(std::shared_ptr<const TBytes> from, std::string recipe,
                              std::shared_ptr<const TBytes> derived) {
  const std::lock_guard lock(fLock);
  fDerivedFrom.swap(from);
  fRecipe.swap(recipe);
  fDerived.swap(derived);
}

void TDecodeCache::Put(std::shared_ptr<const TBytes> encoded, const TKey& key, std::shared_ptr<const TRGBImage> pixels) {
  const std::lock_guard lock(fLock);
  fEncoded.swap(encoded);
  fKey = key;
  fPixels.swap(pixels);
  // The picture replaced (if any) goes with `pixels` once the lock is released.
}

bool JpegLacksEndMarker(const TBytes& data, std::uint64_t maxPixels) {
  if (data.size() >= 2 && data[data.size() - 2] == 0xFF && data[data.size() - 1] == JPEG_EOI) return false;
  // Data after the end marker (a camera's trailer) is no missing marker: only a decode that ran
  // out of data tells. The smallest scale reads every byte of every scan all the same.
  DecompressSession session;
  TRGBImage probe;
  TCmykConversion formula;
  bool oriented = false;
  if (!DecodeRaw(session, data, 3, maxPixels, &probe, formula, TBytes{}, 1, &oriented)) return false;
  return session.err.endMissing;
}

void TJPEGImage::LoadFromBytes(const TBytes& bytes) { LoadFromBytes(TBytes(bytes)); }

void TJPEGImage::LoadFromBytes(TBytes&& bytes) { LoadFromShared(std::make_shared<const TBytes>(std::move(bytes))); }

void TJPEGImage::LoadFromShared(std::shared_ptr<const TBytes> bytes) {
  fPixels.reset();
  fEncoded = bytes ? std::move(bytes) : std::make_shared<const TBytes>();
  fHeaderWidth = fHeaderHeight = 0;
  fProgressive = false;
  fMetadata = TJpegMetadata();
  try {
    ReadHeader();
  } catch (...) {
    // A stream we cannot read leaves nothing behind that could pass for a picture.
    fEncoded.reset();
    throw;
  }
}

void TJPEGImage::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadFileBytes(path)); }

void TJPEGImage::ReadHeader() {
  DecompressSession session;
  HeaderInfo info{};
  if (!ReadHeaderRaw(session, *fEncoded, fMaxPixels, &info)) throw EJPEG(session.err.message);
  fHeaderWidth = info.width;
  fHeaderHeight = info.height;
  fProgressive = info.progressive;

  TJpegMetadata metadata;
  if (session.icc) metadata.icc.assign(session.icc, session.icc + session.iccSize);
  static constexpr char kExifId[] = "Exif\0";  // with the terminator: "Exif\0\0"
  for (jpeg_saved_marker_ptr m = session.cinfo.marker_list; m; m = m->next) {
    // A segment cut short by the saving limit cannot be copied faithfully.
    if (m->data_length != m->original_length) continue;
    TBytes payload(m->data, m->data + m->data_length);
    if (m->marker == JPEG_COM) {
      metadata.comments.push_back(std::move(payload));
    } else if (m->marker == JPEG_APP0 + 1) {
      const bool exif = payload.size() >= 6 && std::memcmp(payload.data(), kExifId, 6) == 0;
      if (exif && metadata.exif.empty())
        metadata.exif = std::move(payload);
      else if (!exif)
        metadata.xmp.push_back(std::move(payload));
    }
  }
  if (!metadata.exif.empty()) metadata.orientation = ExifOrientation(metadata.exif);
  fMetadata = std::move(metadata);
}

void TJPEGImage::SetMetadata(TJpegMetadata metadata) {
  fMetadata = std::move(metadata);
  fMetadata.orientation = 1;
}

TRGBImage TJPEGImage::TakePixels() {
  Pixels();
  std::shared_ptr<const TRGBImage> held = std::move(fPixels);
  fPixels.reset();
  // Moved out when nobody else holds them (they were made as a non-const object here), else copied.
  if (held.use_count() == 1) return std::move(const_cast<TRGBImage&>(*held));
  return *held;
}

void TJPEGImage::SetDecodeOrientation(int orientation) {
  if (orientation < 1 || orientation > 8 || orientation == fMetadata.orientation) return;
  // Pixels decoded with the old orientation no longer describe what a decode gives.
  if (HasEncoded()) fPixels.reset();
  fMetadata.orientation = orientation;
}

const TBytes& TJPEGImage::Save() {
  if (!HasEncoded()) {
    if (!HasPixels()) throw EJPEG("The JPEG image is empty");
    Encode();
  }
  return *fEncoded;
}

std::shared_ptr<const TBytes> TJPEGImage::SaveShared() {
  Save();
  return fEncoded;
}

void TJPEGImage::SaveToFile(const std::filesystem::path& path) { WriteFileAtomic(path, Save()); }

void TJPEGImage::SetScale(int index) {
  index = std::clamp(index, 0, 3);
  if (index == fScale) return;
  fScale = index;
  // The pixels are decoded again at the new scale; pixels that exist only as pixels (assigned,
  // never encoded) are kept, as there is nothing to decode them from.
  if (HasEncoded()) fPixels.reset();
}

void TJPEGImage::Compress() {
  if (!HasPixels()) Decode();
  Encode();
}

bool StreamableOrientation(int orientation) { return orientation == 1 || orientation == 2; }

std::uint64_t RecodeWorkingBytes(const TJpegWorkFacts& facts, bool streamed, TEncoding encoding) {
  // libjpeg keeps each coefficient in 2 bytes. A progressive source is decoded into all of its
  // coefficients first; a progressive result (from a progressive source) is gathered whole
  // before it is written, at 4:2:0 colour. The smaller encoding gathers its picture packed
  // (a noisy photo's at quality 80 about a fifth of a byte per pixel), but may make the
  // standard one beside it.
  const double decoder = facts.progressive ? 2 * facts.samplesPerPixel : 0;
  const double encoder = facts.progressive ? 2 * 1.5 : encoding == ecSmaller ? 0.5 : 0;
  double perPixel = 0;
  if (streamed) {
    // The bands, and what the two arrays do not share exactly.
    constexpr double kSlack = 0.25;
    perPixel = std::max(decoder, encoder) + kSlack;
  } else {
    // The RGB pixels, beside the decoder's or the encoder's coefficients, and one more picture:
    // the graphics step's result.
    perPixel = 3 + std::max(decoder, encoder) + 3;
  }
  return static_cast<std::uint64_t>(static_cast<double>(facts.pixels) * perPixel);
}

bool TJPEGImage::CompressStreamed() {
  if (!HasEncoded() || HasPixels() || fScale != 0 || !StreamableOrientation(fMetadata.orientation)) return false;
  const int width = Width();
  const int height = Height();
  std::vector<MarkerOut> markers;
  TBytes exif;
  CollectMarkers(fMetadata, fKeepMetadata, width, height, markers, exif);
  const bool mirror = fMetadata.orientation == 2;
  const auto recode = [&](SmallerHook* smaller, bool optimise) {
    DecompressSession decoder;
    CompressSession encoder;
    TCmykConversion cmyk;
    switch (RecodeRaw(decoder, encoder, *fEncoded, fScale, fMaxPixels, fQuality, fProgressive, markers.data(),
                      markers.size(), smaller, optimise, mirror, cmyk, fMetadata.icc)) {
      case TRecodeResult::DecodeFailed:
        throw EJPEG(decoder.err.message);
      case TRecodeResult::EncodeFailed:
        throw EJPEG(encoder.err.message);
      case TRecodeResult::Done:
        break;
    }
    return std::move(encoder.dest.bytes);
  };
  const bool hooked = fEncoding == ecSmaller && LibjpegPrivateUsable();
  SmallerHook hook;
  TBytes bytes = fEncoding == ecSmaller && !hooked ? PublicSmaller(recode) : recode(hooked ? &hook : nullptr, false);
  const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
  if (hooked && MightNotBeSmaller(bytes.size(), hook, markers, fProgressive, fQuality, pixels))
    KeepSmallest(bytes, recode);
  fEncoded = std::make_shared<const TBytes>(std::move(bytes));
  fMetadata.orientation = 1;
  fHeaderWidth = width;
  fHeaderHeight = height;
  return true;
}

void TJPEGImage::Assign(const TRGBImage& bitmap) { Assign(TRGBImage(bitmap)); }

void TJPEGImage::Assign(TRGBImage&& bitmap) {
  fEncoded.reset();
  fPixels = std::make_shared<TRGBImage>(std::move(bitmap));
  fMetadata.orientation = 1;  // pixels given are taken as shown
}

void TJPEGImage::AssignShared(std::shared_ptr<const TRGBImage> pixels) {
  fEncoded.reset();
  fPixels = std::move(pixels);
  fMetadata.orientation = 1;  // pixels given are taken as shown
}

std::shared_ptr<const TRGBImage> TJPEGImage::SharedPixels() {
  Pixels();
  return fPixels;
}

const TRGBImage& TJPEGImage::Pixels() {
  if (!HasPixels()) Decode();
  return *fPixels;
}

int TJPEGImage::Width() const {
  if (HasPixels()) return fPixels->width;
  if (!HasEncoded()) return 0;
  const int denominator = 1 << fScale;
  return ((fMetadata.orientation >= 5 ? fHeaderHeight : fHeaderWidth) + denominator - 1) / denominator;
}

int TJPEGImage::Height() const {
  if (HasPixels()) return fPixels->height;
  if (!HasEncoded()) return 0;
  const int denominator = 1 << fScale;
  return ((fMetadata.orientation >= 5 ? fHeaderWidth : fHeaderHeight) + denominator - 1) / denominator;
}

void TJPEGImage::Decode() {
  if (!HasEncoded()) throw EJPEG("The JPEG image is empty");
  const TDecodeCache::TKey key{fScale, fMetadata.orientation, fMaxPixels};
  if (fDecodeCache) {
    if (auto cached = fDecodeCache->Take(fEncoded, key)) {
      fPixels = std::move(cached);
      return;
    }
  }
  DecompressSession session;
  TRGBImage image;
  TCmykConversion cmyk;
  bool oriented = false;
  if (!DecodeRaw(session, *fEncoded, fScale, fMaxPixels, &image, cmyk, fMetadata.icc, fMetadata.orientation,
                 &oriented))
    throw EJPEG(session.err.message);
  // CMYK pictures are turned once converted.
  if (!oriented && fMetadata.orientation != 1) image = Orient(image, fMetadata.orientation);
  fPixels = std::make_shared<TRGBImage>(std::move(image));
  if (fDecodeCache) fDecodeCache->Put(fEncoded, key, fPixels);
}

void TJPEGImage::Encode() {
  if (!HasPixels()) throw EJPEG("The JPEG image is empty");
  // The pixels are upright, so is the new stream.
  fMetadata.orientation = 1;
  std::vector<MarkerOut> markers;
  TBytes exif;
  CollectMarkers(fMetadata, fKeepMetadata, fPixels->width, fPixels->height, markers, exif);
  const auto encode = [&](SmallerHook* smaller, bool optimise) {
    CompressSession session;
    if (!EncodeRaw(session, *fPixels, fQuality, fProgressive, markers.data(), markers.size(), smaller, optimise))
      throw EJPEG(session.err.message);
    return std::move(session.dest.bytes);
  };
  if (fEncoding == ecSmaller && !LibjpegPrivateUsable()) {
    fEncoded = std::make_shared<const TBytes>(PublicSmaller(encode));
  } else if (fEncoding == ecSmaller) {
    SmallerHook hook;
    TBytes bytes = encode(&hook, false);
    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(fPixels->width)} *
                                 static_cast<std::uint32_t>(fPixels->height);
    if (MightNotBeSmaller(bytes.size(), hook, markers, fProgressive, fQuality, pixels)) KeepSmallest(bytes, encode);
    fEncoded = std::make_shared<const TBytes>(std::move(bytes));
  } else {
    fEncoded = std::make_shared<const TBytes>(encode(nullptr, false));
  }
  // The bytes now hold these pixels at full size: the sizes reported once the pixels are gone
  // must be the new stream's, not the one loaded before.
  fHeaderWidth = fPixels->width;
  fHeaderHeight = fPixels->height;
}

}  // namespace vellumo
