#pragma once
// The batch core shared by the window and the command line: a list of files, each with the
// settings it is processed with already resolved, run by N workers with one fresh engine per
// file. Each result (outcome, log lines, figures, manifest record) comes back as soon as its file
// is done, so a front end can record and report it at once, whatever the list order; the
// manifest records are listed in input order, so a run with N workers gives the same files and
// manifest as a run with one.
// Plain C++: no widgets, no Qt.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uFormatJob.h"
#include "uImageConfig.h"
#include "uImageFormat.h"
#include "uJPEGImage.h"
#include "uManifest.h"

namespace vellumo {

// One file of a run, with the settings its front end resolved for it before the run.
struct TBatchFile {
  std::string source;  // UTF-8 path handed to the engine
  // The image's settings (compress, quality or target, graphics, manifest fields).
  TImageConfig config;
  // The path the manifest record names; the source when empty.
  std::string recordName;
  // The sub-folder of the output folder the result goes to, "/" between its parts: where a deep
  // scan found the file below its source folder. Empty puts the result straight into the output
  // folder.
  std::string relativeDir;
  // A failure met while resolving the settings (class name + ": " + message): the file is not
  // processed, the line goes to the log and the file is not counted.
  std::optional<std::string> setupFailure;
};

// What holds for every file of a run.
struct TBatchSettings {
  std::string outputDir;  // empty: the engine's own default is kept
  bool replaceOriginals = false;
  bool createThumbnails = false;
  int thumbnailSizePx = 160;
  std::uint64_t maxPixels = TJPEGImage::kDefaultMaxPixels;
  // Results carry the source's EXIF (made upright), XMP and comments; off, only its colour profile.
  bool keepMetadata = false;
  // How results, thumbnails and the graphics step's pictures are encoded.
  TEncoding encoding = ecSmaller;
  // The formats each photo is written in; WebP and AVIF go beside the JPEG result.
  TFormatSet formats = TFormatSet::Jpeg();
  // Threads one WebP or AVIF encode may use; 0: the cores shared out among the workers.
  int encoderThreads = 0;
  // The manifest's source prefix field, as the user typed it.
  std::string manifestPrefix;
  // Workers; 0 or less: one per core.
  int jobs = 0;
  // A file whose settings ask for neither compression nor graphics is skipped (the window's
  // rule); false hands it to the engine, which keeps the original's bytes (the command line's
  // --no-compress copies files that way).
  bool skipUnchanged = true;
  // The user agreed that results may land on their own originals (the window asks when the
  // output folder is the source folder). Without it such a file fails instead.
  bool overwriteConfirmed = false;
  // Megabytes the pictures being worked on may take together: a file starts only when its
  // estimate fits beside those in progress (one larger than the whole budget runs alone).
  // 0: DefaultMemoryBudgetMB.
  std::uint64_t memoryBudgetMB = 0;
};

// A file whose settings ask for nothing the engine would do, in a run that skips those.
bool SkippedUnchanged(const TBatchFile& file, const TBatchSettings& settings);

// What a run's pictures may take when nobody said, in MB: half the machine's memory, or less
// where an address-space or cgroup limit leaves less (MemoryBudgetMB).
std::uint64_t DefaultMemoryBudgetMB();

// What a file's header says about the work ahead, read without decoding.
struct TJpegHeaderFacts {
  std::uint64_t pixels = 0;  // width x height; 0 when the frame header was not found
  int width = 0;             // the frame's, before the EXIF orientation is applied
  int height = 0;
  bool sequential = true;    // a baseline or extended sequential frame (not progressive)
  int orientation = 1;       // EXIF orientation, 1 when none
  double samplesPerPixel = 3;  // samples of all components per pixel (1.5 for 4:2:0 colour)
};
// Walks the file's segments up to its frame header with a few small reads; all zero facts when
// the file cannot be read or is no JPEG.
TJpegHeaderFacts ReadJpegHeaderFacts(const std::string& path);

// Bytes processing `file` is expected to take at its peak: its source and result, and what the
// engine's re-encode takes beside them, streamed where the engine streams it.
std::uint64_t EstimatedFileMemory(const TBatchFile& file, const TBatchSettings& settings,
                                  const TJpegHeaderFacts& facts, std::uint64_t fileBytes);

// Where one file's results go, decided before the run.
struct TBatchPlan {
  std::string outputDir;  // the output folder joined with the file's sub-folder; empty: unset
  std::string output;     // the result; the source itself when replacing originals
  std::string thumbnail;  // empty when no thumbnail is made
};

enum class TBatchOutcome : std::uint8_t {
  Skipped,       // neither compression nor graphics asked: nothing done, not counted
  Compressed,    // the smaller result was written
  KeptOriginal,  // the result was not smaller: the original's bytes were kept
  Failed,        // the engine failed (counted), or a failure outside it (not counted)
};

struct TBatchResult {
  std::size_t index = 0;
  std::string source;
  TBatchOutcome outcome = TBatchOutcome::Skipped;
  // Counted as processed: the engine ran on the file (also when it reported a failure).
  bool counted = false;
  // The engine's log lines for this file.
  std::vector<std::string> engineLog;
  // A failure outside the engine: class name + ": " + message.
  std::optional<std::string> failure;
  std::uint64_t originalKB = 0;
  // The engine's figure for the compressed picture, also when it was discarded.
  std::uint64_t compressedKB = 0;
  // Size of what the file ends up as on disk: the result, or the original when it was kept.
  std::uint64_t resultKB = 0;
  // The picture on disk, upright: the result's, or the original's when it was kept.
  int width = 0;
  int height = 0;
  std::string output;     // where the result (or the kept original) is; empty on failure
  std::string thumbnail;  // the thumbnail written, when its file exists
  std::optional<TManifestRecord> record;
  // What became of each format beside JPEG (AVIF, WebP), in picture order; empty in a JPEG-only run.
  std::vector<TFormatResult> formats;
  // Milliseconds the file took.
  std::int64_t elapsedMs = 0;
};

struct TBatchTotals {
  int total = 0;      // files in the run
  int finished = 0;   // files whose result came back (skipped ones included)
  int processed = 0;  // counted files
  int failed = 0;     // failed files, counted or not
  // Kilobytes saved over the counted files that did not fail, in unsigned 64-bit wrap-around:
  // a file that grew lowers the total.
  std::uint64_t savedKB = 0;
  bool cancelled = false;
  std::int64_t elapsedMs = 0;
};

// The summary texts of a run, the same in the window and on the command line.
std::string FinishedLine(int processed);          // "Finished processing N .jpg files. "
std::string TotalSavedLine(std::uint64_t savedKB);  // "Total saved (KB): N"
// "Total duration (s): " + whole seconds from 1000 ms on, else "Total duration (ms): " + ms.
std::string DurationLine(std::int64_t elapsedMs);
// "Cancelled: N of M files done."
std::string CancelledLine(int finished, int total);

// The log line of a file that got a manifest record.
std::string AddedToManifestLine(const std::string& recordName);

// The folder of `file` relative to `root`, "/" between its parts; empty when the file lies
// directly in `root` or not below it at all.
std::string RelativeSubFolder(const std::string& root, const std::string& file);

// Whether `folder` lies below `root` (not `root` itself), symbolic links resolved. A deep scan
// of `root` leaves such an output folder out: our own results are never sources.
bool FolderInside(const std::string& folder, const std::string& root);
// Whether two names denote one existing folder ("a", "a/", "./a", "a/../a", a link to it).
bool SameFolder(const std::string& a, const std::string& b);
// The log line of a scan that left the output folder out.
std::string SkippedOutputFolderLine(const std::string& folder);

// Where the engine puts the file's result and thumbnail.
TBatchPlan PlanOutputs(const TBatchFile& file, const TBatchSettings& settings);
// Every file a plan writes with these formats: the JPEG result and thumbnail when JPEG is among
// them, and each other format's image and thumbnail beside them.
std::vector<std::string> PlannedPaths(const TBatchPlan& plan, const TFormatSet& formats);

// Decides before a run which files may not write: a file whose result or thumbnail would land
// where an earlier file of the run writes, on another file's original, or on its own original
// when nobody asked for that, gets a setup failure naming the other file. The first file of
// a name wins, whatever the number of workers.
void RefuseClashingOutputs(std::vector<TBatchFile>& files, const TBatchSettings& settings);

// Whether a result gets a manifest record: it was processed without failing, its settings ask
// for one and its source still names a file.
bool WantsManifestRecord(const TBatchResult& result, const TBatchFile& file);

// The manifest record of a result that gets one: names with the file's sub-folder after the
// prefix.
std::optional<TManifestRecord> BatchManifestRecord(const TBatchResult& result, const TBatchFile& file,
                                                   const TBatchSettings& settings);

// Runs one file with a fresh engine (no manifest decision, no threads).
TBatchResult ProcessBatchFile(const TBatchFile& file, const TBatchSettings& settings,
                              std::size_t index);

// Starts a thread running the function. The default is std::thread; a test puts in one that
// fails the way a system out of threads or memory does (std::system_error, std::bad_alloc).
using TThreadStarter = std::function<std::thread(std::function<void()>)>;
TThreadStarter DefaultThreadStarter();

class TBatchRun {
 public:
  // Called for every file as soon as it is done, in the order files finish (input order with one
  // worker), on the thread that called Run. A front end that keeps a list-ordered block
  // collects the results by their index.
  using ResultHandler = std::function<void(const TBatchResult&, const TBatchTotals&)>;
  // Called from a worker thread when it starts on a file. A failure inside it is ignored: it
  // only reports.
  using StartHandler = std::function<void(std::size_t index)>;
  // Called from a worker thread as soon as a file is done, before its result comes to
  // onResult. A failure inside it is ignored as well.
  using FinishHandler = std::function<void(std::size_t index)>;

