#pragma once
// Processes one JPEG per Process call: load, alter graphics, compress at a quality or towards a
// target size, then save the result (or keep the original's bytes when the result is not
// smaller) plus an optional thumbnail, or keep the result in memory for the preview.
//
// The engine holds the settings and a cache of the last source's bytes. Process reads the
// source (once per path), hands one job value to RunImageJob (uImageJob.h) and fills the figures
// callers read afterwards from its result; it changes none of the settings.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uEngineTypes.h"
#include "uFormatJob.h"
#include "uImageFormat.h"
#include "uImageJob.h"
#include "uJPEGImage.h"

namespace vellumo {

class TJPEGCompressor {
 public:
  TJPEGCompressor();
  ~TJPEGCompressor();
  TJPEGCompressor(const TJPEGCompressor&) = delete;
  TJPEGCompressor& operator=(const TJPEGCompressor&) = delete;

  // Processes the file at AFilename. ASaveToDisk false keeps the result in JPEG()/MemoryStream().
  bool Process(const std::string& AFilename, bool ASaveToDisk);
  // The job Process would run for the source it last read (its bytes, their path).
  TImageJob Job(bool ASaveToDisk) const;

  // Whether Process re-encodes a source with this EXIF orientation band by band, without its
  // whole picture in memory: a fixed quality written to disk, with no graphics step (nothing
  // else looks at the pixels: no search, no preview) and an orientation that allows it.
  static bool Streams(bool ASaveToDisk, bool ACompress, bool AApplyGraphics, std::int64_t ATargetKB,
                      int AOrientation);

  const std::string& SourceFilename() const { return fSourceFilename; }
  const std::string& OutputDir() const { return fOutputDir; }
  void SetOutputDir(const std::string& value);  // stored with a trailing delimiter

  bool ApplyGraphics() const { return fApplyGraphics; }
  void SetApplyGraphics(bool v) { fApplyGraphics = v; }
  bool Compress() const { return fCompress; }
  void SetCompress(bool v) { fCompress = v; }
  bool ShrinkByHeight() const { return fShrinkByHeight; }
  void SetShrinkByHeight(bool v) { fShrinkByHeight = v; }
  bool ReplaceOriginal() const { return fReplaceOriginal; }
  void SetReplaceOriginal(bool v) { fReplaceOriginal = v; }
  bool CreateThumbnail() const { return fCreateThumbnail; }
  void SetCreateThumbnail(bool v) { fCreateThumbnail = v; }
  bool ShrinkByBoth() const { return fShrinkByBoth; }
  void SetShrinkByBoth(bool v) { fShrinkByBoth = v; }

  int ShrinkByMaxPx() const { return fShrinkByMaxPx; }
  void SetShrinkByMaxPx(int v) { fShrinkByMaxPx = v; }
  int CompressionQuality() const { return fCompressionQuality; }
  void SetCompressionQuality(int v) { fCompressionQuality = v; }
  int TargetKB() const { return fTargetKB; }
  void SetTargetKB(int v) { fTargetKB = v; }
  int ThumbnailSizePx() const { return fThumbnailSizePx; }
  void SetThumbnailSizePx(int v) { fThumbnailSizePx = v; }

  int ImageWidth() const { return fImageWidth; }
  void SetImageWidth(int v) { fImageWidth = v; }
  int ImageHeight() const { return fImageHeight; }
  void SetImageHeight(int v) { fImageHeight = v; }

  std::uint64_t OriginalFilesize() const { return fOriginalFilesize; }
  std::uint64_t CompressedFilesize() const { return fCompressedFilesize; }
  const std::vector<std::string>& Messages() const { return fMessages; }

  TJPEGImage& JPEG() { return fJPEG; }
  TJPEGImage& JPEGOriginal() { return fJPEGOriginal; }
  const TRGBImage& Bitmap() const { return fBitmap; }
  const TBytes& MemoryStream() const { return fMemoryStream; }
  const TBytes& MemoryStreamOrig() const;

  TRotateAmount RotateAmount() const { return fRotateAmount; }
  void SetRotateAmount(TRotateAmount v) { fRotateAmount = v; }
  TResampleMode ResampleMode() const { return fResampleMode; }
  void SetResampleMode(TResampleMode v) { fResampleMode = v; }

  // After Process, the paths its result named (derived when the setting was empty); the
  // settings themselves stay as they were set.
  const std::string& ThumbnailFilename() const { return fThumbnailFilenameRead; }
  void SetThumbnailFilename(const std::string& v) { fThumbnailFilename = fThumbnailFilenameRead = v; }
  const std::string& OutputFilename() const { return fOutputFilenameRead; }
  void SetOutputFilename(const std::string& v) { fOutputFilename = fOutputFilenameRead = v; }

