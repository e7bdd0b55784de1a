#include "uJpegJob.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "uFileUtil.h"
#include "uJpegEncoder.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

using Clock = std::chrono::steady_clock;

// Log lines.
constexpr const char* kCompressedSize = "Compressed file size (KB): ";
constexpr const char* kSavedTo = "JPEG saved to: ";
constexpr const char* kSavedUncompressed = "JPEG saved to (uncompressed): ";
constexpr const char* kThumbnailSaved = "JPEG thumbnail saved to: ";
constexpr const char* kErrorSaving = "Error saving JPEG to ";

// The lowest quality the descent may try outside and inside a target-size search.
constexpr int kMinQualityAnySearch = 1;
constexpr int kMinQualityTargetSearch = 25;
// A target search keeps the full size only down to this quality.
constexpr int kMinQualityFullSize = 50;
constexpr int kTargetSearchStartQuality = 95;
constexpr int kFallbackQuality = 90;
constexpr int kQualityStep = 5;

const char* const kThumbnailSuffix = "_thumbnail";

std::string FileNameOf(const std::string& path) { return PathToUtf8(PathFromUtf8(path).filename()); }

// The folder part of a path including its trailing delimiter; empty when there is none.
std::string DirectoryOf(const std::string& path) { return path.substr(0, FileNameStart(path)); }

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

// One run of a job. The steps keep the names they have always had; what they change is the
// run's own working state and its result, never the job.
class TJpegRun {
 public:
  explicit TJpegRun(const TImageJob& AJob) : fJob(AJob), fEncoder(MakeJpegEncoder(AJob.encoding)) {}
  TJpegResult Run();

 private:
  void LoadSource();
  void CompressAtQuality(int Q);
  void StepQuality(int Q);
  void CompressToTarget();
  void ReduceScale();
  std::uint64_t EncodedSize(TJPEGImage& image) { return image.EncodedSize(); }  // bytes
  bool SaveCompressed(std::string& writtenPath);
  std::string SaveUncompressed();
  bool SaveToMemory();
  // Decodes the source once when no step decoded it, so a damaged file fails.
  void CheckSource();
  // Graphics step and thumbnail.
  void AlterGraphics();
  bool MakeThumbnail();

  const TImageJob& fJob;
  const std::unique_ptr<TJpegEncoder> fEncoder;
  TJpegResult fResult;
  // The working picture; after the run, the result.
  TJPEGImage& fJPEG = fResult.picture;
  std::vector<std::string>& fMessages = fResult.log;
  int fMinQuality = kMinQualityAnySearch;
  bool fStreamFixedQuality = false;  // the fixed-quality encode may go band by band (CompressStreamed)
};

