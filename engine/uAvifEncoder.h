#pragma once
// AVIF through libavif. The program's quality Q maps onto the AV1 quantiser
// round((100 - Q) * 63 / 100) (0 best, 63 worst), the mapping later libavif releases use for
// their own 0..100 quality, so quality 100 is the finest quantiser and 50 the middle one.
// The AV1 encoder, its speed and the chroma layout are settings of their own so the bench can
// compare them (bench/bench_formats.cpp). Measured against sharp's default AVIF at equal
// butteraugli: libaom speed 5 at 4:2:0 gave the fewest bytes for its time; speed 4 took over
// twice as long for about 2% fewer bytes, speed 6 (libaom's defaults otherwise) some 12% more
// bytes. SVT-AV1 1.4 took longer than libaom for several times the bytes, rav1e 0.5 more bytes
// than libaom at speed 7; 4:4:4 cost time and bytes at equal butteraugli.
//
// On top of speed 5, libaom settings of our own (`aomStillTuning`): 64x64 superblocks and square
// partitions only, which halve and halve again the time (libaom's own 128x128 superblocks leave
// its row threads idle), and quantisation matrices, which win back most of the bytes square
// partitions cost. Together: about 0.4x sharp's time at about 2% more bytes than plain speed 5.
// Tiles from the picture's size alone (two columns from 1024 pixels wide, two rows from 1024
// high), never from the threads, so that the bytes stay the same: on 15 idle cores 2x2 tiles took
// 0.6x the time of one tile for about 1.5% more bytes.
// And no intra block copy: libaom turns it on for a smooth photo it takes for screen content,
// and then took 8x the time for 0.6% fewer bytes.
//
// Bytes do not depend on the thread count as long as there are two threads or more: libaom
// with one thread takes another path and writes slightly different bytes. So an encode always
// gets two threads at least, and a photo gives the same file whatever the run around it.

#include <string>
#include <utility>
#include <vector>

#include "uImageFormat.h"

namespace vellumo {

// The quantiser the program's quality 1..100 gives.
int AvifQuantizer(int AQuality);

struct TAvifTuning {
  std::string codec = "aom";  // "aom", "svt" or "rav1e", as libavif was built
  int speed = 5;              // libavif's 0 (slowest) .. 10
  bool subsample = true;      // 4:2:0 chroma; false keeps 4:4:4
  bool aomStillTuning = true; // libaom: 64x64 superblocks, square partitions, quantisation matrices, no intra block copy
  int tileRowsLog2 = -1;      // 2^n tile rows (each tile costs bytes); -1: from the picture's size
  int tileColsLog2 = -1;
  // More key=value settings for the AV1 encoder, after the above (the bench tries them).
  std::vector<std::pair<std::string, std::string>> codecOptions;

  // All of the above in one line, for the journal's settings key and the bench's header.
  std::string Describe() const;
};

class TAvifEncoder final : public TImageEncoder {
 public:
  explicit TAvifEncoder(const TEncoderOptions& AOptions, TAvifTuning ATuning = {})
      : fOptions(AOptions), fTuning(std::move(ATuning)) {}
  TImageFormat Format() const override { return TImageFormat::Avif; }
  TBytes Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const override;
  // The same at a quantiser 0..63 of our own choosing (the target-size search steps through them).
  // fOptions.threads below 2 still encodes with 2 threads (see the top of this file).
  TBytes EncodeAtQuantizer(const TRGBImage& APixels, int AQuantizer, const TEncodeMetadata& AMetadata) const;

 private:
  TEncoderOptions fOptions;
  TAvifTuning fTuning;
};

TDecodedPicture DecodeAvif(const TBytes& ABytes, std::uint64_t AMaxPixels);

// The AV1 encoders this libavif can use, by name ("aom svt rav1e"), for the bench and --version.
std::string AvifEncoderNames();

}  // namespace vellumo
