// The graphics step and the thumbnail of TJPEGCompressor.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "uFileUtil.h"
#include "uJPEGCompressor.h"
#include "uRaster.h"

namespace vellumo {

namespace {

// Quality of every picture the resize/rotate path encodes.
constexpr int kAlteredQuality = 90;

const char* const kThumbnailSuffix = "_thumbnail";

// Rounds to the nearest whole number, an exact half to the even neighbour.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// A shrunk side never collapses to nothing: a very long and thin picture keeps one pixel.
int ShrunkSide(int side, double factor) { return std::max(1, RoundHalfEven(side * factor)); }

TResampler ResamplerFor(TResampleMode mode) {
  switch (mode) {
    case rmFastest:
      return TResampler::Nearest;
    case rmBest:
      return TResampler::Bicubic;
    case rmNone:  // does not resample with the raster layer; a new picture starts bilinear
    case rmRecommended:
      break;
  }
  return TResampler::Bilinear;
}

bool IsExistingFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace

void TJPEGCompressor::AlterGraphics() {
  if (!fApplyGraphics) return;

  const int W = fJPEG.Width();
  const int H = fJPEG.Height();
  bool stretched = false;

  // The factor comes from one side, and that side decides whether a shrink is due; a maximum
  // at or above it never enlarges.
  int comparedSide;
  if (fShrinkByBoth) {
    comparedSide = H < W ? W : H;
  } else if (fShrinkByHeight) {
    comparedSide = H;
  } else {
    comparedSide = W;
  }
  const double f = comparedSide > 0 ? static_cast<double>(fShrinkByMaxPx) / comparedSide : 1.0;
  const bool shrinkDue = fShrinkByMaxPx > 0 && fShrinkByMaxPx < comparedSide;
  const int newWidth = shrinkDue ? ShrunkSide(W, f) : W;
  const int newHeight = shrinkDue ? ShrunkSide(H, f) : H;

  TResampler resampler = TResampler::Bilinear;
  if (fResampleMode == rmNone) {
    if (shrinkDue) {
      // The plain stretch: the working image takes the point-sampled pixels and is measured at
      // its own quality.
      fBitmap = StretchPoint(fJPEG.Pixels(), newWidth, newHeight);
      fJPEG.Assign(fBitmap);
      fCompressedFilesize = BytesToKB(EncodedSize(fJPEG));
      stretched = true;
    }
  } else {
    resampler = ResamplerFor(fResampleMode);
  }

  SaveToMemory();

  if ((!stretched && fShrinkByMaxPx > 0) || fRotateAmount != raNone) {
    // Decode what the working image holds now, at full size, into a picture of our own.
    TJPEGImage decoder;
    decoder.SetMaxPixels(fMaxPixels);
    // Unless stretched, these are the source's bytes, which the next step decodes just the same.
    if (!stretched) decoder.SetDecodeCache(fDecodeCache);
    decoder.LoadFromShared(fJPEG.SaveShared());  // the bytes MemoryStream holds, without a copy
    const bool resize = !stretched && shrinkDue;
    // A turn with nothing to resample is done by the decode itself, so the picture is never
    // held twice at full size; the pixels are the same exact moves either way.
    const bool turnOnDecode = !resize && fRotateAmount != raNone;
    if (turnOnDecode) {
      decoder.SetDecodeOrientation(ComposeOrientation(decoder.Metadata().orientation, fRotateAmount));
    }
    const TRGBImage& decoded = decoder.Pixels();

    // Without a resample the decoded pixels are the result (turned on decode, or unchanged).
    std::shared_ptr<const TRGBImage> altered;
    if (resize) {
      TRGBImage resampled = Resample(decoded, newWidth, newHeight, resampler);
      if (fRotateAmount != raNone) resampled = Rotate(resampled, fRotateAmount);
      altered = std::make_shared<TRGBImage>(std::move(resampled));
    } else {
      altered = decoder.SharedPixels();
    }

    // A new image object encodes a baseline colour JPEG at quality 90; the working image then
    // starts over from those bytes.
    TJPEGImage encoder;
    encoder.SetQuality(kAlteredQuality);
    encoder.SetMetadata(decoder.Metadata());
    encoder.SetKeepMetadata(fKeepMetadata);
    encoder.AssignShared(std::move(altered));
    decoder = TJPEGImage();  // the full-size pixels go before encoding, unless shared
    TBytes encoded = encoder.Save();
    encoder = TJPEGImage();
    fCompressedFilesize = BytesToKB(encoded.size());
    fJPEG.LoadFromBytes(std::move(encoded));
    // The cache keeps the source's picture for the next step; a decode of this altered one
    // would push it out.
    fJPEG.SetDecodeCache(nullptr);
  }
}

bool TJPEGCompressor::AlterPixels(const TRGBImage& decoded, TRGBImage& out) const {
  const int W = decoded.width;
  const int H = decoded.height;
  const int comparedSide = fShrinkByBoth ? (H < W ? W : H) : fShrinkByHeight ? H : W;
  const bool shrinkDue = fShrinkByMaxPx > 0 && fShrinkByMaxPx < comparedSide;
  if (!shrinkDue && fRotateAmount == raNone) return false;
  TRGBImage shrunk;
  if (shrinkDue) {
    const double f = static_cast<double>(fShrinkByMaxPx) / comparedSide;
    const int newWidth = ShrunkSide(W, f);
    const int newHeight = ShrunkSide(H, f);
    shrunk = fResampleMode == rmNone ? StretchPoint(decoded, newWidth, newHeight)
                                     : Resample(decoded, newWidth, newHeight, ResamplerFor(fResampleMode));
  }
  if (fRotateAmount != raNone)
    out = Rotate(shrinkDue ? shrunk : decoded, fRotateAmount);
  else
    out = std::move(shrunk);
  return true;
}

std::string ThumbnailFilenameFor(const std::string& ASource) {
  // The extension keeps its letter case.
  const std::size_t nameStart = FileNameStart(ASource);
  const std::size_t dot = ASource.rfind('.');
  const std::size_t extStart = dot != std::string::npos && dot >= nameStart ? dot : ASource.size();
  return ASource.substr(0, extStart) + kThumbnailSuffix + ASource.substr(extStart);
}

bool TJPEGCompressor::MakeThumbnail() {
  if (fCreateThumbnail && fThumbnailFilename.empty()) {
    fThumbnailFilename = ThumbnailFilenameFor(fSourceFilename);
  }
  // With an output directory, thumbnails always go there, also when the result replaced its
  // source.
  if (!fOutputDir.empty() && !fThumbnailFilename.empty()) {
    fThumbnailFilename = IncludeTrailingDelimiter(fOutputDir) +
                         fThumbnailFilename.substr(FileNameStart(fThumbnailFilename));
  }

  if (!fCreateThumbnail || fThumbnailFilename.empty() || !IsExistingFile(fSourceFilename)) {
    return false;
  }
  // A nested engine that only shrinks: longer side at most ThumbnailSizePx, bilinear, never
  // rotated, encoded at quality 90, and written even when a tiny source is smaller in KB (a copy
  // of the source would be a full-size "thumbnail"). Its log is not ours.
  TJPEGCompressor thumbnail;
  thumbnail.SetCompress(false);
  thumbnail.SetApplyGraphics(true);
  thumbnail.SetShrinkByMaxPx(fThumbnailSizePx);
  thumbnail.SetShrinkByBoth(true);
  thumbnail.SetOutputFilename(fThumbnailFilename);
  thumbnail.SetMaxPixels(fMaxPixels);
  thumbnail.SetKeepMetadata(fKeepMetadata);
  thumbnail.fKeepOriginalWhenNotSmaller = false;
  return thumbnail.Process(fSourceFilename, true);
}

}  // namespace vellumo
