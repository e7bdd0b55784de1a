/*
 * Converts RGB pixels to AVIF bytes and back through libavif. An encode turns the quality into a
 * quantiser, builds a YUV image carrying the metadata, sets up an encoder from the tuning and
 * copies the stream out of libavif's buffer. A decode checks the header and the size limits before
 * it allocates pixels. Each call creates its own libavif objects, so calls share no changing state
 * here. A failure of a checked step is thrown as EEncode, and the owners below release what was
 * created by then.
 */
#include "uAvifEncoder.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <avif/avif.h>

namespace vellumo {

namespace {

struct ImageDeleter {
  void operator()(avifImage* i) const { avifImageDestroy(i); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
struct DecoderDeleter {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
// Owns the buffer libavif allocates for the stream, which must go back through avifRWDataFree. It
// starts empty, so freeing is harmless when an encode fails before writing.
struct RWDataGuard {
  avifRWData data = AVIF_DATA_EMPTY;
  ~RWDataGuard() { avifRWDataFree(&data); }
};

void Check(avifResult r, const char* what) {
  if (r != AVIF_RESULT_OK) throw EEncode(std::string("AVIF: ") + what + ": " + avifResultToString(r));
}

TBytes Copy(const avifRWData& d) { return d.data && d.size ? TBytes(d.data, d.data + d.size) : TBytes{}; }

}  // namespace

// The option text repeats the literals that EncodeAtQuantizer sets, so the two must change
// together. If just one tile setting is negative, it is printed as -1, which leaves that side to
// the picture's size.
std::string TAvifTuning::Describe() const {
  std::string text = codec + ",speed " + std::to_string(speed) + (subsample ? ",4:2:0" : ",4:4:4");
  if (aomStillTuning && codec == "aom") text += ",sb-size=64,enable-rect-partitions=0,enable-qm=1,enable-intrabc=0";
  if (tileRowsLog2 < 0 && tileColsLog2 < 0) text += ",2x2 tiles from 1024x1024";
  else text += ",tiles log2 " + std::to_string(tileRowsLog2) + "x" + std::to_string(tileColsLog2);
  for (const auto& [key, value] : codecOptions) text += "," + key + "=" + value;
  return text;
}

int AvifQuantizer(int AQuality) {
  const int q = std::clamp(AQuality, 1, 100);
  // Adding 50 before the division rounds to the nearest whole number: quality 100 gives 0, 50
  // gives 3200 / 100 = 32, and 1 gives 6287 / 100 = 62, so 63 is reached only through
  // EncodeAtQuantizer.
  return ((100 - q) * 63 + 50) / 100;
}

TBytes TAvifEncoder::Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const {
  return EncodeAtQuantizer(APixels, AvifQuantizer(AQuality), AMetadata);
}

TBytes TAvifEncoder::EncodeAtQuantizer(const TRGBImage& APixels, int AQuantizer, const TEncodeMetadata& AMetadata) const {
  if (APixels.Empty()) throw EEncode("AVIF: no picture to encode");
  const avifCodecChoice codec = avifCodecChoiceFromName(fTuning.codec.c_str());
  // An unknown name comes back as AUTO, which would let libavif pick a codec itself; refusing it
  // keeps the settings text true to the encoder used.
  if (codec == AVIF_CODEC_CHOICE_AUTO || !avifCodecName(codec, AVIF_CODEC_FLAG_CAN_ENCODE))
    throw EEncode("AVIF: this libavif has no " + fTuning.codec + " encoder");

  std::unique_ptr<avifImage, ImageDeleter> image(
      avifImageCreate(static_cast<uint32_t>(APixels.width), static_cast<uint32_t>(APixels.height), 8,
                      fTuning.subsample ? AVIF_PIXEL_FORMAT_YUV420 : AVIF_PIXEL_FORMAT_YUV444));
  if (!image) throw EEncode("AVIF: out of memory");
  // Full-range BT.601 YCbCr, as JPEG stores it. Without a profile the pixels are sRGB and say so;
  // with one, the profile alone describes them.
  image->yuvRange = AVIF_RANGE_FULL;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  if (AMetadata.icc.empty()) {
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  } else {
    avifImageSetProfileICC(image.get(), AMetadata.icc.data(), AMetadata.icc.size());
  }
  if (!AMetadata.exif.empty()) avifImageSetMetadataExif(image.get(), AMetadata.exif.data(), AMetadata.exif.size());
  if (!AMetadata.xmp.empty()) avifImageSetMetadataXMP(image.get(), AMetadata.xmp.data(), AMetadata.xmp.size());
  // The pixels are upright already; an orientation read from the EXIF must not turn them again.
  image->transformFlags &= ~static_cast<avifTransformFlags>(AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR);

  avifRGBImage rgb;
  // The defaults take width and height from the image, so this comes before the overrides. Rows
  // are packed at three bytes a pixel: 1000 pixels make 3000 bytes.
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = const_cast<uint8_t*>(APixels.pixels.data());  // only read
  rgb.rowBytes = static_cast<uint32_t>(APixels.width) * 3;
  // Fills the planes that avifEncoderWrite reads, using the range and matrix set above, which
  // therefore have to come first.
  Check(avifImageRGBToYUV(image.get(), &rgb), "colour conversion");

  std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) throw EEncode("AVIF: out of memory");
  encoder->codecChoice = codec;
  encoder->maxThreads = std::max(2, fOptions.threads);
  encoder->speed = fTuning.speed;
  const int q = std::clamp(AQuantizer, AVIF_QUANTIZER_BEST_QUALITY, AVIF_QUANTIZER_WORST_QUALITY);
  // Equal bounds leave the encoder no room to vary the quantiser.
  encoder->minQuantizer = q;
  encoder->maxQuantizer = q;
  // Each side is judged alone: 1600x900 gets two columns and one row. An explicit 7 is cut to 6,
  // that is 64 tiles.
  auto tiles = [](int ALog2, int ASide) { return ALog2 < 0 ? (ASide >= 1024 ? 1 : 0) : std::min(ALog2, 6); };
  encoder->tileRowsLog2 = tiles(fTuning.tileRowsLog2, APixels.height);
  encoder->tileColsLog2 = tiles(fTuning.tileColsLog2, APixels.width);
  if (fTuning.aomStillTuning && codec == AVIF_CODEC_CHOICE_AOM) {
    avifEncoderSetCodecSpecificOption(encoder.get(), "sb-size", "64");
    avifEncoderSetCodecSpecificOption(encoder.get(), "enable-rect-partitions", "0");
    avifEncoderSetCodecSpecificOption(encoder.get(), "enable-qm", "1");
    avifEncoderSetCodecSpecificOption(encoder.get(), "enable-intrabc", "0");
  }
  // Applied last, so a key also set above takes the value given here.
  for (const auto& [key, value] : fTuning.codecOptions)
    avifEncoderSetCodecSpecificOption(encoder.get(), key.c_str(), value.c_str());
  RWDataGuard out;
  Check(avifEncoderWrite(encoder.get(), image.get(), &out.data), "encoding failed");
  return Copy(out.data);
}

TDecodedPicture DecodeAvif(const TBytes& ABytes, std::uint64_t AMaxPixels) {
  const avifROData data{ABytes.data(), ABytes.size()};
  if (ABytes.empty() || !avifPeekCompatibleFileType(&data)) throw EEncode("AVIF: not an AVIF picture");
  std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
  if (!decoder) throw EEncode("AVIF: out of memory");
  // The minimum is taken in 64 bits before narrowing; a limit of 2^32 would otherwise wrap to 0.
  decoder->imageSizeLimit =
      static_cast<uint32_t>(std::min<std::uint64_t>(AMaxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  decoder->imageCountLimit = 1;
  std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreateEmpty());
  if (!image) throw EEncode("AVIF: out of memory");
  Check(avifDecoderReadMemory(decoder.get(), image.get(), ABytes.data(), ABytes.size()), "cannot decode");
  // Widened before multiplying, since 70000 x 70000 does not fit in 32 bits. The check that
  // follows bounds the buffer allocated below.
  const auto pixels = static_cast<std::uint64_t>(image->width) * image->height;
  if (pixels == 0 || pixels > AMaxPixels) throw EEncode("AVIF: the picture is too large");

  TDecodedPicture out;
  out.pixels.width = static_cast<int>(image->width);
  out.pixels.height = static_cast<int>(image->height);
  out.pixels.pixels.resize(pixels * 3);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = out.pixels.pixels.data();
  rgb.rowBytes = image->width * 3;
  Check(avifImageYUVToRGB(image.get(), &rgb), "colour conversion");
  // The metadata belongs to the image, which is destroyed on return, so it is copied out.
  out.icc.assign(image->icc.data, image->icc.data + image->icc.size);
  out.exif.assign(image->exif.data, image->exif.data + image->exif.size);
  out.xmp.assign(image->xmp.data, image->xmp.data + image->xmp.size);
  return out;
}

std::string AvifEncoderNames() {
  std::string names;
  for (const char* n : {"aom", "svt", "rav1e"}) {
    const avifCodecChoice c = avifCodecChoiceFromName(n);
    // The space goes before each name but the first; with no usable encoder the result is empty.
    if (c != AVIF_CODEC_CHOICE_AUTO && avifCodecName(c, AVIF_CODEC_FLAG_CAN_ENCODE)) names += names.empty() ? n : std::string(" ") + n;
  }
  return names;
}

}  // namespace vellumo