TJpegResult TJpegRun::Run() {
  fResult.sourceChecked = fJob.sourceChecked;
  fResult.outputDir = fJob.outputDir;
  fResult.outputFilename = fJob.outputFilename;
  fResult.thumbnailFilename = fJob.thumbnailFilename;
  fResult.outcome = TProcessOutcome::Failed;
  try {
    LoadSource();
    AlterGraphics();

    if (fJob.compress) {
      if (fJob.targetKB < 1) {
        fStreamFixedQuality = JpegStreams(fJob.saveToDisk, fJob.compress, fJob.applyGraphics, fJob.targetKB,
                                          fJPEG.Metadata().orientation);
        StepQuality(fJob.quality);
        fStreamFixedQuality = false;
      }
      else if (static_cast<std::uint64_t>(fJob.targetKB) < fResult.originalKB)
        CompressToTarget();
      else
        fJPEG.SetQuality(100);
    }

    // When no step decoded the picture, the result is the source's own bytes. Decode them once
    // anyway: a damaged source must fail here rather than be passed on as a good result.
    if (!fJPEG.HasPixels()) CheckSource();

    fResult.width = fJPEG.Width();
    fResult.height = fJPEG.Height();
    fResult.compressedKB = BytesToKB(EncodedSize(fJPEG));
    fResult.endTime = Clock::now();
    fResult.failedBeforeSaving = false;

    if (!fJob.saveToDisk) {
      fResult.outcome = SaveToMemory() ? TProcessOutcome::Compressed : TProcessOutcome::Failed;
      fResult.ok = true;
      return std::move(fResult);
    }

    bool result = false;
    if (fResult.compressedKB < fResult.originalKB || !fJob.keepOriginalWhenNotSmaller) {
      std::string written;
      result = SaveCompressed(written);
      const std::vector<std::string> first =
          ProcessedLines(fJob.sourcePath, fJob.startTime, fResult.endTime, fResult.originalKB);
      fMessages.insert(fMessages.end(), first.begin(), first.end());
      fMessages.push_back(kCompressedSize + std::to_string(fResult.compressedKB));
      // A failed save has said so and why; it is never reported as saved.
      if (result) fMessages.push_back(kSavedTo + written);
      fResult.outcome = result ? TProcessOutcome::Compressed : TProcessOutcome::Failed;
    } else {
      const std::string destination = SaveUncompressed();
      fMessages.push_back(kSavedUncompressed + destination);
      fResult.outcome = destination.empty() ? TProcessOutcome::Failed : TProcessOutcome::KeptOriginal;
    }

    // A result that was not written gets no thumbnail either.
    if (fResult.outcome != TProcessOutcome::Failed && MakeThumbnail())
      fMessages.push_back(kThumbnailSaved + fResult.thumbnailFilename);
    fResult.ok = result;
    return std::move(fResult);
  } catch (const std::exception& e) {
    fMessages.push_back(SourceFailureLine(fJob.sourcePath, ExceptionText(e)));
  } catch (...) {
    fMessages.push_back(SourceFailureLine(fJob.sourcePath, "Exception unknown failure"));
  }
  fResult.outcome = TProcessOutcome::Failed;
  fResult.ok = false;
  return std::move(fResult);
}

void TJpegRun::LoadSource() {
  if (!fJob.source) throw EJPEG("no source");
  fJPEG.SetQuality(fJob.unencodedQuality);
  fJob.source->LoadPicture(fJPEG, 0);
  fResult.originalKB = BytesToKB(fJob.source->Bytes()->size());
  fJPEG.SetKeepMetadata(fJob.keepMetadata);
  fJPEG.SetEncoding(fJob.encoding);
  fJPEG.SetDecodeCache(fJob.decodeCache);
}

void TJpegRun::CheckSource() {
  if (fResult.sourceChecked) return;
  fJob.source->Check();
  fResult.sourceChecked = true;
}

void TJpegRun::CompressAtQuality(int Q) {
  if (Q < 1 || Q >= 100) return;
  try {
    // A streamed pass decodes every byte of the source under the usual rules.
    if (fEncoder->Recode(fJPEG, Q, fStreamFixedQuality)) fResult.sourceChecked = true;
  } catch (...) {
    // Measure what the picture holds now, then let the failure travel on.
    if (fJPEG.HasEncoded()) fResult.compressedKB = BytesToKB(fJPEG.Save().size());
    throw;
  }
  fResult.compressedKB = BytesToKB(EncodedSize(fJPEG));
}

void TJpegRun::StepQuality(int Q) {
  // The descent 95, 90, 85, ... written as a loop.
  for (;; Q -= kQualityStep) {
    if (Q < fMinQuality || Q >= 100) return;
    CompressAtQuality(Q);
    if (fJob.targetKB <= 0) return;  // fixed quality: one encoding
    if (fResult.compressedKB != 0 && fResult.compressedKB <= static_cast<std::uint64_t>(fJob.targetKB)) return;
  }
}

void TJpegRun::CompressToTarget() {
  const auto target = static_cast<std::uint64_t>(fJob.targetKB);
  if (fResult.compressedKB != 0 && fResult.compressedKB <= target) return;

  // Full size first: a picture is halved only when no quality of at least 50 brings it within
  // the target at full size. (Starting big sources at half size threw away resolution that
  // quality 80-85 would have kept.)
  fJPEG.SetScale(0);

  struct MinQualityScope {
    int& value;
    explicit MinQualityScope(int& v) : value(v) { value = kMinQualityFullSize; }
    ~MinQualityScope() { value = kMinQualityAnySearch; }
  } scope(fMinQuality);

  StepQuality(kTargetSearchStartQuality);
  fMinQuality = kMinQualityTargetSearch;
  if (fResult.compressedKB > target) ReduceScale();
}

