#pragma once
// One photo made into the formats beside JPEG (WebP, AVIF): a job value in, a result value out.
// Nothing outside the job is read and nothing in it is changed, so jobs run on any thread.
//
// The source is decoded once, upright (its EXIF orientation applied); the graphics step
// (shrink, turn) works on those pixels directly, so no intermediate JPEG is encoded. Each
// format then encodes at its quality, or searches for the target size: full size first, then
// the source decoded at 1/2, 1/4, 1/8, with few encodes (AVIF's cost seconds). A result that
// is not smaller than the source is not written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uEngineTypes.h"
#include "uImageFormat.h"
#include "uImageSource.h"
#include "uRaster.h"

namespace vellumo {

struct TFormatJob {
  std::string sourcePath;                      // UTF-8; names in log lines
  std::shared_ptr<const TImageSource> source;  // opened, with the size limit of its decodes
  std::vector<TImageFormat> formats;           // WebP and AVIF, in the order wanted; JPEG is not made here

  bool applyGraphics = false;
  TShrinkTurn graphics;
  bool compress = true;
  int quality = 100;  // the program's 1..100, fixed-quality mode
  int targetKB = 0;   // less than 1: fixed quality
  bool keepMetadata = false;
  int threads = 1;    // per encode

  bool saveToDisk = true;  // false: results stay in memory (the preview)
  // Where the photo's JPEG result goes (or would go); each format's image lies beside it under
  // the format's extension (FormatPathFor). With replaced originals this is the source itself.
  std::string jpegPath;
  // The JPEG thumbnail's path; each format's thumbnail is that name with its own extension.
  // Empty: no thumbnails.
  std::string jpegThumbnailPath;
  int thumbnailSizePx = 160;
};

enum class TFormatOutcome : std::uint8_t {
  Written,     // the result (and its thumbnail, when asked) is on disk
  NotSmaller,  // not smaller than the source: nothing written
  InMemory,    // a job that does not save: the bytes are in the result
  Failed,      // nothing written (the log says why)
};

// "written", "not smaller", "in memory", "failed": what --json says.
const char* FormatOutcomeName(TFormatOutcome AOutcome);

struct TFormatResult {
  TImageFormat format = TImageFormat::WebP;
  TFormatOutcome outcome = TFormatOutcome::Failed;
  TBytes bytes;  // the encoded picture; kept only when the job does not save
  std::uint64_t sizeBytes = 0;
  std::uint64_t sizeKB = 0;
  int width = 0;
  int height = 0;
  int quality = 0;  // the program's quality of the encode that stands
  int scale = 0;    // the decode scale it was made from (0..3 = 1/1..1/8)
  int encodes = 0;  // how many encodes it took
  std::string path;       // the image written (or that would have been)
  std::string thumbnail;  // the thumbnail written; empty when none
  std::string failure;    // why it failed
};

struct TFormatJobResult {
  std::vector<TFormatResult> formats;  // one per job format, in the job's order
  std::vector<std::string> log;        // the lines for the engine's log, in order
  std::uint64_t originalKB = 0;
  bool sourceFailed = false;           // the source did not decode: every format failed with it
};

TFormatJobResult RunFormatJob(const TFormatJob& AJob);

// A result's path in another format: the file-name part's extension (its last dot and what
// follows) replaced, or the extension appended when there is none.
std::string FormatPathFor(const std::string& AJpegPath, TImageFormat AFormat);

// The metadata a format's encode carries: the ICC profile when it describes RGB data; with
// AKeep also the EXIF (made upright for width x height, without its "Exif" header) and the
// first XMP packet.
struct TJpegMetadata;
TEncodeMetadata EncodeMetadataFor(const TJpegMetadata& ASource, bool AKeep, int AWidth, int AHeight);

}  // namespace vellumo
