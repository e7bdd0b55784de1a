#include "uFormatJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "uFileUtil.h"
#include "uJpegMetadata.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

// Log lines; the format's label ("WebP", "AVIF") comes first.
constexpr const char* kFileSize = " file size (KB): ";
constexpr const char* kSavedTo = " saved to: ";
constexpr const char* kNotSmaller = " not smaller than the original, not written: ";
constexpr const char* kThumbnailSaved = " thumbnail saved to: ";
constexpr const char* kErrorSaving = "Error saving ";
constexpr const char* kErrorMaking = "Error making ";
constexpr const char* kErrorProcessing = "Error processing ";

// The target search: as the JPEG search, full size down to quality 50, smaller scales down to 25,
// nothing above 95.
constexpr int kSearchTop = 95;
constexpr int kSearchFloorFullSize = 50;
constexpr int kSearchFloor = 25;
constexpr int kFirstGuess = 80;
constexpr int kMaxEncodesPerScale = 6;
constexpr int kSmallestScale = 3;
// How fast a file grows with quality when only one encode is known yet: ln(size) per quality
// point, about what JPEG, WebP and AVIF photos show between 50 and 95.
constexpr double kAssumedSlope = 0.04;

const char* const kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

void WriteResult(const std::string& path, const TBytes& bytes) {
  const fs::path target = PathFromUtf8(path);
  std::error_code ec;
  CreateFolders(path.substr(0, FileNameStart(path)));
  WriteFileAtomic(target, bytes);
  if (!fs::is_regular_file(target, ec)) throw EFileError("the written file is missing", "the written file is missing");
}

struct TEncoded {
  int quality = 0;
  TBytes bytes;
};

class TFormatMaker {
 public:
  TFormatMaker(const TFormatJob& job, TImageFormat format, const TJpegMetadata& metadata)
      : fJob(job), fFormat(format), fMetadata(metadata),
        fEncoder(MakeImageEncoder(format, TEncoderOptions{std::max(1, job.threads)})) {}

  TEncoded Encode(const TRGBImage& picture, int quality) {
    ++fEncodes;
    const TEncodeMetadata meta = EncodeMetadataFor(fMetadata, fJob.keepMetadata, picture.width, picture.height);
    return TEncoded{quality, fEncoder->Encode(picture, quality, meta)};
  }
  int Encodes() const { return fEncodes; }

  // The highest quality in [lo, hi] whose size meets the target, with few encodes: a guess,
  // then interpolation of ln(size) over quality between the nearest fitting and too large ones.
  // Without any that fits, the encode at `lo`, so the caller can go on to a smaller scale.
  TEncoded Search(const TRGBImage& picture, int lo, int hi, bool& fits) {
    const double target = static_cast<double>(fJob.targetKB) * 1024.0;
    auto meets = [&](const TEncoded& e) { return BytesToKB(e.bytes.size()) <= static_cast<std::uint64_t>(fJob.targetKB); };
    std::optional<TEncoded> fit, over;
    int q = std::clamp(kFirstGuess, lo, hi);
    for (int n = 0; n < kMaxEncodesPerScale; ++n) {
      TEncoded e = Encode(picture, q);
      if (meets(e)) {
        if (!fit || e.quality > fit->quality) fit = std::move(e);
      } else {
        if (!over || e.quality < over->quality) over = std::move(e);
      }
      int next;
      if (!over) {
        if (fit->quality >= hi) break;
        const double up = std::log(target / std::max<double>(1, fit->bytes.size())) / kAssumedSlope;
        next = std::clamp(fit->quality + std::max(3, static_cast<int>(up)), fit->quality + 1, hi);
      } else if (!fit) {
        if (over->quality <= lo) break;
        const double down = std::log(std::max<double>(1, over->bytes.size()) / target) / kAssumedSlope;
        next = std::clamp(over->quality - std::max(3, static_cast<int>(std::ceil(down))), lo, over->quality - 1);
      } else {
        const int a = fit->quality;
        const int b = over->quality;
        // Neighbours on the format's own scale: nothing between them to try.
        if (b - a <= 1 || QualityOnFormatScale(fFormat, a) == QualityOnFormatScale(fFormat, b) ||
            (fFormat == TImageFormat::Avif && std::abs(QualityOnFormatScale(fFormat, a) - QualityOnFormatScale(fFormat, b)) <= 1))
          break;
        const double la = std::log(std::max<double>(1, fit->bytes.size()));
        const double lb = std::log(std::max<double>(1, over->bytes.size()));
        const double t = lb > la ? (std::log(target) - la) / (lb - la) : 0.5;
        next = std::clamp(a + static_cast<int>(std::floor(t * (b - a))), a + 1, b - 1);
        // Within two points is close enough for a search that JPEG does in steps of five.
        if (b - a <= 2) break;
      }
      q = next;
    }
    fits = fit.has_value();
    return fit ? std::move(*fit) : std::move(*over);
  }