  // Largest picture (width x height) a source may declare; checked right after its header.
  std::uint64_t MaxPixels() const { return fMaxPixels; }
  void SetMaxPixels(std::uint64_t v);

  TProcessOutcome Outcome() const { return fOutcome; }

  // How every picture this engine encodes is written: the result at each quality the search
  // tries, the graphics step's picture and the thumbnail. ecSmaller by default.
  TEncoding Encoding() const { return fEncoding; }
  void SetEncoding(TEncoding v) { fEncoding = v; }

  // Off, a result carries only the source's ICC profile; on, also its EXIF (made upright, without
  // its thumbnail, with the new dimensions), XMP and comments. A web picture should not carry GPS
  // positions and serial numbers unasked, hence off by default.
  bool KeepMetadata() const { return fKeepMetadata; }
  void SetKeepMetadata(bool v) { fKeepMetadata = v; }

  // The formats each photo is written in (JPEG alone by default). Formats beside JPEG are made
  // from the source's own pixels (RunFormatJob) and lie beside the JPEG result under their own
  // extension; with replaced originals, beside the source (only a JPEG replaces it). Without
  // JPEG in the set, no JPEG is made or written.
  const TFormatSet& Formats() const { return fFormats; }
  void SetFormats(const TFormatSet& v) { fFormats = v.Empty() ? TFormatSet::Jpeg() : v; }
  // Threads one WebP or AVIF encode may use; a batch running several photos at once gives each
  // its share of the cores.
  int EncoderThreads() const { return fEncoderThreads; }
  void SetEncoderThreads(int v) { fEncoderThreads = v < 1 ? 1 : v; }
  // What the last Process made of each format beside JPEG, in picture order (AVIF, WebP).
  const std::vector<TFormatResult>& FormatResults() const { return fFormatResults; }

  // A cache that the working picture's decodes share with other engines (see TDecodeCache):
  // engines that process one file after another with other qualities then decode it once.
  // The graphics step's decode of the source uses it as well.
  void SetDecodeCache(std::shared_ptr<TDecodeCache> ACache);

 private:
  using Clock = std::chrono::steady_clock;

  // Reads the source's bytes (once per path) into the cache and the image objects.
  void LoadSource(const std::string& AFilename);
  TShrinkTurn GraphicsSpec() const;

  bool fCreateThumbnail = false;
  TResampleMode fResampleMode = rmRecommended;
  TRotateAmount fRotateAmount = raNone;
  std::uint64_t fOriginalFilesize = 0;
  std::uint64_t fCompressedFilesize = 0;
  std::string fSourceFilename;
  std::string fOutputDir;
  bool fApplyGraphics = false;
  bool fCompress = true;
  bool fShrinkByHeight = false;
  int fShrinkByMaxPx = 2560;
  int fCompressionQuality = 100;
  int fTargetKB = 0;
  TJPEGImage fJPEG;
  TJPEGImage fJPEGOriginal;
  TRGBImage fBitmap;
  std::vector<std::string> fMessages;
  TBytes fMemoryStream;
  // The source's bytes as read, one buffer shared with the image objects loaded from it.
  std::shared_ptr<const TBytes> fMemoryStreamOrig;
  // Opened from those bytes by the last Process; what its job reads the source through.
  std::shared_ptr<const TImageSource> fSource;
  int fImageWidth = 0;
  int fImageHeight = 0;
  bool fReplaceOriginal = false;
  std::string fThumbnailFilename;
  std::string fOutputFilename;
  // What ThumbnailFilename() and OutputFilename() read: the settings, or the last result's paths.
  std::string fThumbnailFilenameRead;
  std::string fOutputFilenameRead;
  bool fShrinkByBoth = false;
  int fThumbnailSizePx = 160;
  std::uint64_t fMaxPixels = TJPEGImage::kDefaultMaxPixels;
  TProcessOutcome fOutcome = TProcessOutcome::None;
  bool fSourceCached = false;   // fMemoryStreamOrig holds the bytes of fSourceFilename
  bool fSourceChecked = false;  // those bytes decoded without a fault
  bool fKeepMetadata = false;
  TEncoding fEncoding = ecSmaller;
  std::shared_ptr<TDecodeCache> fDecodeCache;
  TFormatSet fFormats = TFormatSet::Jpeg();
  int fEncoderThreads = 1;
  std::vector<TFormatResult> fFormatResults;
};

}  // namespace vellumo
