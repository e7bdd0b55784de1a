#include "uJPEGCompressor.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "uFileUtil.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

// Log lines.
constexpr const char* kNotFound = " not found";
constexpr const char* kProcessed = "Processed ";
constexpr const char* kUncompressedSize = "Uncompressed file size (KB): ";
constexpr const char* kCompressedSize = "Compressed file size (KB): ";
constexpr const char* kSavedTo = "JPEG saved to: ";
constexpr const char* kSavedUncompressed = "JPEG saved to (uncompressed): ";
constexpr const char* kThumbnailSaved = "JPEG thumbnail saved to: ";
constexpr const char* kErrorProcessing = "Error processing ";
constexpr const char* kErrorSaving = "Error saving JPEG to ";

// The lowest quality the descent may try outside and inside a target-size search.
constexpr int kMinQualityAnySearch = 1;
constexpr int kMinQualityTargetSearch = 25;
// A target search keeps the full size only down to this quality.
constexpr int kMinQualityFullSize = 50;
constexpr int kTargetSearchStartQuality = 95;
constexpr int kFallbackQuality = 90;
constexpr int kQualityStep = 5;
constexpr int kSmallestScale = 3;  // 1/8

std::string FileNameOf(const std::string& path) { return PathToUtf8(PathFromUtf8(path).filename()); }

// The folder part of a path including its trailing delimiter; empty when there is none.
std::string DirectoryOf(const std::string& path) { return path.substr(0, FileNameStart(path)); }

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}


}  // namespace

TJPEGCompressor::TJPEGCompressor() = default;
TJPEGCompressor::~TJPEGCompressor() = default;

const TBytes& TJPEGCompressor::MemoryStreamOrig() const {
  static const TBytes kNone;
  return fMemoryStreamOrig ? *fMemoryStreamOrig : kNone;
}

void TJPEGCompressor::SetDecodeCache(std::shared_ptr<TDecodeCache> ACache) {
  fDecodeCache = std::move(ACache);
  fJPEG.SetDecodeCache(fDecodeCache);
}

void TJPEGCompressor::SetOutputDir(const std::string& value) {
  fOutputDir = IncludeTrailingDelimiter(value);
}

void TJPEGCompressor::SetMaxPixels(std::uint64_t v) {
  fMaxPixels = v;
  fJPEG.SetMaxPixels(v);
  fJPEGOriginal.SetMaxPixels(v);
}

bool TJPEGCompressor::Streams(bool ASaveToDisk, bool ACompress, bool AApplyGraphics, std::int64_t ATargetKB,
                              int AOrientation) {
  return ASaveToDisk && ACompress && !AApplyGraphics && ATargetKB < 1 && StreamableOrientation(AOrientation);
}

void TJPEGCompressor::BeginProcess() {
  fMessages.clear();
  fOriginalFilesize = 0;
  fCompressedFilesize = 0;
  fImageWidth = 0;
  fImageHeight = 0;
  fStartTime = Clock::now();
  fOutcome = TProcessOutcome::Failed;
}

