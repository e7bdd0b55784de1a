#pragma once
// A JPEG picture over libjpeg: the encoded bytes and, once decoded, a retained RGB pixel buffer.
//
// - Load replaces the encoded bytes, reads only the header and drops any pixels.
// - Scale (index 0..3 = 1/1, 1/2, 1/4, 1/8) applies when the bytes are decoded; changing it drops
//   the pixels, setting the same scale does nothing.
// - Compress decodes (if there are no pixels yet) and encodes the pixels at Quality, replacing the
//   encoded bytes; the pixels stay, so repeated encodes never accumulate losses.
// - Save returns the encoded bytes, encoding first when only pixels are held.
// - Width/Height are the pixels' size when held, else the header's size at the current scale.
// - Pixels are always upright: a decode applies the stream's EXIF orientation, so Width/Height
//   are the upright picture's. Pixels that were encoded are upright in the new stream too, which
//   therefore carries orientation 1 (or no EXIF at all).
// - A smaller encode of pixels that are a loaded stream's own full-size, unturned decode keeps
//   that stream's luma or chroma table where it is the standard one at the asked quality (see
//   SmallerHook::source).
// - A smaller encode of a grey stream's pixels writes one grey component (the standard encode
//   stays three, as plain libjpeg writes them from RGB).
// - Metadata is read from each loaded stream. An encode writes the ICC profile (when it describes
//   the data written: RGB, or grey for a grey result) and, with KeepMetadata, the EXIF (made
//   upright), XMP and comment segments.
//
// Errors from libjpeg never reach exit(): they come back as EJPEG. libjpeg's warnings are judged
// one by one (JpegWarningRule): damage inside the picture's data makes a decode fail, header
// oddities do not.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "uDecodeCache.h"
#include "uEncoder.h"
#include "uEngineTypes.h"
#include "uJpegMetadata.h"
#include "uJpegSource.h"

namespace vellumo {

// What a libjpeg warning means for a decode.
enum class TJpegWarningRule : std::uint8_t {
  Pass,                  // a header oddity: every pixel is still there
  Fail,                  // data inside a scan is missing or wrong
  PassBeforeFirstScan,   // harmless between header segments, damage once a scan has begun
  PassWhenDataComplete,  // the file ends early: fine only when every scan was already complete
};

struct TJpegWarningPolicy {
  int code;  // libjpeg's message code (JWRN_...)
  const char* name;
  TJpegWarningRule rule;
};

// Every libjpeg warning and its rule; a warning not listed fails.
std::span<const TJpegWarningPolicy> JpegWarningPolicies();
TJpegWarningRule JpegWarningRule(int code);

// Whether a stream with this EXIF orientation can be re-encoded band by band: libjpeg gives the
// rows top to bottom, so only a turn within each row (2, mirrored) keeps them in the order the
// upright picture needs; every other turn puts the first stored row at the bottom or makes it
// a column, and needs the whole picture.
bool StreamableOrientation(int orientation);

// What a stream's headers tell about the memory a re-encode of it takes.
struct TJpegWorkFacts {
  std::uint64_t pixels = 0;
  // Coefficient samples per pixel over all components: 1.5 for 4:2:0 colour, 2 for 4:2:2, 3
  // for 4:4:4, 1 for grey.
  double samplesPerPixel = 3;
  bool progressive = false;  // decoded into coefficients of the whole picture first
};
// Bytes a re-encode at one quality takes at its peak besides its source's and result's bytes.
// Streamed (CompressStreamed): a progressive source's coefficients, whose place a progressive
// or optimised result's take as the output passes them, so the larger of the two. Whole:
// the picture's pixels beside either, and a second copy for the graphics step.
std::uint64_t RecodeWorkingBytes(const TJpegWorkFacts& facts, bool streamed, TEncoding encoding);

class TJPEGImage {
 public:
  static constexpr std::uint64_t kDefaultMaxPixels = 250'000'000;
  // Progressive sources with more scans than this are refused (as libjpeg-turbo's own tools do).
  static constexpr int kMaxScans = 500;

  TJPEGImage() = default;

  void LoadFromBytes(const TBytes& bytes);
  void LoadFromBytes(TBytes&& bytes);
  // Shares the bytes instead of copying them (never changed: an encode replaces them).
  void LoadFromShared(std::shared_ptr<const TBytes> bytes);
  // The same for bytes whose header was read already (ReadJpegHeader, with this object's size
  // limit): nothing is read again.
  void LoadFromShared(std::shared_ptr<const TBytes> bytes, const TJpegHeader& header);
  void LoadFromFile(const std::filesystem::path& path);
  // Drops the encoded bytes and the pixels with what was read along with them, as a load that
  // fails does; the settings stay.
  void Unload();

  // The encoded bytes, encoding the pixels first when there are none.
  const TBytes& Save();
  // The same, as a share for other holders of these very bytes.
  std::shared_ptr<const TBytes> SaveShared();
  // Writes Save()'s bytes through an atomic replace of any existing file.
  void SaveToFile(const std::filesystem::path& path);

  int Scale() const { return fScale; }
  void SetScale(int index);
  int Quality() const { return fQuality; }
  void SetQuality(int quality) { fQuality = quality; }

