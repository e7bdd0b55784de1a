#pragma once
// Encoding of the JPEG image object (uJPEGImage.h): what the whole-picture encode and the
// streamed re-encode share of it, from the marker segments to the smaller encoder's hook.

#include <cstddef>
#include <utility>
#include <vector>

#include "uEncoder.h"
#include "uJpegMetadata.h"
#include "uJpegSession.h"
#include "uJpegSource.h"
#include "uStandardEstimate.h"

namespace vellumo {

// Marker segments written after the JFIF header, in this order; the data lives outside the
// setjmp frame.
struct MarkerOut {
  int marker;  // JPEG_APP0 + n or JPEG_COM; JPEG_APP0 + 2 means the ICC profile, chunked by libjpeg
  const JOCTET* data;
  unsigned int size;
};

// The smaller encode is libjpeg's own encode with three changes: its quantisation tables are the
// smaller encoder's own (SmallerSteps), but for a source's standard ones (see source); its
// forward DCT runs with every quantisation step 1, so it hands over the coefficients themselves,
// which QuantiseBlock then quantises with the real steps; and the Huffman tables are optimised
// for the result. The real tables are put back once libjpeg has taken its steps of 1, so the
// file carries them. Colour conversion, downsampling, the DCT, edge blocks and progressive scans
// are all libjpeg's, exactly as in the standard encode.
struct SmallerHook {
  TQuantTable tables[2];    // luma, chroma
  TQuantTable standard[2];  // the standard encode's at the same quality, for its size
  UINT16 steps[2][DCTSIZE2];
  void (*forwardDct)(j_compress_ptr, jpeg_component_info*, JSAMPARRAY, JBLOCKROW, JDIMENSION, JDIMENSION,
                     JDIMENSION) = nullptr;
  // What the standard encode of the picture comes to, from the same blocks rounded its way.
  TStandardEstimate estimate;
  // The tables of the stream whose pixels are encoded, when those are its own full-size decode,
  // unaltered; else null. Where one is the standard table at the asked quality (a file saved
  // by libjpeg at that quality), that table stays and libjpeg rounds with it, as the standard
  // encode does: its pixels then come back to nearly the coefficients they were decoded from,
  // where our own steps, or the trellis on these, would lose them a second time.
  const TJpegTables* source = nullptr;
  bool kept[2] = {false, false};
};

// The bytes of the standard file of the picture the hook saw, with these marker segments, as its
// estimate tells them (uStandardEstimate.h); 0 when it has none.
double StandardBytesEstimate(const SmallerHook& hook, const std::vector<MarkerOut>& markers);

// A smaller encode is never to be larger than the standard encode of the same picture. The
// estimate tells what the standard one comes to; only when the smaller result is not clearly
// below it is the standard encode made as well. The estimate codes the standard file's own
// blocks (rounded alike but for exact halves, which it rounds down) as that file codes them, so
// it is within a few tenths of a per cent of it, baseline or progressive, at every quality.
// Small pictures, which cost little to check, are always checked.
bool MightNotBeSmaller(std::size_t size, const SmallerHook& hook, const std::vector<MarkerOut>& markers,
                       bool progressive, std::uint64_t pixels);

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

// The segments an encode writes after the JFIF header; exif holds the upright copy of the EXIF
// the markers point into. grey: the file is one grey component, whose profile (if any) is a
// grey one.
void CollectMarkers(const TJpegMetadata& metadata, bool keep, int width, int height, std::vector<MarkerOut>& markers,
                    TBytes& exif, bool grey = false);

// The segments of each file one encode of a picture may write. A grey picture's smaller (or
// optimised) encode writes one grey component with a grey file's segments; the standard encode,
// which it is checked against, stays a colour file of three components.
class TEncodeMarkers {
 public:
  TEncodeMarkers(const TJpegMetadata& metadata, bool keep, int width, int height, bool greyPixels);
  TEncodeMarkers(const TEncodeMarkers&) = delete;  // the markers point into the copies of EXIF
  TEncodeMarkers& operator=(const TEncodeMarkers&) = delete;
  // Whether the encode (smaller: the smaller encoder's hook, null for the standard encode)
  // writes one grey component.
  bool Grey(const SmallerHook* smaller, bool optimise) const { return fGreyPixels && (smaller || optimise); }
  // That file's segments.
  const std::vector<MarkerOut>& Of(bool grey) const { return grey ? fGrey : fColour; }
  // The colour file's, which the standard encode writes.
  const std::vector<MarkerOut>& Colour() const { return fColour; }

 private:
  bool fGreyPixels;
  std::vector<MarkerOut> fColour, fGrey;
  TBytes fColourExif, fGreyExif;
};

// Sets an encode of width x height RGB rows up as every encode of ours is, and starts it:
// libjpeg's defaults at quality with baseline-compatible tables, Huffman tables of its own with
// optimise, the smaller encoder's quantiser with smaller (null for the standard encode), a
// progressive layout with progressive, and the marker segments written. The coefficient arrays
// of a whole picture come from coefficients when given (null: libjpeg's own), packed for a
// smaller or optimised encode. grey writes the rows' luma as one grey component: for rows with
// R = G = B, whose luma is exactly that value, the colour file's Y without its chroma. Runs
// inside the caller's setjmp.
void StartEncoder(CompressSession& s, JDIMENSION width, JDIMENSION height, int quality, bool progressive,
                  const MarkerOut* markers, std::size_t markerCount, SmallerHook* smaller, bool optimise,
                  TCoefficientMemory* coefficients, bool grey = false);

// One whole encode of image's rows into s, set up by StartEncoder (smaller: null for the standard
// encode, which optimise gives Huffman tables of its own). False with s.err's message on failure.
bool EncodeRaw(CompressSession& s, const TRGBImage& image, int quality, bool progressive, const MarkerOut* markers,
               std::size_t markerCount, SmallerHook* smaller, bool optimise = false, bool grey = false);

}  // namespace vellumo
