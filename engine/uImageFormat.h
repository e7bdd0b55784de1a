#pragma once
// The formats a result can be written in, and the small interface every format's encoder and
// decoder sits behind. A new format is a new encoder file plus one line in MakeImageEncoder.
//
// Quality is always the program's 1..100; each encoder maps it onto its own scale
// (QualityOnFormatScale). Pixels handed in are upright 24-bit RGB; what the format can carry of
// the source's metadata (colour profile always, EXIF and XMP when asked) goes with them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uEncoder.h"
#include "uEngineTypes.h"

namespace vellumo {

// Ordinals are stored (the window's settings); kPictureOrder is the order a <picture> element
// lists them, best compression first.
enum class TImageFormat : std::uint8_t { Jpeg = 0, WebP = 1, Avif = 2 };

inline constexpr TImageFormat kPictureOrder[] = {TImageFormat::Avif, TImageFormat::WebP, TImageFormat::Jpeg};

// "jpeg", "webp", "avif": the names the command line and the manifest use.
const char* FormatName(TImageFormat AFormat);
// "JPEG", "WebP", "AVIF": the names in log lines and captions.
const char* FormatLabel(TImageFormat AFormat);
// ".webp", ".avif" (".jpg" for JPEG; a JPEG result keeps its source's own extension instead).
const char* FormatExtension(TImageFormat AFormat);
bool FormatFromName(const std::string& AName, TImageFormat& AFormat);

// A set of formats, kept in picture order without repeats.
class TFormatSet {
 public:
  TFormatSet() = default;
  static TFormatSet Jpeg() { return TFormatSet().With(TImageFormat::Jpeg); }
  // "jpeg,webp,avif" in any order, without blanks; false (and `out` untouched) for an empty list,
  // an unknown name or a repeated one.
  static bool Parse(const std::string& AList, TFormatSet& out);
  // Bit i set for ordinal i (what the window stores); 0 or unknown bits give an empty set.
  static TFormatSet FromBits(unsigned ABits);
  unsigned Bits() const { return fBits; }

  TFormatSet With(TImageFormat f) const;
  bool Has(TImageFormat f) const { return (fBits & Bit(f)) != 0; }
  bool Empty() const { return fBits == 0; }
  bool IsJpegOnly() const { return fBits == Bit(TImageFormat::Jpeg); }
  // Every format but JPEG, in picture order.
  std::vector<TImageFormat> Others() const;
  // All of them in picture order.
  std::vector<TImageFormat> InPictureOrder() const;
  // The first in picture order (what the preview shows); JPEG for an empty set.
  TImageFormat First() const;
  // "avif,webp,jpeg" in picture order.
  std::string Names() const;
  bool operator==(const TFormatSet&) const = default;

 private:
  static unsigned Bit(TImageFormat f) { return 1u << static_cast<unsigned>(f); }
  unsigned fBits = 0;
};

// The program's quality 1..100 on the format's own scale: JPEG and WebP take it as it is (libwebp's
// lossy quality was made to read like JPEG's); AVIF gets an AV1 quantiser 0..63 (lower is better),
// see uAvifEncoder.h.
int QualityOnFormatScale(TImageFormat AFormat, int AQuality);

// The quality of every picture the graphics step encodes when no quality is asked for (graphics
// only), and of every thumbnail, in every format.
constexpr int kAlteredQuality = 90;

// What the encoders carry besides the pixels.
struct TEncodeMetadata {
  TBytes icc;   // an RGB profile, or empty
  TBytes exif;  // TIFF-structured EXIF (starting "II" or "MM"), already made upright; or empty
  TBytes xmp;   // one XMP packet; or empty
};

class TImageEncoder {
 public:
  virtual ~TImageEncoder() = default;
  virtual TImageFormat Format() const = 0;
  // One encode of upright pixels at the program's quality 1..100. Throws EEncode on failure.
  virtual TBytes Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const = 0;
};

// An encoder failed or a stream in its format does not decode.
class EEncode : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EEncode"; }
};

// How the encoders of one photo may use the machine.
struct TEncoderOptions {
  int threads = 1;  // worker threads one encode may start (1: none besides the caller)
  TEncoding jpegEncoding = ecSmaller;  // which of JPEG's two encoders (uJpegEncoder.h)
};

std::unique_ptr<TImageEncoder> MakeImageEncoder(TImageFormat AFormat, const TEncoderOptions& AOptions);

// A stream decoded back through its own format's library.
struct TDecodedPicture {
  TRGBImage pixels;  // upright as the format shows it
  TBytes icc;
  TBytes exif;
  TBytes xmp;
};
// Throws EEncode for a stream that is not a whole picture of that format, and for one larger than
// AMaxPixels.
TDecodedPicture DecodeImage(TImageFormat AFormat, const TBytes& ABytes, std::uint64_t AMaxPixels);

// What a format's stream starts with; false for anything else.
bool LooksLike(TImageFormat AFormat, const TBytes& ABytes);

}  // namespace vellumo
