#pragma once
// The command-line front end: the batch core over files and folders, one fresh engine per file.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "uBatchRun.h"
#include "uJPEGCompressor.h"

namespace vellumo::cli {

// A wrong command line: the message says what is wrong; nothing is processed.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCliOptions {
  std::vector<std::string> paths;
  std::string outputDir;
  bool replaceOriginals = false;
  int quality = 80;
  int targetKB = 0;
  bool compress = true;
  int jobs = 0;  // 0: one per core
  int memoryMB = 0;  // what the pictures in progress may take together; 0: DefaultMemoryBudgetMB
  bool json = false;
  bool recursive = false;
  int maxWidth = 0;
  int maxHeight = 0;
  TResampleMode resample = rmRecommended;
  TRotateAmount rotate = raNone;
  bool graphics = false;  // any graphics option given
  bool thumbnails = false;
  int thumbnailSize = 160;
  std::uint64_t maxPixels = TJPEGImage::kDefaultMaxPixels;
  bool keepMetadata = false;
  TEncoding encoding = ecSmaller;
  TFormatSet formats = TFormatSet::Jpeg();  // --format
  std::string manifest;  // file name inside outputDir; empty: none
  std::string prefix;
  std::string title;
  std::string description;
  bool help = false;
  bool version = false;
  // Pipelines: a list of paths ("-" standard input), NUL-separated with -0; shard K of N of the
  // files; skipping what the output folder's journal proves done; merging shard manifests
  // (paths then hold OUT and the INs).
  std::string filesFrom;
  bool nulSeparated = false;
  unsigned shard = 0;
  unsigned shardCount = 1;
  std::string runId;  // --run-id: what the scheduler calls this run; joins the shards' run id
  bool skipDone = false;
  bool mergeManifests = false;
};

// Parses the arguments after the program name; throws TUsageError.
TCliOptions ParseArguments(const std::vector<std::string>& args);

// A file to process and the sub-folder of the output folder its result goes to.
struct TSourceFile {
  std::string path;
  std::string relativeDir;  // "/" between its parts; empty: straight into the output folder
};

// The files to process, in the order given; folders list their *.jpg/*.jpeg sorted by name
// (at every depth with `recursive`, each keeping its sub-folder below the folder named). A path
// named twice is processed once. With `recursive`, `outputDir` is left out where it lies below a
// folder named; each folder left out is added to `skipped`.
std::vector<TSourceFile> CollectFiles(const std::vector<std::string>& paths, bool recursive,
                                      const std::string& outputDir = {},
                                      std::vector<std::string>* skipped = nullptr);

// Throws TUsageError when results would go into the folder of one of the files (without
// --replace-originals, which asks for exactly that).
void CheckOutputFolder(const TCliOptions& options, const std::vector<TSourceFile>& files);

// One line of JSON for a file's result, without a line break. `doneEarlier`: a file skipped
// because an earlier run made its result (status "done").
std::string ResultToJSON(const TBatchResult& result, bool doneEarlier = false);

// The whole program; returns the exit status (0 all fine, 1 a file failed, 2 usage error, or
// kExitInterrupted / kExitTerminated). SIGINT and SIGTERM are handled from the start of the work
// until Run returns; with `keepSignalsHandled` (the program's main) until the process exits.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool keepSignalsHandled = false);

extern const char* const kUsage;

// The exit status of a run that Ctrl-C (SIGINT) or SIGTERM stopped early: 128 + the signal.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

}  // namespace vellumo::cli
