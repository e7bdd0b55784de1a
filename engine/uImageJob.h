#pragma once
// One photo made into every format asked for: a job value in, a result value out. The job names
// the source (opened from its bytes, uImageSource.h), the graphics step, each format's settings
// and the rules for where results go; the result says per format what was made, kept or refused,
// with the log lines in order. Nothing outside the job is read and nothing in it is changed, so running the
// same job twice gives the same result, and TJPEGCompressor keeps no setting it changes itself.
//
// JPEG is made by its own path (uJpegJob.h: the quality descent on retained pixels, libjpeg's
// scaled decoding, the streamed re-encode); the formats beside it by RunFormatJob.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uEncoder.h"
#include "uEngineTypes.h"
#include "uFormatJob.h"
#include "uImageFormat.h"
#include "uImageSource.h"
#include "uJPEGImage.h"
#include "uRaster.h"

namespace vellumo {

// What processing a photo did; callers beyond the log use it (the command line, the window).
enum class TProcessOutcome : std::uint8_t {
  None,          // Process not called yet
  Compressed,    // the smaller result was written (or kept in memory)
  KeptOriginal,  // the result was not smaller: the original's bytes were kept
  Failed,        // missing file, unreadable picture or a failed write
};

struct TImageJob {
  // The source.
  std::string sourcePath;                      // UTF-8, as given
  std::shared_ptr<const TImageSource> source;  // opened from its bytes as read, with maxPixels
  bool sourceChecked = false;                  // those bytes are known to decode without a fault
  // Decodes of the working picture look here first (see TDecodeCache); null for none.
  std::shared_ptr<TDecodeCache> decodeCache;

  // The graphics step.
  bool applyGraphics = false;
  TShrinkTurn graphics;

  // The formats and their settings.
  TFormatSet formats = TFormatSet::Jpeg();
  bool compress = true;
  int quality = 100;  // fixed-quality mode, the program's 1..100
  int targetKB = 0;   // less than 1: fixed quality
  TEncoding encoding = ecSmaller;  // JPEG's encoder
  bool keepMetadata = false;
  std::uint64_t maxPixels = TJPEGImage::kDefaultMaxPixels;
  int threads = 1;  // per WebP or AVIF encode
  // The quality the JPEG result reports when no step encodes it (what the engine's working
  // picture had before: 90 for a new engine).
  int unencodedQuality = 90;

  // Output rules.
  bool saveToDisk = true;  // false: the results stay in memory (the preview)
  bool replaceOriginal = false;
  std::string outputDir;       // with its trailing delimiter; empty for none
  std::string outputFilename;  // empty: outputDir + the source's name
  bool createThumbnail = false;
  std::string thumbnailFilename;  // empty: derived from the source's name (ThumbnailFilenameFor)
  int thumbnailSizePx = 160;
  // A JPEG result not smaller than its source leaves the source's bytes in its place; off for a
  // thumbnail, which is always the shrunk picture whatever its size in KB.
  bool keepOriginalWhenNotSmaller = true;

  // When processing began (the "Processed ... in" line counts from here).
  std::chrono::steady_clock::time_point startTime;
};

// What the JPEG path made.
struct TJpegResult {
  bool ok = false;  // what Process returns for it
  TProcessOutcome outcome = TProcessOutcome::Failed;
  bool failedBeforeSaving = true;  // failed on the source, not on a write
  bool sourceChecked = false;      // the source's bytes are now known to decode
  std::uint64_t originalKB = 0;
  std::uint64_t compressedKB = 0;
  int width = 0;
  int height = 0;
  // The result as an image object (its quality that of the last encode) and, from the last save
  // to memory, its bytes.
  TJPEGImage picture;
  TBytes memory;
  TRGBImage bitmap;  // the plain stretch's pixels, when it ran
  // Where the result and its thumbnail went (or would go): the output rules' folder, or the
  // folder of a given output file once a smaller result was written there.
  std::string outputDir;
  std::string outputFilename;     // as given, or derived once the result was written
  std::string thumbnailFilename;  // as given, or derived once a result was kept
  std::vector<std::string> log;
  std::chrono::steady_clock::time_point endTime;  // when the result's size was measured
};

struct TImageJobResult {
  bool ok = false;  // what Process returns
  TProcessOutcome outcome = TProcessOutcome::Failed;
  // The figures of the photo: the JPEG's, or without JPEG the first format made in picture order.
  std::uint64_t originalKB = 0;
  std::uint64_t compressedKB = 0;
  int width = 0;
  int height = 0;
  TJpegResult jpeg;                    // when the job has JPEG
  std::vector<TFormatResult> formats;  // the others, in picture order
  std::vector<std::string> log;        // every line, in order
};

TImageJobResult RunImageJob(const TImageJob& AJob);

// The first lines of a photo's log once it is made: its name with the time it took since
// AStart, and the source's size.
std::vector<std::string> ProcessedLines(const std::string& ASourcePath, std::chrono::steady_clock::time_point AStart,
                                        std::chrono::steady_clock::time_point AEnd, std::uint64_t AOriginalKB);
// The log line of a source that could not be read or decoded, AWhy the failure's text.
std::string SourceFailureLine(const std::string& ASourcePath, const std::string& AWhy);
// What the formats beside JPEG come to when JPEG could not read or decode the source: each
// failed with it. None when AFormats has no JPEG (its own line says it all).
std::vector<TFormatResult> SourceFailedResults(const TFormatSet& AFormats);

// Where a source's thumbnail is named: the source's path with "_thumbnail" before its extension.
// An engine with an output folder puts it there under the same name.
std::string ThumbnailFilenameFor(const std::string& ASource);

}  // namespace vellumo
