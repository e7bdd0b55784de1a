/*
 * Runs one photo's job: the JPEG first through RunJpegJob, then the remaining formats through
 * RunFormatJob, with both results merged into one. The order matters, because the JPEG result
 * decides where the other thumbnails go and whether the source is usable at all. When the set has
 * JPEG, its figures and verdict stand for the photo. Without it they are worked out from the
 * format results, and the "Processed" lines are put in front of the log here.
 */
#include "uImageJob.h"

#include <algorithm>
#include <utility>

#include "uFileUtil.h"
#include "uJpegJob.h"

namespace vellumo {

namespace {

// Log lines.
constexpr const char* kProcessed = "Processed ";
constexpr const char* kUncompressedSize = "Uncompressed file size (KB): ";
constexpr const char* kErrorProcessing = "Error processing ";

// Why the formats beside JPEG were not made when JPEG could not read or decode the source.
constexpr const char* kSourceFailed = "the source could not be processed";

std::string FileNameOf(const std::string& path) { return PathToUtf8(PathFromUtf8(path).filename()); }

// Where the JPEG result goes (or would go), without deciding anything: each format's image lies
// beside it.
std::string JpegResultPath(const TImageJob& AJob) {
  // Replacing the original wins over a given output file name, and that wins over the folder.
  // outputDir is joined as it stands, so it must end in a delimiter or be empty: "out/" and
  // "in/a.jpg" give "out/a.jpg".
  if (AJob.replaceOriginal) return AJob.sourcePath;
  return !AJob.outputFilename.empty() ? AJob.outputFilename : AJob.outputDir + FileNameOf(AJob.sourcePath);
}

// The JPEG thumbnail's path in AOutputDir (none: beside the source).
std::string JpegThumbnailPath(const TImageJob& AJob, const std::string& AOutputDir) {
  std::string path = AJob.thumbnailFilename.empty() ? ThumbnailFilenameFor(AJob.sourcePath) : AJob.thumbnailFilename;
  // Only the name part of a given thumbnail path survives when there is an output folder:
  // "x/t.jpg" goes to "out" as "t.jpg".
  if (!AOutputDir.empty()) path = IncludeTrailingDelimiter(AOutputDir) + path.substr(FileNameStart(path));
  return path;
}

TFormatJob FormatJobFor(const TImageJob& AJob, const std::string& AThumbnailDir) {
  TFormatJob job;
  job.sourcePath = AJob.sourcePath;
  job.source = AJob.source;
  job.formats = AJob.formats.Others();
  job.applyGraphics = AJob.applyGraphics;
  job.graphics = AJob.graphics;
  job.compress = AJob.compress;
  job.quality = AJob.quality;
  job.targetKB = AJob.targetKB;
  job.keepMetadata = AJob.keepMetadata;
  job.threads = AJob.threads;
  job.saveToDisk = AJob.saveToDisk;
  job.jpegPath = JpegResultPath(AJob);
  // Left empty when no thumbnail is wanted. The folder is passed in separately because the JPEG
  // job may have settled on another one than AJob.outputDir.
  if (AJob.createThumbnail) job.jpegThumbnailPath = JpegThumbnailPath(AJob, AThumbnailDir);
  job.thumbnailSizePx = AJob.thumbnailSizePx;
  return job;
}

}  // namespace

std::vector<std::string> ProcessedLines(const std::string& ASourcePath, std::chrono::steady_clock::time_point AStart,
                                        std::chrono::steady_clock::time_point AEnd, std::uint64_t AOriginalKB) {
  // The cast drops fractions, so 1.9 ms is logged as 1ms.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(AEnd - AStart).count();
  return {kProcessed + FileNameOf(ASourcePath) + " in " + std::to_string(ms) + "ms",
          kUncompressedSize + std::to_string(AOriginalKB)};
}

std::string SourceFailureLine(const std::string& ASourcePath, const std::string& AWhy) {
  return kErrorProcessing + FileNameOf(ASourcePath) + ": " + AWhy;
}

std::vector<TFormatResult> SourceFailedResults(const TFormatSet& AFormats) {
  std::vector<TFormatResult> out;
  if (!AFormats.Has(TImageFormat::Jpeg)) return out;
  for (TImageFormat f : AFormats.Others()) {
    TFormatResult r;
    r.format = f;
    r.failure = kSourceFailed;
    out.push_back(std::move(r));
  }
  return out;
}

TImageJobResult RunImageJob(const TImageJob& AJob) {
  TImageJobResult out;
  const std::vector<TImageFormat> others = AJob.formats.Others();
  const bool withJpeg = AJob.formats.Has(TImageFormat::Jpeg);
  // The thumbnails beside JPEG's lie where JPEG's does.
  std::string thumbnailDir = AJob.outputDir;
  if (withJpeg) {
    out.jpeg = RunJpegJob(AJob);
    const TJpegResult& jpeg = out.jpeg;
    out.ok = jpeg.ok;
    out.outcome = jpeg.outcome;
    out.originalKB = jpeg.originalKB;
    out.compressedKB = jpeg.compressedKB;
    out.width = jpeg.width;
    out.height = jpeg.height;
    out.log = jpeg.log;
    // The JPEG figures are copied above this point so that both early returns carry them.
    if (others.empty()) return out;
    // A source that JPEG could not read or decode gives nothing in any format; its line is there.
    if (jpeg.failedBeforeSaving) {
      out.formats = SourceFailedResults(AJob.formats);
      return out;
    }
    // The folder JPEG ended up with, which can differ from the job's when an output file was
    // given.
    thumbnailDir = jpeg.outputDir;
  } else {
    out.originalKB = AJob.source ? BytesToKB(AJob.source->Bytes()->size()) : 0;
  }

  TFormatJobResult done = RunFormatJob(FormatJobFor(AJob, thumbnailDir));
  out.formats = std::move(done.formats);
  out.log.insert(out.log.end(), done.log.begin(), done.log.end());
  // ok and outcome stay the JPEG's here, so a failure in another format shows only in its entry in
  // formats and in the log.
  if (withJpeg) return out;

  // Without a JPEG, the figures are the first format's in picture order that was made.
  const auto endTime = std::chrono::steady_clock::now();
  bool anyFailed = false;
  // Points into out.formats, so that vector must not change until the figures have been read from
  // it.
  const TFormatResult* made = nullptr;
  for (const TFormatResult& r : out.formats) {
    if (r.outcome == TFormatOutcome::Failed) anyFailed = true;
    // The first match is kept. If AVIF failed and WebP was written, the size and dimensions are
    // WebP's, and anyFailed still records the AVIF failure.
    if (!made && (r.outcome == TFormatOutcome::Written || r.outcome == TFormatOutcome::InMemory)) made = &r;
  }
  if (made) {
    out.compressedKB = made->sizeKB;
    out.width = made->width;
    out.height = made->height;
    // One made format is enough for Compressed, even when another failed; ok tells of that
    // failure.
    out.outcome = TProcessOutcome::Compressed;
  } else {
    // Nothing was made, so the size reads as unchanged, while width and height stay 0.
    out.compressedKB = out.originalKB;
    out.outcome = anyFailed ? TProcessOutcome::Failed : TProcessOutcome::KeptOriginal;
  }
  // In memory, a format that was merely not made does not spoil ok, and no "Processed" lines are
  // added. On disk, ok below needs every format to be Written, so one that was kept back or failed
  // makes it false.
  if (!AJob.saveToDisk) {
    out.ok = !anyFailed;
    return out;
  }
  const std::vector<std::string> first = ProcessedLines(AJob.sourcePath, AJob.startTime, endTime, out.originalKB);
  // Inserted in front because the time taken is known only after the formats have logged their own
  // lines.
  out.log.insert(out.log.begin(), first.begin(), first.end());
  out.ok = std::all_of(out.formats.begin(), out.formats.end(),
                       [](const TFormatResult& r) { return r.outcome == TFormatOutcome::Written; });
  return out;
}

}  // namespace vellumo
