/*
 * Holds the settings and the last source between photos, and turns each Process call into one job
 * for RunImageJob. Process clears the old figures, has LoadSource read or reuse the bytes and open
 * them, builds the job, then copies the result into the fields that callers read. The settings are
 * left alone; the paths a result names go into separate fields. LoadSource must come before Job,
 * which takes its path, source and checked flag from what was loaded.
 */
#include "uJPEGCompressor.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "uFileUtil.h"
#include "uJpegJob.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

// Log lines.
constexpr const char* kNotFound = " not found";

bool FileExists(const std::string& path) {
  // The error_code overload makes a path that cannot be examined count as not found instead of
  // throwing. A folder is not a regular file and gives false too.
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace

TJPEGCompressor::TJPEGCompressor() = default;
TJPEGCompressor::~TJPEGCompressor() = default;

const TBytes& TJPEGCompressor::MemoryStreamOrig() const {
  // Static, so the returned reference stays valid when no source is held.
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
  // Kept here as well as in the image objects, because OpenImageSource is given the limit on each
  // load.
  fMaxPixels = v;
  fJPEG.SetMaxPixels(v);
  fJPEGOriginal.SetMaxPixels(v);
}

bool TJPEGCompressor::Streams(bool ASaveToDisk, bool ACompress, bool AApplyGraphics, std::int64_t ATargetKB,
                              int AOrientation) {
  return JpegStreams(ASaveToDisk, ACompress, AApplyGraphics, ATargetKB, AOrientation);
}

void TJPEGCompressor::LoadSource(const std::string& AFilename) {
  // The source's bytes are read from disk once per path and kept for later calls; the source is
  // opened from them on every call, under the size limit of the moment.
  fSource.reset();
  // Only the path is compared, so a second call with the same name uses the bytes already held and
  // does not look at the disk.
  const bool fresh = AFilename != fSourceFilename || !fSourceCached;
  if (fresh) {
    fMemoryStreamOrig.reset();
    // Cleared before the read: if reading or opening throws, the next call with the same path
    // starts afresh.
    fSourceCached = false;
    fSourceChecked = false;
    fSourceFilename = AFilename;
  }
  auto bytes = fresh ? std::make_shared<const TBytes>(ReadFileBytes(PathFromUtf8(AFilename))) : fMemoryStreamOrig;
  try {
    fSource = OpenImageSource(bytes, fMaxPixels);
  } catch (...) {
    // A source that cannot be read leaves nothing behind that could pass for its picture.
    fJPEG.Unload();
    throw;
  }
  // Loaded on every call, since the last Process may have put its result into fJPEG. fJPEGOriginal
  // is loaded only for fresh bytes.
  fSource->LoadPicture(fJPEG, 0);
  if (fresh) {
    fSource->LoadPicture(fJPEGOriginal, 0);
    // Stored only once opening and both loads have succeeded, so fSourceCached never vouches for
    // bytes that failed to open.
    fMemoryStreamOrig = std::move(bytes);
    fSourceCached = true;
  }
  fOriginalFilesize = BytesToKB(fMemoryStreamOrig->size());
}

TShrinkTurn TJPEGCompressor::GraphicsSpec() const {
  TShrinkTurn step;
  step.maxPx = fShrinkByMaxPx;
  step.byHeight = fShrinkByHeight;
  step.byBoth = fShrinkByBoth;
  step.mode = fResampleMode;
  step.turn = fRotateAmount;
  return step;
}

// Copies the settings, so later changes to the engine do not reach a job already built; the source
// and decode cache are shared by pointer. startTime is left for the caller to set.
TImageJob TJPEGCompressor::Job(bool ASaveToDisk) const {
  TImageJob job;
  job.sourcePath = fSourceFilename;
  job.source = fSource;
  job.sourceChecked = fSourceChecked;
  job.decodeCache = fDecodeCache;
  job.applyGraphics = fApplyGraphics;
  job.graphics = GraphicsSpec();
  job.formats = fFormats;
  job.compress = fCompress;
  job.quality = fCompressionQuality;
  job.targetKB = fTargetKB;
  job.encoding = fEncoding;
  job.keepMetadata = fKeepMetadata;
  job.maxPixels = fMaxPixels;
  job.threads = fEncoderThreads;
  job.unencodedQuality = fJPEG.Quality();
  job.saveToDisk = ASaveToDisk;
  job.replaceOriginal = fReplaceOriginal;
  job.outputDir = fOutputDir;
  job.outputFilename = fOutputFilename;
  job.createThumbnail = fCreateThumbnail;
  job.thumbnailFilename = fThumbnailFilename;
  job.thumbnailSizePx = fThumbnailSizePx;
  return job;
}

bool TJPEGCompressor::Process(const std::string& AFilename, bool ASaveToDisk) {
  const Clock::time_point start = Clock::now();
  // Everything callers read is reset first, and the outcome starts as Failed, so the early returns
  // below cannot show the previous photo's figures.
  fFormatResults.clear();
  fMessages.clear();
  fOriginalFilesize = 0;
  fCompressedFilesize = 0;
  fImageWidth = 0;
  fImageHeight = 0;
  fOutcome = TProcessOutcome::Failed;
  fOutputFilenameRead = fOutputFilename;
  fThumbnailFilenameRead = fThumbnailFilename;

  if (!FileExists(AFilename)) {
    fMessages.push_back(AFilename + kNotFound);
    fFormatResults = SourceFailedResults(fFormats);
    return false;
  }
  try {
    fMemoryStream.clear();
    // Back to full scale before loading, because these objects are reused from photo to photo.
    fJPEG.SetScale(0);
    fJPEGOriginal.SetScale(0);
    LoadSource(AFilename);
  } catch (const std::exception& e) {
    fMessages.push_back(SourceFailureLine(AFilename, ExceptionText(e)));
    fFormatResults = SourceFailedResults(fFormats);
    return false;
  } catch (...) {
    // For a thrown object not derived from std::exception, which has no text to log.
    fMessages.push_back(SourceFailureLine(AFilename, "Exception unknown failure"));
    fFormatResults = SourceFailedResults(fFormats);
    return false;
  }

  TImageJob job = Job(ASaveToDisk);
  job.startTime = start;
  TImageJobResult done = RunImageJob(job);

  fMessages = std::move(done.log);
  fOriginalFilesize = done.originalKB;
  fCompressedFilesize = done.compressedKB;
  fImageWidth = done.width;
  fImageHeight = done.height;
  fOutcome = done.outcome;
  fFormatResults = std::move(done.formats);
  // Without JPEG, done.jpeg still has its defaults. Taking it over would replace the loaded
  // picture with an empty one and forget that the source had been checked.
  if (fFormats.Has(TImageFormat::Jpeg)) {
    TJpegResult& jpeg = done.jpeg;
    fSourceChecked = jpeg.sourceChecked;
    fJPEG = std::move(jpeg.picture);
    fMemoryStream = std::move(jpeg.memory);
    // Filled only when the plain stretch ran; otherwise fBitmap keeps what it held.
    if (!jpeg.bitmap.Empty()) fBitmap = std::move(jpeg.bitmap);
    fOutputFilenameRead = jpeg.outputFilename;
    fThumbnailFilenameRead = jpeg.thumbnailFilename;
  }
  return done.ok;
}

}  // namespace vellumo
