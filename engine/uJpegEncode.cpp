// Encoding of the JPEG image object: the standard encode and the smaller one.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "uJPEGImage.h"
#include "uJpegEncode.h"
#include "uLibjpegPrivate.h"
#if VELLUMO_LIBJPEG_PRIVATE
#include <jpegint.h>  // the forward DCT's place, which the smaller encoder takes
#endif

namespace vellumo {

namespace {

// Runs inside the caller's setjmp.
void WriteMarkers(jpeg_compress_struct& cinfo, const MarkerOut* markers, std::size_t markerCount) {
  for (std::size_t i = 0; i < markerCount; ++i) {
    if (markers[i].marker == JPEG_APP0 + 2)
      jpeg_write_icc_profile(&cinfo, markers[i].data, markers[i].size);
    else
      jpeg_write_marker(&cinfo, markers[i].marker, markers[i].data, markers[i].size);
  }
}

#if VELLUMO_LIBJPEG_PRIVATE
void SmallerForwardDct(j_compress_ptr cinfo, jpeg_component_info* compptr, JSAMPARRAY sample_data,
                       JBLOCKROW coef_blocks, JDIMENSION start_row, JDIMENSION start_col, JDIMENSION num_blocks) {
  auto* hook = static_cast<SmallerHook*>(static_cast<TJpegClient*>(cinfo->client_data)->user);
  hook->forwardDct(cinfo, compptr, sample_data, coef_blocks, start_row, start_col, num_blocks);
  // The whole-picture pass hands over whole block rows; anything else leaves the estimate unusable.
  hook->estimate.AddRow(compptr->component_index, start_col == 0 ? static_cast<int>(start_row / DCTSIZE) : -1,
                        coef_blocks, static_cast<int>(num_blocks), sample_data + start_row);
  const int t = compptr->quant_tbl_no != 0 ? 1 : 0;
  if (hook->kept[t]) return;  // libjpeg has rounded these with the source's own steps
  const TQuantTable& table = hook->tables[t];
  for (JDIMENSION i = 0; i < num_blocks; ++i) QuantiseBlock(coef_blocks[i], table);
}
#endif

// The estimate of the standard encode, told the picture's layout once libjpeg has set it up. A
// grey encode's standard file is still libjpeg's default colour one, 4:2:0, its chroma flat.
void StartEstimate(const jpeg_compress_struct& c, SmallerHook& hook) {
  if (c.num_components == 1 && c.jpeg_color_space == JCS_GRAYSCALE) {
    const auto blocks = [](JDIMENSION side, int per) { return static_cast<int>((side + per - 1) / per); };
    const TStandardEstimate::TComponent layout[3] = {
        {2, 2, blocks(c.image_width, DCTSIZE), blocks(c.image_height, DCTSIZE), &hook.standard[0]},
        {1, 1, blocks(c.image_width, 2 * DCTSIZE), blocks(c.image_height, 2 * DCTSIZE), &hook.standard[1]},
        {1, 1, blocks(c.image_width, 2 * DCTSIZE), blocks(c.image_height, 2 * DCTSIZE), &hook.standard[1]},
    };
    hook.estimate.Start(c.progressive_mode != 0, blocks(c.image_width, 2 * DCTSIZE), layout, 3, true);
    return;
  }
  TStandardEstimate::TComponent components[MAX_COMPONENTS];
  const int count = std::min(c.num_components, MAX_COMPONENTS);
  for (int ci = 0; ci < count; ++ci) {
    const jpeg_component_info& comp = c.comp_info[ci];
    components[ci] = {comp.h_samp_factor, comp.v_samp_factor, static_cast<int>(comp.width_in_blocks),
                      static_cast<int>(comp.height_in_blocks), &hook.standard[comp.quant_tbl_no != 0 ? 1 : 0]};
  }
  const JDIMENSION mcuWidth = static_cast<JDIMENSION>(c.max_h_samp_factor) * DCTSIZE;
  hook.estimate.Start(c.progressive_mode != 0, static_cast<int>((c.image_width + mcuWidth - 1) / mcuWidth), components,
                      count);
}

// After jpeg_set_quality, before jpeg_start_compress: the standard tables give way to our own,
// each but where the source's is that very table. Runs inside the caller's setjmp.
void PrepareSmaller(jpeg_compress_struct& c, SmallerHook& hook, int quality) {
  std::uint16_t own[2][DCTSIZE2];
  SmallerSteps(quality, own[0], own[1]);
  static const std::array<std::uint16_t, DCTSIZE2> kUnit = [] {
    std::array<std::uint16_t, DCTSIZE2> unit;
    unit.fill(1);
    return unit;
  }();
  for (int n = 0; n < 2; ++n) {
    JQUANT_TBL* q = c.quant_tbl_ptrs[n];
    const JHUFF_TBL* ac = c.ac_huff_tbl_ptrs[n];
    if (!q || !ac) FailWith(reinterpret_cast<j_common_ptr>(&c), "Missing default tables for the smaller encode");
    const JHUFF_TBL* dc = c.dc_huff_tbl_ptrs[n];
    if (!dc) FailWith(reinterpret_cast<j_common_ptr>(&c), "Missing default tables for the smaller encode");
    const THuffSpec dcSpec{dc->bits, dc->huffval}, acSpec{ac->bits, ac->huffval};
    hook.kept[n] = hook.source && hook.source->present[n] &&
                   std::equal(q->quantval, q->quantval + DCTSIZE2, hook.source->steps[n]);
    if (hook.kept[n]) {
      // libjpeg's DCT rounds with these steps itself, as in the standard encode: the coefficients
      // are the standard file's, and the estimate counts them as they are.
      hook.standard[n] = MakeQuantTable(kUnit.data(), dcSpec, acSpec, n != 0);
      std::memcpy(hook.steps[n], q->quantval, sizeof hook.steps[n]);
      continue;
    }
    hook.standard[n] = MakeQuantTable(q->quantval, dcSpec, acSpec, n != 0);
    std::copy(own[n], own[n] + DCTSIZE2, q->quantval);
    hook.tables[n] = MakeQuantTable(q->quantval, dcSpec, acSpec, n != 0);
    std::memcpy(hook.steps[n], q->quantval, sizeof hook.steps[n]);
    std::fill(q->quantval, q->quantval + DCTSIZE2, UINT16{1});
  }
  c.optimize_coding = TRUE;
}

// Where the scan script splits the AC of the components that use quantisation table ATable into
// two bands: the start of the second (0: one band, or more than two). The first such component
// stands for them all.
int SecondBand(const jpeg_compress_struct& c, int ATable) {
  int ci = 0;
  while (ci < c.num_components && (c.comp_info[ci].quant_tbl_no != 0 ? 1 : 0) != ATable) ++ci;
  int bands = 0, second = 0;
  for (int s = 0; s < c.num_scans; ++s) {
    const jpeg_scan_info& scan = c.scan_info[s];
    // The AC scans that code each value's first bits; the others refine them.
    if (scan.Ss == 0 || scan.Ah != 0) continue;
    if (std::find(scan.component_index, scan.component_index + scan.comps_in_scan, ci) ==
        scan.component_index + scan.comps_in_scan)
      continue;
    ++bands;
    if (scan.Ss > 1) second = scan.Ss;
  }
  return bands == 2 ? second : 0;
}

// Right after jpeg_start_compress, which has taken the steps of 1 for its DCT. Only called when
// LibjpegPrivateUsable().
void HookSmaller(jpeg_compress_struct& c, SmallerHook& hook) {
  for (int n = 0; n < 2; ++n) std::memcpy(c.quant_tbl_ptrs[n]->quantval, hook.steps[n], sizeof hook.steps[n]);
  // A progressive file codes the ends of blocks in runs, band by band: the trellis prices them so.
  if (c.progressive_mode)
    for (int n = 0; n < 2; ++n)
      if (!hook.kept[n]) PriceProgressive(hook.tables[n], SecondBand(c, n));
  StartEstimate(c, hook);
#if VELLUMO_LIBJPEG_PRIVATE
  hook.forwardDct = c.fdct->forward_DCT;
  static_cast<TJpegClient*>(c.client_data)->user = &hook;
  c.fdct->forward_DCT = SmallerForwardDct;
#else
  FailWith(reinterpret_cast<j_common_ptr>(&c), "The smaller encoder's hook is not built");
#endif
}

// The scans of a progressive result. The standard encode keeps libjpeg's simple progression.
// The smaller one sends the luma's DC in a scan of its own, then the chroma's DC, the two lowest
// luma AC bands, the rest of the luma AC at half precision, each chroma's AC whole, then the
// last luma bit. Alone in its scan the luma's DC runs in rows of blocks, not in the 2x2 groups
// of an interleaved scan, so each DC is told from its left neighbour: on the progressive photos
// of the compression bench (1.3 to 24 MP) that came out smaller than one DC scan for all by
// 2.5 % on average at quality 60, 1.3 % at 80 and 0.6 % at 94 (12 % on a stormy sky), never
// more than 0.2 % larger, for about 1 % more processor time. At quality 40 and below the
// luma's last bit holds too little to pay for a scan of its own (0.2 to 0.5 % smaller without,
// and a pass fewer). Other luma bands, chroma in two bands or at half precision, DC at half
// precision and two more luma bits at high qualities were smaller by 0.4 % at best or larger,
// and each extra scan costs a pass over the coefficients.
// Runs inside the caller's setjmp.
void SetProgression(jpeg_compress_struct& c, bool smaller, int quality) {
  jpeg_simple_progression(&c);
  if (!smaller) return;
  constexpr int kLowQuality = 40;
  // A grey picture's scans are the colour script's luma scans.
  static const jpeg_scan_info kGreyScans[] = {
      {1, {0, 0, 0, 0}, 0, 0, 0, 0},
      {1, {0, 0, 0, 0}, 1, 2, 0, 0},
      {1, {0, 0, 0, 0}, 3, 63, 0, 1},
      {1, {0, 0, 0, 0}, 3, 63, 1, 0},
  };
  static const jpeg_scan_info kLowQualityGreyScans[] = {
      {1, {0, 0, 0, 0}, 0, 0, 0, 0},
      {1, {0, 0, 0, 0}, 1, 2, 0, 0},
      {1, {0, 0, 0, 0}, 3, 63, 0, 0},
  };
  if (c.num_components == 1) {
    const bool low = quality <= kLowQuality;
    c.scan_info = low ? kLowQualityGreyScans : kGreyScans;
    c.num_scans = low ? static_cast<int>(std::size(kLowQualityGreyScans)) : static_cast<int>(std::size(kGreyScans));
    return;
  }
  if (c.num_components != 3) return;
  static const jpeg_scan_info kScans[] = {
      {1, {0, 0, 0, 0}, 0, 0, 0, 0},  {2, {1, 2, 0, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 2, 0, 0},
      {1, {0, 0, 0, 0}, 3, 63, 0, 1}, {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
      {1, {0, 0, 0, 0}, 3, 63, 1, 0},
  };
  static const jpeg_scan_info kLowQualityScans[] = {
      {1, {0, 0, 0, 0}, 0, 0, 0, 0},  {2, {1, 2, 0, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 2, 0, 0},
      {1, {0, 0, 0, 0}, 3, 63, 0, 0}, {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
  };
  if (quality <= kLowQuality) {
    c.scan_info = kLowQualityScans;
    c.num_scans = static_cast<int>(std::size(kLowQualityScans));
  } else {
    c.scan_info = kScans;
    c.num_scans = static_cast<int>(std::size(kScans));
  }
}

}  // namespace

bool EncodeRaw(CompressSession& s, const TRGBImage& image, int quality, bool progressive, const MarkerOut* markers,
               std::size_t markerCount, SmallerHook* smaller, bool optimise, bool grey) {
  if (setjmp(s.err.jump)) return false;
  // The smaller encoder's picture is gathered packed, not in full; the standard one gathers none.
  StartEncoder(s, static_cast<JDIMENSION>(image.width), static_cast<JDIMENSION>(image.height), quality, progressive,
               markers, markerCount, smaller, optimise, smaller || optimise ? &s.coefficients : nullptr, grey);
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

double StandardBytesEstimate(const SmallerHook& hook, const std::vector<MarkerOut>& markers) {
  const TStandardEstimate& e = hook.estimate;
  if (!e.Usable()) return 0;
  // The entropy-coded data with its stuffed zero bytes, and the frame around it: a baseline file
  // has SOI, JFIF, two DQT, SOF, four DHT, SOS and EOI (625 bytes), a progressive one the same
  // less the tables and the SOS (179 bytes), its scans bringing their own.
  double standard = e.Progressive() ? 179 + e.ProgressiveScanBytes()
                                    : static_cast<double>(e.BaselineBits()) / 8 * (257.0 / 256) + 625;
  for (const MarkerOut& m : markers) standard += m.size + 4 + (m.marker == JPEG_APP0 + 2 ? 14 : 0);
  return standard;
}

bool MightNotBeSmaller(std::size_t size, const SmallerHook& hook, const std::vector<MarkerOut>& markers,
                       bool progressive, std::uint64_t pixels) {
  constexpr std::uint64_t kAlwaysCheckedPixels = 512 * 512;
  // How far below the estimate the smaller result must be: the estimate's error on real photos
  // is within a few tenths of a per cent either way, at every quality (bench_standard_estimate).
  constexpr double kMargin = 0.01;
  if (pixels <= kAlwaysCheckedPixels || hook.estimate.Progressive() != progressive) return true;
  const double standard = StandardBytesEstimate(hook, markers);
  return standard <= 0 || static_cast<double>(size) > standard * (1 - kMargin);
}

void CollectMarkers(const TJpegMetadata& metadata, bool keep, int width, int height, std::vector<MarkerOut>& markers,
                    TBytes& exif, bool grey) {
  if (keep && !metadata.exif.empty()) {
    exif = UprightExif(metadata.exif, width, height);
    if (!exif.empty()) markers.push_back({JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size())});
  }
  // A profile for other data than the file holds (CMYK, grey in an RGB file) would misdescribe it.
  if (!metadata.icc.empty() && IccColourSpace(metadata.icc) == (grey ? "GRAY" : "RGB "))
    markers.push_back({JPEG_APP0 + 2, metadata.icc.data(), static_cast<unsigned int>(metadata.icc.size())});
  if (keep) {
    for (const TBytes& x : metadata.xmp) markers.push_back({JPEG_APP0 + 1, x.data(), static_cast<unsigned int>(x.size())});
    for (const TBytes& c : metadata.comments) markers.push_back({JPEG_COM, c.data(), static_cast<unsigned int>(c.size())});
  }
}

TEncodeMarkers::TEncodeMarkers(const TJpegMetadata& metadata, bool keep, int width, int height, bool greyPixels)
    : fGreyPixels(greyPixels) {
  CollectMarkers(metadata, keep, width, height, fColour, fColourExif);
  if (greyPixels) CollectMarkers(metadata, keep, width, height, fGrey, fGreyExif, true);
}

void StartEncoder(CompressSession& s, JDIMENSION width, JDIMENSION height, int quality, bool progressive,
                  const MarkerOut* markers, std::size_t markerCount, SmallerHook* smaller, bool optimise,
                  TCoefficientMemory* coefficients, bool grey) {
  jpeg_create_compress(&s.cinfo);
  s.dest.Attach(&s.cinfo);
  s.cinfo.image_width = width;
  s.cinfo.image_height = height;
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  // libjpeg's RGB to grey is its RGB to Y, whose weights add up to exactly 1.
  if (grey) jpeg_set_colorspace(&s.cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  if (optimise) s.cinfo.optimize_coding = TRUE;
  if (coefficients) coefficients->ServeEncoder(&s.cinfo, smaller != nullptr || optimise);
  if (smaller) PrepareSmaller(s.cinfo, *smaller, quality);
  if (progressive) SetProgression(s.cinfo, smaller != nullptr || optimise, quality);
  jpeg_start_compress(&s.cinfo, TRUE);
  if (smaller) HookSmaller(s.cinfo, *smaller);
  if ((smaller || optimise) && LibjpegPrivateUsable()) HookGather(&s.cinfo, s.gather);
  WriteMarkers(s.cinfo, markers, markerCount);
}

void TJPEGImage::Encode() {
  if (!HasPixels()) throw EJPEG("The JPEG image is empty");
  // The pixels are upright, so is the new stream.
  fMetadata.orientation = 1;
  // A grey stream's pixels: every encode but the standard one writes them as one grey component,
  // with the markers of such a file; the standard encode stays three components.
  const TEncodeMarkers markers(fMetadata, fKeepMetadata, fPixels->width, fPixels->height,
                               fEncoding == ecSmaller && fPixelsGrey);
  const auto encode = [&](SmallerHook* smaller, bool optimise) {
    CompressSession session;
    const bool grey = markers.Grey(smaller, optimise);
    const std::vector<MarkerOut>& m = markers.Of(grey);
    if (!EncodeRaw(session, *fPixels, fQuality, fProgressive, m.data(), m.size(), smaller, optimise, grey))
      throw EJPEG(session.err.message);
    return std::move(session.dest.bytes);
  };
  if (fEncoding == ecSmaller && !LibjpegPrivateUsable()) {
    fEncoded = std::make_shared<const TBytes>(PublicSmaller(encode));
  } else if (fEncoding == ecSmaller) {
    SmallerHook hook;
    hook.source = &fPixelsTables;
    TBytes bytes = encode(&hook, false);
    const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(fPixels->width)} *
                                 static_cast<std::uint32_t>(fPixels->height);
    // The standard file, which the estimate tells, carries the colour file's markers.
    if (MightNotBeSmaller(bytes.size(), hook, markers.Colour(), fProgressive, pixels)) KeepSmallest(bytes, encode);
    fEncoded = std::make_shared<const TBytes>(std::move(bytes));
  } else {
    fEncoded = std::make_shared<const TBytes>(encode(nullptr, false));
  }
  // The bytes now hold these pixels at full size: the sizes reported once the pixels are gone
  // must be the new stream's, not the one loaded before. Whichever encode was kept, grey pixels
  // decode from it grey again (a colour file of them has flat chroma).
  fHeaderWidth = fPixels->width;
  fHeaderHeight = fPixels->height;
  fHeaderTables = TJpegTables();
  fHeaderGrey = fPixelsGrey;
}

}  // namespace vellumo