void TJpegRun::ReduceScale() {
  const auto target = static_cast<std::uint64_t>(fJob.targetKB);
  int k = fJPEG.Scale();
  while (fResult.compressedKB > target && k <= 2) {
    // Always from the source's bytes, decoded at the smaller scale; the graphics step is done
    // again on that decode, so a batch never mixes turned and unturned results.
    fJob.source->LoadPicture(fJPEG, ++k);
    if (fJob.applyGraphics) {
      TRGBImage altered;
      // A resample and a turn keep R = G = B.
      if (ShrinkAndTurn(fJPEG.Pixels(), fJob.graphics, altered)) fJPEG.Assign(std::move(altered), fJPEG.PixelsGrey());
    }
    fJPEG.SetQuality(kFallbackQuality);
    StepQuality(kTargetSearchStartQuality);
  }
}

bool TJpegRun::SaveCompressed(std::string& writtenPath) {
  std::string path;
  try {
    if (fJob.replaceOriginal) {
      path = fJob.sourcePath;
      writtenPath = path;
      fJPEG.SaveToFile(PathFromUtf8(path));
    } else {
      std::string& output = fResult.outputFilename;
      if (output.empty()) {
        output = fResult.outputDir + FileNameOf(fJob.sourcePath);
      } else {
        // A given output file decides the folder, its thumbnail's included.
        const std::string folder = DirectoryOf(output);
        if (!folder.empty()) fResult.outputDir = IncludeTrailingDelimiter(folder);
      }
      path = output;
      writtenPath = path;
      CreateFolders(fResult.outputDir);
      fJPEG.SaveToFile(PathFromUtf8(path));
    }
    if (FileExists(path)) return true;
    fMessages.push_back(kErrorSaving + path + ": the written file is missing");
  } catch (const EFileError& e) {
    fMessages.push_back(kErrorSaving + path + ": " + (e.Reason().empty() ? std::string(e.what()) : e.Reason()));
  } catch (const std::exception& e) {
    fMessages.push_back(kErrorSaving + path + ": " + ExceptionText(e));
  } catch (...) {
    fMessages.push_back(kErrorSaving + path + ": unknown failure");
  }
  return false;
}

std::string TJpegRun::SaveUncompressed() {
  if (fJob.replaceOriginal) return fJob.sourcePath;

  const std::string& source = fJob.sourcePath;
  std::string destination =
      !fResult.outputFilename.empty() ? fResult.outputFilename : fResult.outputDir + FileNameOf(source);
  if (destination != source && !SameExistingFile(destination, source)) {
    // A byte-for-byte copy of the source as it was read, even when the graphics step altered the
    // picture: a result that is not smaller is never written.
    fJob.source->LoadPicture(fJPEG, fJPEG.Scale());
    CreateFolders(DirectoryOf(destination));
    const TBytes& bytes = *fJob.source->Bytes();
    TAtomicFile copy(PathFromUtf8(destination));
    copy.Write(bytes.data(), bytes.size());
    // A source whose scans are complete but whose end marker is missing is kept; its copy gets
    // the marker, so that other programs read it without a warning.
    const TBytes ending = fJob.source->CopyEnding();
    if (!ending.empty()) copy.Write(ending.data(), ending.size());
    copy.Commit();
    // Never reported as saved when it is not there.
    if (!FileExists(destination))
      throw EFileError("Cannot write " + destination + ": the written file is missing", "the written file is missing");
  }
  return destination;
}

bool TJpegRun::SaveToMemory() {
  try {
    fResult.memory.clear();
    fResult.memory = fJPEG.Save();
    return true;
  } catch (const std::exception& e) {
    fMessages.push_back(ExceptionText(e));
  } catch (...) {
    fMessages.push_back("Exception unknown failure");
  }
  return false;
}