 private:
  const TFormatJob& fJob;
  TImageFormat fFormat;
  const TJpegMetadata& fMetadata;
  std::unique_ptr<TImageEncoder> fEncoder;
  int fEncodes = 0;
};

// The source decoded upright at a scale, with the graphics step applied: `full` itself at full
// size when nothing alters it, else a picture that `holder` owns.
const TRGBImage& PictureAt(const TFormatJob& job, int scale, const TRGBImage& full, TRGBImage& holder) {
  const TRGBImage* decoded = &full;
  if (scale != 0) {
    holder = job.source->Decode(scale);
    decoded = &holder;
  }
  if (job.applyGraphics) {
    TRGBImage altered;
    if (ShrinkAndTurn(*decoded, job.graphics, altered)) {
      holder = std::move(altered);
      return holder;
    }
  }
  return *decoded;
}

}  // namespace

const char* FormatOutcomeName(TFormatOutcome AOutcome) {
  switch (AOutcome) {
    case TFormatOutcome::Written: return "written";
    case TFormatOutcome::NotSmaller: return "not smaller";
    case TFormatOutcome::InMemory: return "in memory";
    case TFormatOutcome::Failed: break;
  }
  return "failed";
}

std::string FormatPathFor(const std::string& AJpegPath, TImageFormat AFormat) {
  const std::size_t nameStart = FileNameStart(AJpegPath);
  const std::size_t dot = AJpegPath.rfind('.');
  const std::size_t end = dot != std::string::npos && dot > nameStart ? dot : AJpegPath.size();
  return AJpegPath.substr(0, end) + FormatExtension(AFormat);
}

TEncodeMetadata EncodeMetadataFor(const TJpegMetadata& ASource, bool AKeep, int AWidth, int AHeight) {
  TEncodeMetadata out;
  if (IccColourSpace(ASource.icc) == "RGB ") out.icc = ASource.icc;
  if (!AKeep) return out;
  if (!ASource.exif.empty()) {
    TBytes exif = UprightExif(ASource.exif, AWidth, AHeight);
    // WebP and AVIF hold the TIFF structure itself, without JPEG's "Exif\0\0" header.
    static constexpr char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() > sizeof kHeader && std::memcmp(exif.data(), kHeader, sizeof kHeader) == 0)
      out.exif.assign(exif.begin() + sizeof kHeader, exif.end());
  }
  const std::size_t nsLength = std::strlen(kXmpNamespace) + 1;  // with its terminating zero
  for (const TBytes& x : ASource.xmp) {
    if (x.size() > nsLength && std::memcmp(x.data(), kXmpNamespace, nsLength) == 0) {
      out.xmp.assign(x.begin() + static_cast<std::ptrdiff_t>(nsLength), x.end());
      break;
    }
  }
  return out;
}

