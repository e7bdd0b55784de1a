/*
 * Sets up a TJPEGImage with encoding, quality and metadata and leaves the compression to it; the
 * two encoder classes differ only in what Encoding() hands that object.
 */
#include "uJpegEncoder.h"

#include <algorithm>
#include <utility>

namespace vellumo {

TBytes TJpegEncoder::Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const {
  TJPEGImage jpeg;
  jpeg.SetEncoding(Encoding());
  // Out-of-range qualities are pulled in here, 0 to 1 and 150 to 100; Recode and EncodeShared pass
  // theirs on unchanged.
  jpeg.SetQuality(std::clamp(AQuality, 1, 100));
  TJpegMetadata metadata;
  metadata.icc = AMetadata.icc;
  jpeg.SetMetadata(std::move(metadata));
  jpeg.Assign(APixels);
  return jpeg.Save();
}

bool TJpegEncoder::Recode(TJPEGImage& APicture, int AQuality, bool AStreamed) const {
  APicture.SetEncoding(Encoding());
  APicture.SetQuality(AQuality);
  // A false result is no failure: streaming was not asked for or did not apply, and Compress does
  // the work instead.
  if (AStreamed && APicture.CompressStreamed()) return true;
  APicture.Compress();
  return false;
}

std::shared_ptr<const TBytes> TJpegEncoder::EncodeShared(std::shared_ptr<const TRGBImage> APixels, int AQuality,
                                                         TJpegMetadata AMetadata, bool AKeep, bool AGrey) const {
  // A new image object has no source of its own: the stream is baseline.
  TJPEGImage encoder;
  encoder.SetQuality(AQuality);
  encoder.SetEncoding(Encoding());
  encoder.SetMetadata(std::move(AMetadata));
  encoder.SetKeepMetadata(AKeep);
  encoder.AssignShared(std::move(APixels), AGrey);
  return encoder.SaveShared();
}

std::unique_ptr<TJpegEncoder> MakeJpegEncoder(TEncoding AEncoding) {
  // Any value but ecStandard gets the smaller encoder.
  if (AEncoding == ecStandard) return std::make_unique<TJpegStandardEncoder>();
  return std::make_unique<TJpegSmallerEncoder>();
}

}  // namespace vellumo
