#pragma once
// JPEG behind the source interface (uImageSource.h), and the libjpeg decode work that the JPEG
// image object (uJPEGImage.h) shares with it: the header with its metadata, and the pixels.

#include <cstdint>
#include <memory>

#include "uEngineTypes.h"
#include "uImageSource.h"
#include "uJpegMetadata.h"

namespace vellumo {

// A stream's quantisation steps in libjpeg's (natural) order: [0] the luma's, [1] the one table
// both chroma components use. A re-encode of its own pixels unaltered compares them with the
// tables it would write. present[n] is false where the stream has no such table (a grey
// picture's chroma, chroma components with tables of their own, colour spaces other than
// YCbCr and grey).
struct TJpegTables {
  bool present[2] = {false, false};
  std::uint16_t steps[2][64] = {};
};

// What a JPEG's header says, read before anything large is allocated.
struct TJpegHeader {
  int width = 0;  // as stored, at full scale
  int height = 0;
  bool progressive = false;
  bool grey = false;       // one greyscale component: every decode has R = G = B
  TJpegMetadata metadata;  // orientation from the EXIF, when there is one
  TJpegTables tables;      // defined before the first scan
};

// The header of data, refusing what we will not decode (a picture of more than maxPixels
// included). Throws EJPEG.
TJpegHeader ReadJpegHeader(const TBytes& data, std::uint64_t maxPixels);

// data's pixels at 1/2^scale as RGB, turned by orientation (1..8), a CMYK picture converted
// through icc when that describes CMYK. Throws EJPEG for damage.
TRGBImage DecodeJpeg(const TBytes& data, int scale, std::uint64_t maxPixels, const TBytes& icc, int orientation);

// Whether a stream that decodes in full lacks only its final end marker: every scan is complete
// and the data just stops. Such a file is a good picture, but other readers warn about it, so a
// copy of it gets the marker. False for a stream that ends in one, and for one that does not
// decode (its damage is judged elsewhere).
bool JpegLacksEndMarker(const TBytes& data, std::uint64_t maxPixels);

class TJpegSource final : public TImageSource {
 public:
  // Reads the header (ReadJpegHeader); throws EJPEG.
  TJpegSource(std::shared_ptr<const TBytes> ABytes, std::uint64_t AMaxPixels);

  int Width() const override;
  int Height() const override;
  bool Progressive() const override { return fHeader.progressive; }
  const TJpegMetadata& Metadata() const override { return fHeader.metadata; }
  TRGBImage Decode(int AScale) const override;
  void Check() const override;
  void LoadPicture(TJPEGImage& APicture, int AScale) const override;
  TBytes CopyEnding() const override;

 private:
  TJpegHeader fHeader;
};

}  // namespace vellumo
