#include "uBatchRun.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "uFileUtil.h"
#include "uJPEGCompressor.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

std::string FailureLine(const std::exception& e) {
  return std::string(ExceptionClassName(e)) + ": " + e.what();
}

// A path made absolute and normal, without a trailing delimiter (the root stays itself).
fs::path Normal(const fs::path& p) {
  std::error_code ec;
  fs::path n = fs::absolute(p, ec);
  if (ec) n = p;
  n = n.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

// The same with symbolic links resolved as far as the path exists.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(Normal(PathFromUtf8(path)), ec);
  return ec ? Normal(PathFromUtf8(path)) : Normal(p);
}

// `inner` relative to `outer` when it lies below it; empty otherwise (also when equal).
fs::path Below(const fs::path& inner, const fs::path& outer) {
  const fs::path rel = inner.lexically_relative(outer);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return {};
  return rel;
}

// Where two names of one file meet: symbolic links resolved, and on Windows without letter case,
// as the file system compares names there. Folders are resolved once per run: a run names
// thousands of files in a few folders.
class TClashKeys {
 public:
  std::string operator()(const std::string& path) {
    const fs::path normal = Normal(PathFromUtf8(path));
    std::error_code ec;
    fs::path resolved;
    if (fs::is_symlink(fs::symlink_status(normal, ec))) {
      resolved = Resolved(path);  // written through, to the file it names
    } else {
      const std::string folder = PathToUtf8(normal.parent_path());
      auto it = fFolders.find(folder);
      if (it == fFolders.end()) it = fFolders.emplace(folder, Resolved(folder)).first;
      resolved = it->second / normal.filename();
    }
    std::string key = PathToUtf8(resolved);
#ifdef _WIN32
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
#endif
    return key;
  }

 private:
  std::map<std::string, fs::path> fFolders;
};

// A file whose settings ask for nothing the engine would do, in a run that skips those.
bool Skipped(const TBatchFile& file, const TBatchSettings& settings) {
  return settings.skipUnchanged && !file.config.Compress() && !file.config.ApplyGraphics();
}

std::string SavingRefused(const std::string& path, const std::string& reason) {
  return "Error saving JPEG to " + path + ": " + reason;
}

}  // namespace

std::string RelativeSubFolder(const std::string& root, const std::string& file) {
  const fs::path folder = Normal(PathFromUtf8(file)).parent_path();
  const fs::path rel = Below(folder, Normal(PathFromUtf8(root)));
  std::string text;
  for (const fs::path& part : rel) {
    if (!text.empty()) text += '/';
    text += PathToUtf8(part);
  }
  return text;
}

bool FolderInside(const std::string& folder, const std::string& root) {
  if (folder.empty() || root.empty()) return false;
  return !Below(Resolved(folder), Resolved(root)).empty();
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const fs::path pa = PathFromUtf8(a);
  if (!fs::is_directory(pa, ec)) return false;
  return fs::equivalent(pa, PathFromUtf8(b), ec) && !ec;
}

std::string SkippedOutputFolderLine(const std::string& folder) {
  return "Skipped the output folder " + folder + ": results are not taken as sources";
}

TBatchPlan PlanOutputs(const TBatchFile& file, const TBatchSettings& settings) {
  TBatchPlan plan;
  if (!settings.outputDir.empty()) {
    plan.outputDir = IncludeTrailingDelimiter(settings.outputDir);
    if (!file.relativeDir.empty()) plan.outputDir = IncludeTrailingDelimiter(plan.outputDir + file.relativeDir);
  }
  const std::string name = file.source.substr(FileNameStart(file.source));
  plan.output = settings.replaceOriginals ? file.source : plan.outputDir + name;
  if (settings.createThumbnails) {
    const std::string thumbnail = ThumbnailFilenameFor(file.source);
    // With an output folder, the thumbnail goes there, also when the result replaced its source.
    plan.thumbnail = plan.outputDir.empty() ? thumbnail
                                            : plan.outputDir + thumbnail.substr(FileNameStart(thumbnail));
  }
  return plan;
}

