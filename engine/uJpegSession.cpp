#include "uJpegSession.h"

#include <algorithm>
#include <cstdarg>

#include "uJPEGImage.h"

namespace vellumo {

namespace {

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

// The whole file is in memory, but libjpeg-turbo's memory source would let its fast Huffman
// decoder run, and that decoder turns a bad Huffman code into zeros without the warning the
// careful decoder gives. Handing the data over in pieces smaller than the fast decoder needs
// (512 bytes per block of an MCU) keeps every Huffman code on the careful path; it costs a few
// per cent of decoding time.
constexpr std::size_t kSourceChunk = 256;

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

void FailWith(j_common_ptr cinfo, const char* format, ...) {
  JpegErrorState& state = StateOf(cinfo);
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(state.message, sizeof state.message, format, args);
  va_end(args);
  std::longjmp(state.jump, 1);
}

void InitErrorState(JpegErrorState& state) {
  std::memset(&state, 0, sizeof state);
  jpeg_std_error(&state.mgr);
  state.mgr.error_exit = OnErrorExit;
  state.mgr.emit_message = OnEmitMessage;
  state.mgr.output_message = OnOutputMessage;
}

std::span<const TJpegWarningPolicy> JpegWarningPolicies() { return kWarningPolicies; }

TJpegWarningRule JpegWarningRule(int code) {
  for (const TJpegWarningPolicy& p : kWarningPolicies)
    if (p.code == code) return p.rule;
  return TJpegWarningRule::Fail;
}

void StartHeader(DecompressSession& s, const TBytes& data, std::uint64_t maxPixels, bool saveMarkers) {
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

bool StartDecoder(DecompressSession& s, const TBytes& data, int scale, std::uint64_t maxPixels) {
  s.err.warningsFail = true;
  s.err.maxScans = TJPEGImage::kMaxScans;
  s.progress.progress_monitor = OnProgress;
  StartHeader(s, data, maxPixels);
  s.cinfo.progress = &s.progress;
  // A progressive source's coefficients in fresh memory, which needs no clearing; in a re-encode
  // the encoder's coefficients (a progressive or optimised result) take their place as the
  // output passes them.
  s.coefficients.ServeDecoder(&s.cinfo);
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = 1u << scale;
  return cmyk;
}

void FinishDecoder(DecompressSession& s) {
  while (!jpeg_input_complete(&s.cinfo)) {
    if (jpeg_consume_input(&s.cinfo) == JPEG_SUSPENDED) break;
  }
  if (s.err.endMissing && !AllScansComplete(s.cinfo))
    FailWith(reinterpret_cast<j_common_ptr>(&s.cinfo), "%s", s.err.endMessage);
  jpeg_finish_decompress(&s.cinfo);
}

}  // namespace vellumo