void TJpegRun::AlterGraphics() {
  if (!fJob.applyGraphics) return;
  const TShrinkTurn& step = fJob.graphics;

  const int W = fJPEG.Width();
  const int H = fJPEG.Height();
  bool stretched = false;

  // The factor comes from one side, and that side decides whether a shrink is due; a maximum
  // at or above it never enlarges.
  int comparedSide;
  if (step.byBoth) {
    comparedSide = H < W ? W : H;
  } else if (step.byHeight) {
    comparedSide = H;
  } else {
    comparedSide = W;
  }
  const double f = comparedSide > 0 ? static_cast<double>(step.maxPx) / comparedSide : 1.0;
  const bool shrinkDue = step.maxPx > 0 && step.maxPx < comparedSide;
  const int newWidth = shrinkDue ? ShrunkSide(W, f) : W;
  const int newHeight = shrinkDue ? ShrunkSide(H, f) : H;

  TResampler resampler = TResampler::Bilinear;
  if (step.mode == rmNone) {
    if (shrinkDue) {
      // The plain stretch: the working image takes the point-sampled pixels and is measured at
      // its own quality.
      fResult.bitmap = StretchPoint(fJPEG.Pixels(), newWidth, newHeight);
      fJPEG.Assign(fResult.bitmap, fJPEG.PixelsGrey());
      fEncoder->Recode(fJPEG, fJPEG.Quality(), false);
      fResult.compressedKB = BytesToKB(EncodedSize(fJPEG));
      stretched = true;
    }
  } else {
    resampler = ResamplerFor(step.mode);
  }

  SaveToMemory();

  if ((!stretched && step.maxPx > 0) || step.turn != raNone) {
    const bool resize = !stretched && shrinkDue;
    // Unless stretched, the working image holds the source's bytes, and what this step makes of
    // them depends on nothing but these settings: engines sharing a cache (the preview's steps)
    // take the result of the last step that had them, so a change of quality only encodes.
    const std::shared_ptr<TDecodeCache>& cache = fJob.decodeCache;
    // A resample and a turn keep R = G = B: a grey picture's result is grey.
    const bool grey = fJPEG.PixelsGrey();
    std::shared_ptr<const TBytes> source;
    std::string recipe;
    if (!stretched && cache) {
      source = fJPEG.SaveShared();
      recipe = "graphics both=" + std::to_string(step.byBoth) + " height=" + std::to_string(step.byHeight) +
               " max=" + std::to_string(step.maxPx) + " resample=" + std::to_string(int(step.mode)) +
               " rotate=" + std::to_string(int(step.turn)) + " metadata=" + std::to_string(fJob.keepMetadata) +
               " limit=" + std::to_string(fJob.maxPixels) + " encoding=" + EncodingName(fJob.encoding);
      if (auto done = cache->FindDerived(source, recipe)) {
        fResult.compressedKB = BytesToKB(done->size());
        fJPEG.LoadFromShared(std::move(done));
        if (grey) fJPEG.SetDecodesGrey();
        if (resize) fJPEG.SetDecodeCache(nullptr);  // as below
        return;
      }
    }

    // Decode what the working image holds now, at full size, into a picture of our own.
    TJPEGImage decoder;
    decoder.SetMaxPixels(fJob.maxPixels);
    // A shrink decodes the source, which a change of the maximum size decodes again.
    if (resize) decoder.SetDecodeCache(cache);
    decoder.LoadFromShared(fJPEG.SaveShared());  // the bytes MemoryStream holds, without a copy
    // A turn with nothing to resample is done by the decode itself, so the picture is never
    // held twice at full size; the pixels are the same exact moves either way.
    const bool turnOnDecode = !resize && step.turn != raNone;
    if (turnOnDecode) {
      decoder.SetDecodeOrientation(ComposeOrientation(decoder.Metadata().orientation, step.turn));
    }
    const TRGBImage& decoded = decoder.Pixels();

    // Without a resample the decoded pixels are the result (turned on decode, or unchanged).
    std::shared_ptr<const TRGBImage> altered;
    if (resize) {
      TRGBImage resampled = Resample(decoded, newWidth, newHeight, resampler);
      if (step.turn != raNone) resampled = Rotate(resampled, step.turn);
      altered = std::make_shared<TRGBImage>(std::move(resampled));
    } else {
      altered = decoder.SharedPixels();
    }

    // A new baseline colour JPEG at quality 90; the working image then starts over from those
    // bytes.
    TJpegMetadata metadata = decoder.Metadata();
    decoder = TJPEGImage();  // the full-size pixels go before encoding, unless shared
    const std::shared_ptr<const TBytes> encoded =
        fEncoder->EncodeShared(std::move(altered), kAlteredQuality, std::move(metadata), fJob.keepMetadata, grey);
    fResult.compressedKB = BytesToKB(encoded->size());
    if (source) cache->PutDerived(std::move(source), std::move(recipe), encoded);
    fJPEG.LoadFromShared(encoded);
    if (grey) fJPEG.SetDecodesGrey();
    // The cache holds one picture. After a shrink it keeps the source's: the shrunk picture
    // decodes quickly. A full-size result (turned, or unchanged) is what every later step of the
    // quality decodes, so its decode is the one kept.
    if (resize) fJPEG.SetDecodeCache(nullptr);
  }
}