void RefuseClashingOutputs(std::vector<TBatchFile>& files, const TBatchSettings& settings) {
  // Every original of the run, also of files that write nothing, is a file nobody asked us to
  // replace, except by its own result when replacing is asked.
  TClashKeys ClashKey;
  std::map<std::string, std::size_t> sources;
  for (std::size_t i = 0; i < files.size(); ++i) sources.emplace(ClashKey(files[i].source), i);
  std::map<std::string, std::size_t> written;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TBatchFile& file = files[i];
    if (file.setupFailure) continue;
    if (Skipped(file, settings)) continue;
    const TBatchPlan plan = PlanOutputs(file, settings);
    std::vector<std::pair<std::string, std::string>> targets;  // path, key
    for (const std::string* path : {&plan.output, &plan.thumbnail}) {
      if (!path->empty()) targets.emplace_back(*path, ClashKey(*path));
    }
    for (const auto& [path, key] : targets) {
      if (const auto w = written.find(key); w != written.end()) {
        file.setupFailure = SavingRefused(path, "the result of " + files[w->second].source +
                                                    " is saved there in this run");
      } else if (const auto s = sources.find(key); s != sources.end() && s->second != i) {
        file.setupFailure = SavingRefused(path, "that is the original " + files[s->second].source +
                                                    " of this run");
      } else if (s != sources.end() && !settings.replaceOriginals && !settings.overwriteConfirmed) {
        file.setupFailure = SavingRefused(path, "that is the original itself, and replacing "
                                                "originals was not asked for");
      }
      if (file.setupFailure) break;
    }
    if (file.setupFailure) continue;
    for (const auto& [path, key] : targets) written.emplace(key, i);
  }
}

std::string FinishedLine(int processed) {
  return "Finished processing " + std::to_string(processed) + " .jpg files. ";
}

std::string TotalSavedLine(std::uint64_t savedKB) {
  return "Total saved (KB): " + std::to_string(savedKB);
}

std::string DurationLine(std::int64_t elapsedMs) {
  if (elapsedMs >= 1000) return "Total duration (s): " + std::to_string(elapsedMs / 1000);
  return "Total duration (ms): " + std::to_string(elapsedMs);
}

std::string CancelledLine(int finished, int total) {
  return "Cancelled: " + std::to_string(finished) + " of " + std::to_string(total) +
         " files done.";
}

std::string AddedToManifestLine(const std::string& recordName) {
  return "Added " + recordName + " to JSON file";
}

bool WantsManifestRecord(const TBatchResult& result, const TBatchFile& file) {
  // A failed file wrote nothing, so there is nothing to list; a file that was skipped was not
  // processed at all.
  if (!result.counted || result.outcome == TBatchOutcome::Failed) return false;
  return file.config.AddToJSON() && IsFile(file.source);
}

std::optional<TManifestRecord> BatchManifestRecord(const TBatchResult& result, const TBatchFile& file,
                                                   const TBatchSettings& settings) {
  if (!WantsManifestRecord(result, file)) return std::nullopt;
  return MakeManifestRecord(settings.manifestPrefix, file.recordName.empty() ? file.source : file.recordName,
                            file.config.Title(), file.config.Description(), result.thumbnail,
                            result.originalKB, result.resultKB, file.relativeDir);
}

TBatchResult ProcessBatchFile(const TBatchFile& file, const TBatchSettings& settings,
                              std::size_t index) {
  const Clock::time_point start = Clock::now();
  TBatchResult r;
  r.index = index;
  r.source = file.source;
  if (file.setupFailure) {
    r.outcome = TBatchOutcome::Failed;
    r.failure = *file.setupFailure;
    return r;
  }
  if (Skipped(file, settings)) {
    r.outcome = TBatchOutcome::Skipped;
    return r;
  }
  try {
    const auto engine = std::make_unique<TJPEGCompressor>();
    engine->SetCreateThumbnail(settings.createThumbnails);
    engine->SetThumbnailSizePx(settings.thumbnailSizePx);
    ApplyImageConfig(*engine, file.config);
    // An empty output folder stays unset: the engine would read it back as a lone delimiter.
    // Otherwise the engine writes exactly where the run planned, the file's sub-folder included.
    const TBatchPlan plan = PlanOutputs(file, settings);
    if (!plan.outputDir.empty()) {
      engine->SetOutputDir(plan.outputDir);
      if (!settings.replaceOriginals) engine->SetOutputFilename(plan.output);
    }
    if (!plan.thumbnail.empty()) engine->SetThumbnailFilename(plan.thumbnail);
    engine->SetReplaceOriginal(settings.replaceOriginals);
    engine->SetMaxPixels(settings.maxPixels);
    engine->SetKeepMetadata(settings.keepMetadata);
    engine->SetEncoding(settings.encoding);

    engine->Process(file.source, true);

    r.counted = true;
    r.engineLog = engine->Messages();
    r.originalKB = engine->OriginalFilesize();
    r.compressedKB = engine->CompressedFilesize();
    r.width = engine->ImageWidth();
    r.height = engine->ImageHeight();
    switch (engine->Outcome()) {
      case TProcessOutcome::Compressed: r.outcome = TBatchOutcome::Compressed; break;
      case TProcessOutcome::KeptOriginal: r.outcome = TBatchOutcome::KeptOriginal; break;
      default: r.outcome = TBatchOutcome::Failed; break;
    }
    if (r.outcome != TBatchOutcome::Failed) {
      // A kept original is what ends up on disk, so its size is what the file now weighs.
      r.resultKB = r.outcome == TBatchOutcome::KeptOriginal ? r.originalKB : r.compressedKB;
      if (settings.replaceOriginals) {
        r.output = file.source;
      } else if (!engine->OutputFilename().empty()) {
        r.output = engine->OutputFilename();
      } else {
        r.output = engine->OutputDir() + PathToUtf8(PathFromUtf8(file.source).filename());
      }
    }
    // A thumbnail the engine names is reported whenever its file is there.
    if (!engine->ThumbnailFilename().empty() && IsFile(engine->ThumbnailFilename())) {
      r.thumbnail = engine->ThumbnailFilename();
    }
  } catch (const std::exception& e) {
    r = TBatchResult{};
    r.index = index;
    r.source = file.source;
    r.outcome = TBatchOutcome::Failed;
    r.failure = FailureLine(e);
  } catch (...) {
    r = TBatchResult{};
    r.index = index;
    r.source = file.source;
    r.outcome = TBatchOutcome::Failed;
    r.failure = "Exception: unknown failure";
  }
  r.elapsedMs = MillisecondsSince(start);
  return r;
}

