// JPEG sources: the header with its metadata, and the pixels, for the source interface and the
// JPEG image object alike.
#include "uJpegSource.h"

#include <algorithm>
#include <cstring>

#include "uJPEGImage.h"
#include "uJpegDecode.h"
#include "uRaster.h"

namespace vellumo {

namespace {

struct HeaderInfo {
  int width;
  int height;
  bool progressive;
  bool grey;
  TJpegTables tables;
};

// The luma and chroma tables of a YCbCr or grey stream, as far as jpeg_read_header has seen them.
TJpegTables TablesOf(const jpeg_decompress_struct& c) {
  TJpegTables tables;
  const bool ycc = c.jpeg_color_space == JCS_YCbCr && c.num_components == 3;
  const bool grey = c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1;
  if (!ycc && !grey) return tables;
  const auto take = [&](int n, int tableNo) {
    const JQUANT_TBL* q = tableNo >= 0 && tableNo < NUM_QUANT_TBLS ? c.quant_tbl_ptrs[tableNo] : nullptr;
    if (!q) return;
    std::copy(q->quantval, q->quantval + DCTSIZE2, tables.steps[n]);
    tables.present[n] = true;
  };
  take(0, c.comp_info[0].quant_tbl_no);
  if (ycc && c.comp_info[1].quant_tbl_no == c.comp_info[2].quant_tbl_no) take(1, c.comp_info[1].quant_tbl_no);
  return tables;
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
  info->grey = s.cinfo.jpeg_color_space == JCS_GRAYSCALE && s.cinfo.num_components == 1;
  info->tables = TablesOf(s.cinfo);
  return true;
}

// Decodes to RGB, a CMYK source's rows converted through cmyk as they come (started here with
// the picture's profile icc). With an orientation of 2 to 8 an RGB picture is turned upright on
// the way, a band of rows at a time, so no second whole-picture copy is needed; *oriented then
// says so.
bool DecodeRaw(DecompressSession& s, const TBytes& data, int scale, std::uint64_t maxPixels, TRGBImage* out,
               TCmykConversion& cmykConversion, const TBytes& icc, int orientation, bool* oriented) {
  if (setjmp(s.err.jump)) return false;
  const bool cmyk = StartDecoder(s, data, scale, maxPixels);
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
  FinishDecoder(s);
  return true;
}

}  // namespace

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

TJpegHeader ReadJpegHeader(const TBytes& data, std::uint64_t maxPixels) {
  DecompressSession session;
  HeaderInfo info{};
  if (!ReadHeaderRaw(session, data, maxPixels, &info)) throw EJPEG(session.err.message);
  TJpegHeader header;
  header.width = info.width;
  header.height = info.height;
  header.progressive = info.progressive;
  header.grey = info.grey;
  header.tables = info.tables;

  TJpegMetadata& metadata = header.metadata;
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
  return header;
}

TRGBImage DecodeJpeg(const TBytes& data, int scale, std::uint64_t maxPixels, const TBytes& icc, int orientation) {
  DecompressSession session;
  TRGBImage image;
  TCmykConversion cmyk;
  bool oriented = false;
  if (!DecodeRaw(session, data, scale, maxPixels, &image, cmyk, icc, orientation, &oriented))
    throw EJPEG(session.err.message);
  // CMYK pictures are turned once converted.
  if (!oriented && orientation != 1) image = Orient(image, orientation);
  return image;
}

TJpegSource::TJpegSource(std::shared_ptr<const TBytes> ABytes, std::uint64_t AMaxPixels)
    : TImageSource(std::move(ABytes), AMaxPixels), fHeader(ReadJpegHeader(*Bytes(), AMaxPixels)) {}

int TJpegSource::Width() const { return fHeader.metadata.orientation >= 5 ? fHeader.height : fHeader.width; }

int TJpegSource::Height() const { return fHeader.metadata.orientation >= 5 ? fHeader.width : fHeader.height; }

TRGBImage TJpegSource::Decode(int AScale) const {
  return DecodeJpeg(*Bytes(), std::clamp(AScale, 0, 3), MaxPixels(), fHeader.metadata.icc,
                    fHeader.metadata.orientation);
}

void TJpegSource::Check() const {
  // Entropy decoding is the same at every scale, so the smallest scale finds every fault.
  Decode(3);
}

void TJpegSource::LoadPicture(TJPEGImage& APicture, int AScale) const {
  APicture.SetMaxPixels(MaxPixels());
  APicture.LoadFromShared(Bytes(), fHeader);
  APicture.SetScale(AScale);
}

TBytes TJpegSource::CopyEnding() const {
  if (!JpegLacksEndMarker(*Bytes(), MaxPixels())) return {};
  return TBytes{0xFF, JPEG_EOI};
}

}  // namespace vellumo