bool TJPEGCompressor::ProcessJpeg(const std::string& AFilename, bool ASaveToDisk) {
  fFailedBeforeSaving = true;
  BeginProcess();
  fStreamFixedQuality = false;

  if (!FileExists(AFilename)) {
    fMessages.push_back(AFilename + kNotFound);
    return false;
  }

  try {
    fMemoryStream.clear();
    fJPEG.SetScale(0);
    fJPEGOriginal.SetScale(0);

    LoadSource(AFilename);
    fJPEG.SetKeepMetadata(fKeepMetadata);
    fJPEG.SetEncoding(fEncoding);
    // The graphics step may have detached the working picture from the cache last time.
    fJPEG.SetDecodeCache(fDecodeCache);

    AlterGraphics();

    if (fCompress) {
      if (fTargetKB < 1) {
        fStreamFixedQuality = Streams(ASaveToDisk, fCompress, fApplyGraphics, fTargetKB, fJPEG.Metadata().orientation);
        StepQuality(fCompressionQuality);
        fStreamFixedQuality = false;
      }
      else if (static_cast<std::uint64_t>(fTargetKB) < fOriginalFilesize)
        CompressToTarget();
      else
        fJPEG.SetQuality(100);
    }

    // When no step decoded the picture, the result is the source's own bytes. Decode them once
    // anyway: a damaged source must fail here rather than be passed on as a good result.
    if (!fJPEG.HasPixels()) CheckSource();

    fImageWidth = fJPEG.Width();
    fImageHeight = fJPEG.Height();
    fCompressedFilesize = BytesToKB(EncodedSize(fJPEG));
    fEndTime = Clock::now();
    fFailedBeforeSaving = false;

    if (!ASaveToDisk) {
      fOutcome = SaveToMemory() ? TProcessOutcome::Compressed : TProcessOutcome::Failed;
      return true;
    }

    bool result = false;
    if (fCompressedFilesize < fOriginalFilesize || !fKeepOriginalWhenNotSmaller) {
      std::string written;
      result = SaveCompressed(written);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fEndTime - fStartTime).count();
      fMessages.push_back(kProcessed + FileNameOf(fSourceFilename) + " in " + std::to_string(ms) + "ms");
      fMessages.push_back(kUncompressedSize + std::to_string(fOriginalFilesize));
      fMessages.push_back(kCompressedSize + std::to_string(fCompressedFilesize));
      // A failed save has said so and why; it is never reported as saved.
      if (result) fMessages.push_back(kSavedTo + written);
      fOutcome = result ? TProcessOutcome::Compressed : TProcessOutcome::Failed;
    } else {
      const std::string destination = SaveUncompressed();
      fMessages.push_back(kSavedUncompressed + destination);
      fOutcome = destination.empty() ? TProcessOutcome::Failed : TProcessOutcome::KeptOriginal;
    }

    // A result that was not written gets no thumbnail either.
    if (fOutcome != TProcessOutcome::Failed && MakeThumbnail())
      fMessages.push_back(kThumbnailSaved + fThumbnailFilename);
    return result;
  } catch (const std::exception& e) {
    fMessages.push_back(kErrorProcessing + FileNameOf(fSourceFilename) + ": " + ExceptionText(e));
  } catch (...) {
    fMessages.push_back(kErrorProcessing + FileNameOf(fSourceFilename) + ": Exception unknown failure");
  }
  fOutcome = TProcessOutcome::Failed;
  return false;
}

void TJPEGCompressor::LoadSource(const std::string& AFilename) {
  // The source's bytes are read from disk once per path and kept for later calls.
  if (AFilename != fSourceFilename || !fSourceCached) {
    fMemoryStreamOrig.reset();
    fSourceCached = false;
    fSourceChecked = false;
    fSourceFilename = AFilename;
    auto bytes = std::make_shared<const TBytes>(ReadFileBytes(PathFromUtf8(AFilename)));
    fJPEG.LoadFromShared(bytes);
    fJPEGOriginal.LoadFromShared(bytes);
    fMemoryStreamOrig = std::move(bytes);
    fSourceCached = true;
  } else {
    fJPEG.LoadFromShared(fMemoryStreamOrig);
  }
  fOriginalFilesize = BytesToKB(fMemoryStreamOrig->size());
}

