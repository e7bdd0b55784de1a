// The streamed re-encode of the JPEG image object: decoded and encoded a band of rows at a time.
#include <algorithm>
#include <utility>

#include "uJPEGImage.h"
#include "uJpegDecode.h"
#include "uJpegEncode.h"
#include "uLibjpegPrivate.h"

namespace vellumo {

namespace {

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
// picture's pixels exists. The decoder and the encoder are set up as every decode and encode
// (StartDecoder, StartEncoder), and how many rows each call hands over does not change the
// encoder's output, so the bytes are those of a whole decode followed by a whole encode. The decoder's
// warnings are judged by the same rules. With mirror, each row is turned round as a decode with
// orientation 2 turns it; a CMYK source's rows go through cmyk, started here with the
// picture's profile icc, as a whole picture's are.
TRecodeResult RecodeRaw(DecompressSession& d, CompressSession& c, const TBytes& data, int scale,
                        std::uint64_t maxPixels, int quality, bool progressive, const MarkerOut* markers,
                        std::size_t markerCount, SmallerHook* smaller, bool optimise, bool grey, bool mirror,
                        TCmykConversion& cmyk, const TBytes& icc) {
  if (setjmp(d.err.jump)) return TRecodeResult::DecodeFailed;
  if (setjmp(c.err.jump)) return TRecodeResult::EncodeFailed;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&d.cinfo);
  const bool fromCmyk = StartDecoder(d, data, scale, maxPixels);
  if (fromCmyk) cmyk.Start(icc, d.cinfo.saw_Adobe_marker != 0);
  jpeg_start_decompress(&d.cinfo);
  d.coefficients.StartReleasing();

  // The encoder's coefficients take the place of the decoder's as the output passes them.
  StartEncoder(c, d.cinfo.output_width, d.cinfo.output_height, quality, progressive, markers, markerCount, smaller,
               optimise, &d.coefficients, grey);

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
  FinishDecoder(d);
  jpeg_finish_compress(&c.cinfo);
  return TRecodeResult::Done;
}

}  // namespace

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
  // As in the whole-picture encode (Encode), a grey stream is written grey but by the standard encode.
  const TEncodeMarkers markers(fMetadata, fKeepMetadata, width, height, fEncoding == ecSmaller && fHeaderGrey);
  const bool mirror = fMetadata.orientation == 2;
  const auto recode = [&](SmallerHook* smaller, bool optimise) {
    DecompressSession decoder;
    CompressSession encoder;
    TCmykConversion cmyk;
    const bool grey = markers.Grey(smaller, optimise);
    const std::vector<MarkerOut>& m = markers.Of(grey);
    switch (RecodeRaw(decoder, encoder, *fEncoded, fScale, fMaxPixels, fQuality, fProgressive, m.data(), m.size(),
                      smaller, optimise, grey, mirror, cmyk, fMetadata.icc)) {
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
  // The rows are the stream's own, on its block grid, unless mirrored.
  if (!mirror) hook.source = &fHeaderTables;
  TBytes bytes = fEncoding == ecSmaller && !hooked ? PublicSmaller(recode) : recode(hooked ? &hook : nullptr, false);
  const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
  if (hooked && MightNotBeSmaller(bytes.size(), hook, markers.Colour(), fProgressive, pixels))
    KeepSmallest(bytes, recode);
  fEncoded = std::make_shared<const TBytes>(std::move(bytes));
  fMetadata.orientation = 1;
  fHeaderWidth = width;
  fHeaderHeight = height;
  fHeaderTables = TJpegTables();
  return true;
}

}  // namespace vellumo
