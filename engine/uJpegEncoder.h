#pragma once
// JPEG behind the encoder interface, in its two encodings: standard (exactly what plain libjpeg
// writes) and smaller (our own quantiser, uEncoder.h). The libjpeg work itself is the image
// object's (uJPEGImage.h); an encoder decides how a picture is encoded.
//
// Besides the one-shot Encode every format has, the JPEG path asks for what only JPEG can do:
// re-encoding a picture object in place, from its retained pixels (so the qualities a search
// tries never accumulate losses) or band by band from its bytes, in the layout of its source
// (progressive stays progressive) and with the source's metadata.

#include <memory>

#include "uEncoder.h"
#include "uImageFormat.h"
#include "uJPEGImage.h"

namespace vellumo {

class TJpegEncoder : public TImageEncoder {
 public:
  TImageFormat Format() const override { return TImageFormat::Jpeg; }
  virtual TEncoding Encoding() const = 0;

  // Upright pixels at quality 1..100 into a baseline stream carrying the RGB profile.
  TBytes Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const override;

  // APicture encoded again at AQuality (1..100), replacing its bytes and keeping its pixels.
  // AStreamed lets a picture that holds only its bytes go band by band (CompressStreamed) when
  // that applies; the result says whether it did.
  bool Recode(TJPEGImage& APicture, int AQuality, bool AStreamed) const;

  // Shared upright pixels with their source's metadata (made upright, kept in full with AKeep)
  // into a new baseline stream at AQuality, without copying the pixels. AGrey: the pixels are a
  // grey stream's (TJPEGImage::Assign).
  std::shared_ptr<const TBytes> EncodeShared(std::shared_ptr<const TRGBImage> APixels, int AQuality,
                                             TJpegMetadata AMetadata, bool AKeep, bool AGrey = false) const;
};

class TJpegStandardEncoder final : public TJpegEncoder {
 public:
  TEncoding Encoding() const override { return ecStandard; }
};

class TJpegSmallerEncoder final : public TJpegEncoder {
 public:
  TEncoding Encoding() const override { return ecSmaller; }
};

std::unique_ptr<TJpegEncoder> MakeJpegEncoder(TEncoding AEncoding);

}  // namespace vellumo