bool TJPEGCompressor::Process(const std::string& AFilename, bool ASaveToDisk) {
  fFormatResults.clear();
  if (fFormats.IsJpegOnly()) return ProcessJpeg(AFilename, ASaveToDisk);

  // The settings as the caller left them: the JPEG search may change the quality on its way.
  const int quality = fCompressionQuality;
  bool result = true;
  if (fFormats.Has(TImageFormat::Jpeg)) {
    result = ProcessJpeg(AFilename, ASaveToDisk);
    // A source that JPEG could not read or decode gives nothing in any format; its line is there.
    if (fFailedBeforeSaving) {
      for (TImageFormat f : fFormats.Others()) {
        TFormatResult r;
        r.format = f;
        r.failure = "the source could not be processed";
        fFormatResults.push_back(std::move(r));
      }
      return result;
    }
  } else {
    BeginProcess();
    if (!FileExists(AFilename)) {
      fMessages.push_back(AFilename + kNotFound);
      return false;
    }
    try {
      LoadSource(AFilename);
    } catch (const std::exception& e) {
      fMessages.push_back(kErrorProcessing + FileNameOf(AFilename) + ": " + ExceptionText(e));
      return false;
    }
  }

  const int savedQuality = fCompressionQuality;
  fCompressionQuality = quality;
  ProcessFormats(ASaveToDisk);
  fCompressionQuality = savedQuality;
  if (fFormats.Has(TImageFormat::Jpeg)) return result;

  // Without a JPEG, the figures are the first format's in picture order that was made.
  fEndTime = Clock::now();
  bool anyFailed = false;
  const TFormatResult* made = nullptr;
  for (const TFormatResult& r : fFormatResults) {
    if (r.outcome == TFormatOutcome::Failed) anyFailed = true;
    if (!made && (r.outcome == TFormatOutcome::Written || r.outcome == TFormatOutcome::InMemory)) made = &r;
  }
  if (made) {
    fCompressedFilesize = made->sizeKB;
    fImageWidth = made->width;
    fImageHeight = made->height;
    fOutcome = TProcessOutcome::Compressed;
  } else {
    fCompressedFilesize = fOriginalFilesize;
    fOutcome = anyFailed ? TProcessOutcome::Failed : TProcessOutcome::KeptOriginal;
  }
  if (!ASaveToDisk) return !anyFailed;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fEndTime - fStartTime).count();
  fMessages.insert(fMessages.begin(), {kProcessed + FileNameOf(fSourceFilename) + " in " + std::to_string(ms) + "ms",
                                       kUncompressedSize + std::to_string(fOriginalFilesize)});
  return std::all_of(fFormatResults.begin(), fFormatResults.end(),
                     [](const TFormatResult& r) { return r.outcome == TFormatOutcome::Written; });
}

TShrinkTurn TJPEGCompressor::GraphicsSpec() const {
  TShrinkTurn spec;
  spec.maxPx = fShrinkByMaxPx;
  spec.byHeight = fShrinkByHeight;
  spec.byBoth = fShrinkByBoth;
  spec.mode = fResampleMode;
  spec.turn = fRotateAmount;
  return spec;
}

std::string TJPEGCompressor::JpegResultPath() const {
  if (fReplaceOriginal) return fSourceFilename;
  return !fOutputFilename.empty() ? fOutputFilename : fOutputDir + FileNameOf(fSourceFilename);
}

std::string TJPEGCompressor::JpegThumbnailPath() const {
  std::string path = fThumbnailFilename.empty() ? ThumbnailFilenameFor(fSourceFilename) : fThumbnailFilename;
  if (!fOutputDir.empty()) path = IncludeTrailingDelimiter(fOutputDir) + path.substr(FileNameStart(path));
  return path;
}

void TJPEGCompressor::ProcessFormats(bool ASaveToDisk) {
  TFormatJob job;
  job.sourcePath = fSourceFilename;
  job.source = fMemoryStreamOrig;
  job.formats = fFormats.Others();
  job.applyGraphics = fApplyGraphics;
  job.graphics = GraphicsSpec();
  job.compress = fCompress;
  job.quality = fCompressionQuality;
  job.targetKB = fTargetKB;
  job.keepMetadata = fKeepMetadata;
  job.maxPixels = fMaxPixels;
  job.threads = fEncoderThreads;
  job.saveToDisk = ASaveToDisk;
  job.jpegPath = JpegResultPath();
  if (fCreateThumbnail) job.jpegThumbnailPath = JpegThumbnailPath();
  job.thumbnailSizePx = fThumbnailSizePx;
  TFormatJobResult done = RunFormatJob(job);
  fFormatResults = std::move(done.formats);
  fMessages.insert(fMessages.end(), done.log.begin(), done.log.end());
}

void TJPEGCompressor::CheckSource() {
  if (fSourceChecked) return;
  // Entropy decoding is the same at every scale, so the smallest scale finds every fault.
  TJPEGImage probe;
  probe.SetMaxPixels(fMaxPixels);
  probe.LoadFromShared(fMemoryStreamOrig);
  probe.SetScale(kSmallestScale);
  probe.Pixels();
  fSourceChecked = true;
}

void TJPEGCompressor::CompressAtQuality(int Q) {
  if (Q < 1 || Q >= 100) return;
  fJPEG.SetQuality(Q);
  try {
    if (fStreamFixedQuality && fJPEG.CompressStreamed()) {
      // That pass decoded every byte of the source under the usual rules.
      fSourceChecked = true;
    } else {
      fJPEG.Compress();
    }
  } catch (...) {
    // Measure what the picture holds now, then let the failure travel on.
    if (fJPEG.HasEncoded()) fCompressedFilesize = BytesToKB(fJPEG.Save().size());
    throw;
  }
  fCompressedFilesize = BytesToKB(EncodedSize(fJPEG));
}