TFormatJobResult RunFormatJob(const TFormatJob& AJob) {
  TFormatJobResult result;
  result.originalKB = AJob.source ? BytesToKB(AJob.source->Bytes()->size()) : 0;
  for (TImageFormat f : AJob.formats) {
    TFormatResult r;
    r.format = f;
    r.path = FormatPathFor(AJob.jpegPath, f);
    result.formats.push_back(std::move(r));
  }
  if (AJob.formats.empty()) return result;

  // One decode of the source serves every format's full-size picture and the thumbnails.
  TRGBImage full;
  TJpegMetadata metadata;
  try {
    if (!AJob.source) throw EJPEG("no source");
    metadata = AJob.source->Metadata();
    full = AJob.source->Decode(0);
  } catch (const std::exception& e) {
    result.sourceFailed = true;
    const std::string why = ExceptionText(e);
    for (TFormatResult& r : result.formats) r.failure = why;
    result.log.push_back(kErrorProcessing + FileNameOf(AJob.sourcePath) + ": " + why);
    return result;
  }

  for (TFormatResult& r : result.formats) {
    const std::string label = FormatLabel(r.format);
    try {
      TFormatMaker maker(AJob, r.format, metadata);
      TEncoded chosen;
      TRGBImage holder;
      const TRGBImage* picture = &PictureAt(AJob, 0, full, holder);
      int scale = 0;
      if (!AJob.compress) {
        chosen = maker.Encode(*picture, kAlteredQuality);
      } else if (AJob.targetKB < 1) {
        chosen = maker.Encode(*picture, std::clamp(AJob.quality, 1, 100));
      } else if (static_cast<std::uint64_t>(AJob.targetKB) >= result.originalKB) {
        // Anything smaller than the source meets such a target.
        chosen = maker.Encode(*picture, kSearchTop);
      } else {
        bool fits = false;
        chosen = maker.Search(*picture, kSearchFloorFullSize, kSearchTop, fits);
        while (!fits && scale < kSmallestScale) {
          ++scale;
          picture = &PictureAt(AJob, scale, full, holder);
          chosen = maker.Search(*picture, kSearchFloor, kSearchTop, fits);
        }
      }
      r.sizeBytes = chosen.bytes.size();
      r.sizeKB = BytesToKB(r.sizeBytes);
      r.quality = chosen.quality;
      r.scale = scale;
      r.width = picture->width;
      r.height = picture->height;
      r.encodes = maker.Encodes();
      holder = TRGBImage();

      if (!AJob.saveToDisk) {
        r.bytes = std::move(chosen.bytes);
        r.outcome = TFormatOutcome::InMemory;
        continue;
      }
      if (r.sizeKB >= result.originalKB) {
        r.outcome = TFormatOutcome::NotSmaller;
        result.log.push_back(label + kNotSmaller + r.path);
        continue;
      }
      // Never over the source, whatever its name.
      if (r.path == AJob.sourcePath || SameExistingFile(r.path, AJob.sourcePath)) {
        r.failure = "the result would replace the source";
        result.log.push_back(kErrorSaving + label + " to " + r.path + ": " + r.failure);
        continue;
      }
      try {
        WriteResult(r.path, chosen.bytes);
      } catch (const EFileError& e) {
        r.failure = e.Reason().empty() ? std::string(e.what()) : e.Reason();
        result.log.push_back(kErrorSaving + label + " to " + r.path + ": " + r.failure);
        continue;
      }
      r.outcome = TFormatOutcome::Written;
      result.log.push_back(label + kFileSize + std::to_string(r.sizeKB));
      result.log.push_back(label + kSavedTo + r.path);

      if (!AJob.jpegThumbnailPath.empty()) {
        const std::string thumbPath = FormatPathFor(AJob.jpegThumbnailPath, r.format);
        // As the JPEG thumbnail: the upright source shrunk to its longer side, bilinear, never
        // turned, at the graphics step's quality; written whatever its size.
        TShrinkTurn step;
        step.maxPx = AJob.thumbnailSizePx;
        step.byBoth = true;
        step.mode = rmRecommended;
        TRGBImage thumb;
        const TRGBImage& shown = ShrinkAndTurn(full, step, thumb) ? thumb : full;
        try {
          const TEncoded t = maker.Encode(shown, kAlteredQuality);
          if (thumbPath == AJob.sourcePath || SameExistingFile(thumbPath, AJob.sourcePath))
            throw EFileError("the thumbnail would replace the source", "the thumbnail would replace the source");
          WriteResult(thumbPath, t.bytes);
          r.thumbnail = thumbPath;
          result.log.push_back(label + kThumbnailSaved + thumbPath);
        } catch (const EFileError& e) {
          result.log.push_back(kErrorSaving + label + " to " + thumbPath + ": " +
                               (e.Reason().empty() ? std::string(e.what()) : e.Reason()));
        } catch (const std::exception& e) {
          result.log.push_back(kErrorSaving + label + " to " + thumbPath + ": " + ExceptionText(e));
        }
      }
    } catch (const std::exception& e) {
      r.outcome = TFormatOutcome::Failed;
      r.failure = ExceptionText(e);
      result.log.push_back(kErrorMaking + label + " of " + FileNameOf(AJob.sourcePath) + ": " + r.failure);
    }
  }
  return result;
}

}  // namespace vellumo
