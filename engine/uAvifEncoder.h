#pragma once
// AVIF through libavif. The program's quality Q maps onto the AV1 quantiser
// round((100 - Q) * 63 / 100) (0 best, 63 worst), the mapping later libavif releases use for
// their own 0..100 quality, so quality 100 is the finest quantiser and 50 the middle one.
// The AV1 encoder, its speed and the chroma layout are settings of their own so the bench can
// compare them (bench/bench_formats.cpp). Measured on a 4 MP photo at the look (butteraugli)
// of sharp's default AVIF, 15 threads: libaom speed 5 at 4:2:0 took 1.4 s for 1.08x sharp's
// bytes; speed 6 0.5 s for 1.24x, speed 7 0.35 s for 1.55x, speed 4 (4:4:4) 3.4 s for 1.05x.
// SVT-AV1 1.4 took longer than libaom at speed 5 for several times the bytes, and rav1e 0.5
// 2 s at speed 8 for more bytes than libaom at 7. Hence libaom at 5; 4:4:4 cost 1.3x the time
// for the same bytes.

#include <string>

#include "uImageFormat.h"

namespace vellumo {

// The quantiser the program's quality 1..100 gives.
int AvifQuantizer(int AQuality);

struct TAvifTuning {
  std::string codec = "aom";  // "aom", "svt" or "rav1e", as libavif was built
  int speed = 5;              // libavif's 0 (slowest) .. 10
  bool subsample = true;      // 4:2:0 chroma; false keeps 4:4:4
  bool tuneSsim = false;      // libaom's tune=ssim instead of its default PSNR tuning
};

class TAvifEncoder final : public TImageEncoder {
 public:
  explicit TAvifEncoder(const TEncoderOptions& AOptions, TAvifTuning ATuning = {})
      : fOptions(AOptions), fTuning(std::move(ATuning)) {}
  TImageFormat Format() const override { return TImageFormat::Avif; }
  TBytes Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const override;
  // The same at a quantiser 0..63 of our own choosing (the target-size search steps through them).
  TBytes EncodeAtQuantizer(const TRGBImage& APixels, int AQuantizer, const TEncodeMetadata& AMetadata) const;

 private:
  TEncoderOptions fOptions;
  TAvifTuning fTuning;
};

TDecodedPicture DecodeAvif(const TBytes& ABytes, std::uint64_t AMaxPixels);

// The AV1 encoders this libavif can use, by name ("aom svt rav1e"), for the bench and --version.
std::string AvifEncoderNames();

}  // namespace vellumo