TBatchRun::TBatchRun(std::vector<TBatchFile> files, TBatchSettings settings)
    : fFiles(std::move(files)), fSettings(std::move(settings)) {}

unsigned TBatchRun::Workers() const {
  unsigned workers = fSettings.jobs > 0 ? static_cast<unsigned>(fSettings.jobs)
                                        : std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(fFiles.size())));
}

TBatchTotals TBatchRun::Run(const ResultHandler& onResult, const StartHandler& onStart) {
  const Clock::time_point start = Clock::now();
  const std::size_t count = fFiles.size();
  TBatchTotals totals;
  totals.total = static_cast<int>(count);
  fRecords.clear();
  // Before any file starts, on the thread that runs the batch (not the window's): it resolves
  // every name on disk.
  if (!fPlanned) {
    RefuseClashingOutputs(fFiles, fSettings);
    fPlanned = true;
  }

  // Settles one result in input order: totals, the manifest decision, then the caller.
  auto settle = [&](TBatchResult& r) {
    r.record = BatchManifestRecord(r, fFiles[r.index], fSettings);
    if (r.record) fRecords.push_back(*r.record);
    ++totals.finished;
    if (r.counted) ++totals.processed;
    if (r.outcome == TBatchOutcome::Failed) ++totals.failed;
    if (r.counted && r.outcome != TBatchOutcome::Failed) totals.savedKB += r.originalKB - r.resultKB;
    totals.elapsedMs = MillisecondsSince(start);
    if (onResult) onResult(r, totals);
  };

  const unsigned workers = count == 0 ? 0 : Workers();
  if (workers <= 1) {
    for (std::size_t i = 0; i < count && !Cancelled(); ++i) {
      if (onStart) onStart(i);
      TBatchResult r = ProcessBatchFile(fFiles[i], fSettings, i);
      settle(r);
    }
  } else {
    std::vector<std::optional<TBatchResult>> slots(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t next = 0;
    unsigned running = workers;

    auto work = [&] {
      for (;;) {
        std::size_t i = 0;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (Cancelled() || next >= count) break;
          i = next++;
        }
        if (onStart) onStart(i);
        TBatchResult r = ProcessBatchFile(fFiles[i], fSettings, i);
        std::lock_guard<std::mutex> lock(mutex);
        slots[i] = std::move(r);
        ready.notify_all();
      }
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      ready.notify_all();
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) threads.emplace_back(work);

    std::exception_ptr failure;
    try {
      std::unique_lock<std::mutex> lock(mutex);
      for (std::size_t delivered = 0; delivered < count; ++delivered) {
        ready.wait(lock, [&] { return slots[delivered].has_value() || running == 0; });
        // Every file that was started has its slot filled before its worker stops, so an empty
        // slot with no worker left is a file that a cancel kept from starting.
        if (!slots[delivered]) break;
        TBatchResult r = std::move(*slots[delivered]);
        slots[delivered].reset();
        lock.unlock();
        settle(r);
        lock.lock();
      }
    } catch (...) {
      failure = std::current_exception();
      Cancel();
    }
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
  }
  totals.cancelled = Cancelled() && totals.finished < totals.total;
  totals.elapsedMs = MillisecondsSince(start);
  return totals;
}

}  // namespace vellumo
