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
    const bool resize = !stretched && shrinkDue;
    // Unless stretched, the working image holds the source's bytes, and what this step makes of
    // them depends on nothing but these settings: engines sharing a cache (the preview's steps)
    // take the result of the last step that had them, so a change of quality only encodes.
    std::shared_ptr<const TBytes> source;
    std::string recipe;
    if (!stretched && fDecodeCache) {
      source = fJPEG.SaveShared();
      recipe = "graphics both=" + std::to_string(fShrinkByBoth) + " height=" + std::to_string(fShrinkByHeight) +
               " max=" + std::to_string(fShrinkByMaxPx) + " resample=" + std::to_string(int(fResampleMode)) +
               " rotate=" + std::to_string(int(fRotateAmount)) + " metadata=" + std::to_string(fKeepMetadata) +
               " limit=" + std::to_string(fMaxPixels) + " encoding=" + EncodingName(fEncoding);
      if (auto done = fDecodeCache->FindDerived(source, recipe)) {
        fCompressedFilesize = BytesToKB(done->size());
        fJPEG.LoadFromShared(std::move(done));
        if (resize) fJPEG.SetDecodeCache(nullptr);  // as below
        return;
      }
    }

    // Decode what the working image holds now, at full size, into a picture of our own.
    TJPEGImage decoder;
    decoder.SetMaxPixels(fMaxPixels);
    // A shrink decodes the source, which a change of the maximum size decodes again.
    if (resize) decoder.SetDecodeCache(fDecodeCache);
    decoder.LoadFromShared(fJPEG.SaveShared());  // the bytes MemoryStream holds, without a copy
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
    encoder.SetEncoding(fEncoding);
    encoder.SetMetadata(decoder.Metadata());
    encoder.SetKeepMetadata(fKeepMetadata);
    encoder.AssignShared(std::move(altered));
    decoder = TJPEGImage();  // the full-size pixels go before encoding, unless shared
    const std::shared_ptr<const TBytes> encoded = encoder.SaveShared();
    encoder = TJPEGImage();
    fCompressedFilesize = BytesToKB(encoded->size());
    if (source) fDecodeCache->PutDerived(std::move(source), std::move(recipe), encoded);
    fJPEG.LoadFromShared(encoded);
    // The cache holds one picture. After a shrink it keeps the source's: the shrunk picture
    // decodes quickly. A full-size result (turned, or unchanged) is what every later step of the
    // quality decodes, so its decode is the one kept.
    if (resize) fJPEG.SetDecodeCache(nullptr);
  }
}

bool TJPEGCompressor::AlterPixels(const TRGBImage& decoded, TRGBImage& out) const {
  return ShrinkAndTurn(decoded, GraphicsSpec(), out);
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
  thumbnail.SetEncoding(fEncoding);
  thumbnail.fKeepOriginalWhenNotSmaller = false;
  return thumbnail.Process(fSourceFilename, true);
}

}  // namespace vellumo
