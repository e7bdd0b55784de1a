#pragma once
// WebP through libwebp: lossy, the program's quality taken as libwebp's quality as it is
// (both scales were made to read like JPEG's), method 4 (libwebp's default effort; see
// bench/bench_formats.cpp for why), ICC profile, EXIF and XMP in their RIFF chunks.

#include "uImageFormat.h"

namespace vellumo {

// A WebP picture is at most this many pixels wide and high.
inline constexpr int kWebPMaxSide = 16383;

class TWebPEncoder final : public TImageEncoder {
 public:
  explicit TWebPEncoder(const TEncoderOptions& AOptions) : fOptions(AOptions) {}
  TImageFormat Format() const override { return TImageFormat::WebP; }
  TBytes Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const override;

 private:
  TEncoderOptions fOptions;
};

TDecodedPicture DecodeWebP(const TBytes& ABytes, std::uint64_t AMaxPixels);

}  // namespace vellumo