  // ecStandard (the default) encodes exactly as plain libjpeg does; ecSmaller through our own
  // quantiser with optimised Huffman tables (uEncoder.h), never larger than the standard bytes.
  TEncoding Encoding() const { return fEncoding; }
  void SetEncoding(TEncoding AEncoding) { fEncoding = AEncoding; }

  void Compress();
  // The same bytes as Compress() at scale 1/1, decoded and encoded a band of rows at a time so no
  // pixel buffer of the whole picture is ever made; no pixels are kept afterwards either. For
  // any stream with no pixels held whose orientation allows it (StreamableOrientation), CMYK
  // included (converted row by row by the same rule as a whole picture); false, with nothing
  // changed, when it does not apply. A damaged stream fails exactly as a decode does.
  bool CompressStreamed();

  // Takes a copy of a bitmap as the pixel buffer and drops the encoded bytes. grey says the
  // pixels are made from a grey stream's decode by steps that keep R = G = B (a resample, a turn):
  // a smaller encode then writes them as one grey component.
  void Assign(const TRGBImage& bitmap, bool grey = false);
  void Assign(TRGBImage&& bitmap, bool grey = false);
  // The same with a share of pixels that nobody changes (another object's, a cache's).
  void AssignShared(std::shared_ptr<const TRGBImage> pixels, bool grey = false);
  // Whether the held pixels (or those a decode gives) are a grey stream's, as above.
  bool PixelsGrey() const { return HasPixels() ? fPixelsGrey : HasEncoded() && fHeaderGrey; }
  // The loaded stream is an encode of such pixels, colour where the standard encode was kept (its
  // chroma is flat): its decode counts as a grey stream's.
  void SetDecodesGrey() { fHeaderGrey = HasEncoded(); }

  // The pixel buffer, decoding the encoded bytes at the current scale first when needed.
  const TRGBImage& Pixels();
  // The same pixel buffer as a share, for AssignShared.
  std::shared_ptr<const TRGBImage> SharedPixels();
  // Moves the decoded pixels out (decoding first when needed; copied when they are shared); the
  // object keeps its encoded bytes only, or is empty when it had none.
  TRGBImage TakePixels();
  bool HasPixels() const { return fPixels && !fPixels->Empty(); }
  bool HasEncoded() const { return fEncoded && !fEncoded->empty(); }
  bool Empty() const { return !HasPixels() && !HasEncoded(); }

  int Width() const;
  int Height() const;
  bool Progressive() const { return fProgressive; }

  // Size of Save()'s bytes.
  std::size_t EncodedSize() { return Save().size(); }

  std::uint64_t MaxPixels() const { return fMaxPixels; }
  void SetMaxPixels(std::uint64_t pixels) { fMaxPixels = pixels; }

  // What the last loaded stream carried beside its pixels (orientation 1 once pixels were
  // assigned or encoded: they are upright).
  const TJpegMetadata& Metadata() const { return fMetadata; }
  // Metadata for the next encode of assigned pixels (the orientation is ignored: they are upright).
  void SetMetadata(TJpegMetadata metadata);
  // How the next decode of the loaded stream turns its stored pixels (1..8), in place of the
  // stream's own orientation: a caller that wants the picture turned further composes the two
  // (ComposeOrientation) and gets it turned on the way, without a second whole-picture copy.
  void SetDecodeOrientation(int orientation);
  bool KeepMetadata() const { return fKeepMetadata; }
  void SetKeepMetadata(bool keep) { fKeepMetadata = keep; }

  // Decodes of the encoded bytes look in ACache first and leave their picture there; null for
  // none (the default).
  void SetDecodeCache(std::shared_ptr<TDecodeCache> ACache) { fDecodeCache = std::move(ACache); }

 private:
  void ReadHeader();
  void TakeHeader(TJpegHeader header);
  void Decode();
  void Encode();

  // Shared with the engine's copy of its source and with copies of this object; replaced, never
  // changed.
  std::shared_ptr<const TBytes> fEncoded;
  // Shared with a decode cache (and with copies of this object); replaced, never changed.
  std::shared_ptr<const TRGBImage> fPixels;
  int fScale = 0;
  int fQuality = 90;
  bool fProgressive = false;  // of the last loaded stream
  int fHeaderWidth = 0;       // full size, from the header
  int fHeaderHeight = 0;
  std::uint64_t fMaxPixels = kDefaultMaxPixels;
  TJpegMetadata fMetadata;
  bool fKeepMetadata = false;
  TEncoding fEncoding = ecStandard;
  std::shared_ptr<TDecodeCache> fDecodeCache;
  // The loaded stream's quantisation tables (none once the bytes are an encode of ours), and
  // those of the stream the held pixels are the full-size, unturned decode of (none for pixels
  // assigned or decoded otherwise): a smaller encode keeps a source's standard tables.
  TJpegTables fHeaderTables;
  TJpegTables fPixelsTables;
  // The loaded stream is one grey component; the held pixels are such a stream's (see Assign).
  bool fHeaderGrey = false;
  bool fPixelsGrey = false;
};

}  // namespace vellumo