bool TJpegRun::MakeThumbnail() {
  std::string& thumbnail = fResult.thumbnailFilename;
  if (fJob.createThumbnail && thumbnail.empty()) thumbnail = ThumbnailFilenameFor(fJob.sourcePath);
  // With an output directory, thumbnails always go there, also when the result replaced its
  // source.
  if (!fResult.outputDir.empty() && !thumbnail.empty()) {
    thumbnail = IncludeTrailingDelimiter(fResult.outputDir) + thumbnail.substr(FileNameStart(thumbnail));
  }

  if (!fJob.createThumbnail || thumbnail.empty() || !FileExists(fJob.sourcePath)) return false;
  // A job that only shrinks, from the file as it is now (the result, when that replaced it):
  // longer side at most thumbnailSizePx, bilinear, never rotated, encoded at quality 90, and
  // written even when a tiny source is smaller in KB (a copy of the source would be a full-size
  // "thumbnail"). Its log is not ours.
  TImageJob job;
  job.sourcePath = fJob.sourcePath;
  job.compress = false;
  job.applyGraphics = true;
  job.graphics.maxPx = fJob.thumbnailSizePx;
  job.graphics.byBoth = true;
  job.outputFilename = thumbnail;
  job.maxPixels = fJob.maxPixels;
  job.keepMetadata = fJob.keepMetadata;
  job.encoding = fJob.encoding;
  job.keepOriginalWhenNotSmaller = false;
  job.startTime = Clock::now();
  try {
    job.source = OpenImageSource(std::make_shared<const TBytes>(ReadFileBytes(PathFromUtf8(job.sourcePath))),
                                 job.maxPixels);
  } catch (...) {
    return false;
  }
  return RunJpegJob(job).ok;
}

}  // namespace

bool JpegStreams(bool ASaveToDisk, bool ACompress, bool AApplyGraphics, std::int64_t ATargetKB, int AOrientation) {
  return ASaveToDisk && ACompress && !AApplyGraphics && ATargetKB < 1 && StreamableOrientation(AOrientation);
}

TJpegResult RunJpegJob(const TImageJob& AJob) { return TJpegRun(AJob).Run(); }

std::string ThumbnailFilenameFor(const std::string& ASource) {
  // The extension keeps its letter case.
  const std::size_t nameStart = FileNameStart(ASource);
  const std::size_t dot = ASource.rfind('.');
  const std::size_t extStart = dot != std::string::npos && dot >= nameStart ? dot : ASource.size();
  return ASource.substr(0, extStart) + kThumbnailSuffix + ASource.substr(extStart);
}

}  // namespace vellumo