void TJPEGCompressor::StepQuality(int Q) {
  // The descent 95, 90, 85, ... written as a loop.
  for (;; Q -= kQualityStep) {
    if (Q < fMinQuality || Q >= 100) return;
    CompressAtQuality(Q);
    if (fTargetKB <= 0) return;  // fixed quality: one encoding
    if (fCompressedFilesize != 0 && fCompressedFilesize <= static_cast<std::uint64_t>(fTargetKB)) return;
  }
}

void TJPEGCompressor::CompressToTarget() {
  const auto target = static_cast<std::uint64_t>(fTargetKB);
  if (fCompressedFilesize != 0 && fCompressedFilesize <= target) return;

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
  if (fCompressedFilesize > target) ReduceScale();
}

void TJPEGCompressor::ReduceScale() {
  const auto target = static_cast<std::uint64_t>(fTargetKB);
  int k = fJPEG.Scale();
  while (fCompressedFilesize > target && k <= 2) {
    // Always from the source's bytes, decoded at the smaller scale; the graphics step is done
    // again on that decode, so a batch never mixes turned and unturned results.
    fJPEG.LoadFromShared(fMemoryStreamOrig);
    ++k;
    fJPEG.SetScale(k);
    if (fApplyGraphics) {
      TRGBImage altered;
      if (AlterPixels(fJPEG.Pixels(), altered)) fJPEG.Assign(std::move(altered));
    }
    fCompressionQuality = kFallbackQuality;
    fJPEG.SetQuality(kFallbackQuality);
    StepQuality(kTargetSearchStartQuality);
  }
}

std::uint64_t TJPEGCompressor::EncodedSize(TJPEGImage& image) { return image.EncodedSize(); }

bool TJPEGCompressor::SaveCompressed(std::string& writtenPath) {
  std::string path;
  try {
    if (fReplaceOriginal) {
      path = fSourceFilename;
      writtenPath = path;
      fJPEG.SaveToFile(PathFromUtf8(path));
    } else {
      if (fOutputFilename.empty()) {
        fOutputFilename = fOutputDir + FileNameOf(fSourceFilename);
      } else {
        const std::string folder = DirectoryOf(fOutputFilename);
        if (!folder.empty()) SetOutputDir(folder);
      }
      path = fOutputFilename;
      writtenPath = path;
      CreateFolders(fOutputDir);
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

std::string TJPEGCompressor::SaveUncompressed() {
  if (fReplaceOriginal) return fSourceFilename;

  std::string destination =
      !fOutputFilename.empty() ? fOutputFilename : fOutputDir + FileNameOf(fSourceFilename);
  if (destination != fSourceFilename && !SameExistingFile(destination, fSourceFilename)) {
    // A byte-for-byte copy of the source as it was read, even when the graphics step altered the
    // picture: a result that is not smaller is never written.
    fJPEG.LoadFromShared(fMemoryStreamOrig);
    CreateFolders(DirectoryOf(destination));
    const TBytes& bytes = fJPEG.Save();
    TAtomicFile copy(PathFromUtf8(destination));
    copy.Write(bytes.data(), bytes.size());
    // A source whose scans are complete but whose end marker is missing is kept; its copy gets
    // the marker, so that other programs read it without a warning.
    if (JpegLacksEndMarker(bytes, fMaxPixels)) {
      static constexpr std::uint8_t kEndMarker[] = {0xFF, 0xD9};
      copy.Write(kEndMarker, sizeof kEndMarker);
    }
    copy.Commit();
    // Never reported as saved when it is not there.
    if (!FileExists(destination))
      throw EFileError("Cannot write " + destination + ": the written file is missing", "the written file is missing");
  }
  return destination;
}

bool TJPEGCompressor::SaveToMemory() {
  try {
    fMemoryStream.clear();
    fMemoryStream = fJPEG.Save();
    return true;
  } catch (const std::exception& e) {
    fMessages.push_back(ExceptionText(e));
  } catch (...) {
    fMessages.push_back("Exception unknown failure");
  }
  return false;
}

}  // namespace vellumo