  TBatchRun(std::vector<TBatchFile> files, TBatchSettings settings);
  TBatchRun(const TBatchRun&) = delete;
  TBatchRun& operator=(const TBatchRun&) = delete;

  // Processes every file with the settings' number of workers and returns the totals. Workers
  // take the largest files first (by their estimated memory) so that no large file is left to
  // run alone at the end, and start a file only when it fits the memory budget beside those in
  // progress; each result comes as its file is done. Files in
  // progress when Cancel is called finish; no new one starts; a cancel before Run returns
  // marks the totals cancelled, also when no file was left to start. Before the first file,
  // files whose results would clash get their setup failure (RefuseClashingOutputs).
  // Workers that cannot be started are done without: the run goes on with those that started,
  // or on the calling thread when none did. A failure inside a worker becomes that file's
  // failure; only a failure of onResult ends the run early, and is rethrown.
  TBatchTotals Run(const ResultHandler& onResult, const StartHandler& onStart = {},
                   const FinishHandler& onFinish = {});
  // Safe from any thread, also before Run.
  void Cancel() { fCancelled.store(true); }
  bool Cancelled() const { return fCancelled.load(); }

  const std::vector<TBatchFile>& Files() const { return fFiles; }
  const TBatchSettings& Settings() const { return fSettings; }
  // The workers a run of these files uses: the setting (or the cores), at most one per file.
  unsigned Workers() const;
  // Bytes the pictures in progress may take together (the setting, or DefaultMemoryBudgetMB).
  std::uint64_t MemoryBudget() const;
  // How the workers are started (DefaultThreadStarter unless set); before Run.
  void SetThreadStarter(TThreadStarter starter) { fStartThread = std::move(starter); }
  // The manifest records of the run, in input order; complete once Run has returned.
  const std::vector<TManifestRecord>& Records() const { return fRecords; }

 private:
  std::vector<TBatchFile> fFiles;
  TBatchSettings fSettings;
  std::atomic<bool> fCancelled{false};
  bool fPlanned = false;
  std::vector<TManifestRecord> fRecords;
  TThreadStarter fStartThread;
};

}  // namespace vellumo
