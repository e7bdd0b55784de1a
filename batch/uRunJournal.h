#pragma once
// The journal of results a run made, kept in the output folder, so that a later run (or one
// that resumes a killed one) skips a file whose result is there, made from the same source
// bytes with the same settings.
//
// JSON lines, one per finished file, each appended with a single write and flushed to disk
// before the next file is reported: a run killed at any moment leaves at most a cut last line,
// which is not trusted. Results themselves are written atomically before their line, so a line
// never vouches for a half-written result. Each shard appends to its own file, so shards sharing
// one output folder never write into one file; every journal file in the folder is read. Runs
// that share one file (several runs into one folder at once) take a lock on it for each line and
// for the rewrite at the end, which keeps the lines of all of them.
//
// A line is trusted only when everything it vouches for still holds: the settings key, the
// source (same path, size and modification time, or else the same SHA-256 of its bytes) and the
// result and thumbnail (same size and modification time as when written, or else the same
// SHA-256). Unchanged files therefore cost a few file status calls, not a read. A run with
// formats beside JPEG also records each of them: its image and thumbnail, held to the same
// rules, or that it was refused as not smaller (decided by the source and settings alone). A
// line of a JPEG-only run has no such list, as before the other formats came.
// Not thread-safe: one thread calls it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "uBatchRun.h"

namespace vellumo {

// "Skipped N already done. "
std::string SkippedDoneLine(int skipped);

class TRunJournal {
 public:
  // The journal of a whole run; a shard's is ".vellumo-done.K-of-N.jsonl".
  static std::string JournalName(unsigned shard = 0, unsigned count = 1);

  // Reads every journal in `outputDir`; cut or unreadable lines are passed over. Appends go to
  // the journal named `ownName`.
  TRunJournal(std::string outputDir, std::string ownName);
  ~TRunJournal();
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  // The result an earlier run recorded for the file, as the batch would report it (counted, no
  // log lines), when it can be trusted; otherwise none, and the file's source is remembered as
  // it stands now, so that Record can tell whether it changed while it was processed.
  std::optional<TBatchResult> Done(const TBatchFile& file, const TBatchSettings& settings,
                                   std::size_t index);

  // Records a file the run finished (a written result or a kept original; nothing else) and
  // flushes it to disk. Not recorded: a source that changed since Done looked at it, or whose
  // result cannot be read back. EFileError when the journal cannot be written.
  void Record(const TBatchFile& file, const TBatchSettings& settings, const TBatchResult& result);

  // Rewrites this run's journal with one line per result when earlier lines were superseded
  // (atomically: a kill keeps the old one), keeping the lines other runs appended meanwhile.
  // Called at the end of a run; failures are ignored, the journal stays as it was.
  void Compact();

  struct TStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  struct TEntry {
    std::string output;  // the result's path below the output folder, "/" between its parts
    std::string source;
    TStamp sourceStamp;
    std::string sourceHash;
    std::string settings;
    TBatchOutcome outcome = TBatchOutcome::Compressed;
    std::uint64_t originalKB = 0, compressedKB = 0, resultKB = 0;
    int width = 0, height = 0;
    TStamp outputStamp;
    std::string outputHash;
    std::string thumbnail;  // below the output folder; empty: none
    TStamp thumbnailStamp;
    std::string thumbnailHash;
    // Each format beside JPEG, in picture order; empty in a JPEG-only run.
    struct TFormat {
      TFormatResult result;  // path and thumbnail below the output folder
      TStamp stamp, thumbnailStamp;
      std::string hash, thumbnailHash;
    };
    std::vector<TFormat> formats;
    // The line vouches for a JPEG result (a run without JPEG has none: no output stamp).
    bool HasJpeg() const { return !outputHash.empty(); }
  };

 private:
  void Load(const std::filesystem::path& path, bool own);
  void Append(std::string line);
  // Opens the journal file (again, when another run replaced it) and locks it against the
  // other runs writing it; UnlockOwn releases it.
  void LockOwn();
  void UnlockOwn() noexcept;

  std::string fOutputDir;
  std::filesystem::path fOwnPath;
  // Entries by result, oldest first; this run's own journal is read last.
  std::map<std::string, std::vector<TEntry>> fEntries;
  std::map<std::string, TEntry> fOwn;
  std::size_t fOwnLines = 0;
  bool fAppended = false;  // this run added lines since its journal was last compacted
  std::map<std::string, TStamp> fSeenSources;
  int fFd = -1;
};

}  // namespace vellumo
