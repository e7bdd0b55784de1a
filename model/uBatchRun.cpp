/*
 * Runs a list of images through the JPEG engine and reports the results in input order, whatever
 * order they finish in. ProcessBatchFile turns one file into one result and converts exceptions
 * from the engine into failed results. Run calls it directly or from worker threads that fill one
 * slot per file; the calling thread empties the slots in order and settles totals, manifest record
 * and result callback there. A cancel stops further files from starting, while files already begun
 * still finish.
 */
#include "uBatchRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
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

}  // namespace

std::string FinishedLine(int processed) {
  return "Finished processing " + std::to_string(processed) + " .jpg files. ";
}

std::string TotalSavedLine(std::uint64_t savedKB) {
  return "Total saved (KB): " + std::to_string(savedKB);
}

// Switches to whole seconds from 1000 ms on and drops the remainder: 999 is shown as 999 ms, 1999
// as 1 s.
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

void DecideManifestRecord(TBatchResult& result, const TBatchFile& file,
                          const TBatchSettings& settings) {
  if (!WantsManifestRecord(result, file)) return;
  result.record = MakeManifestRecord(settings.manifestPrefix,
                                     file.recordName.empty() ? file.source : file.recordName,
                                     file.config.Title(), file.config.Description(),
                                     result.thumbnail, result.originalKB, result.resultKB);
}

TBatchResult ProcessBatchFile(const TBatchFile& file, const TBatchSettings& settings,
                              std::size_t index) {
  const Clock::time_point start = Clock::now();
  TBatchResult r;
  r.index = index;
  r.source = file.source;
  // A file that could not be set up becomes a failed result with its stored reason, so one bad
  // entry does not stop the batch. Like the skip below, it returns before counted and elapsedMs
  // are set.
  if (file.setupFailure) {
    r.outcome = TBatchOutcome::Failed;
    r.failure = *file.setupFailure;
    return r;
  }
  if (settings.skipUnchanged && !file.config.Compress() && !file.config.ApplyGraphics()) {
    r.outcome = TBatchOutcome::Skipped;
    return r;
  }
  try {
    const auto engine = std::make_unique<TJPEGCompressor>();
    engine->SetCreateThumbnail(settings.createThumbnails);
    engine->SetThumbnailSizePx(settings.thumbnailSizePx);
    ApplyImageConfig(*engine, file.config);
    // An empty output folder stays unset: the engine would read it back as a lone delimiter.
    if (!settings.outputDir.empty()) engine->SetOutputDir(settings.outputDir);
    engine->SetReplaceOriginal(settings.replaceOriginals);
    engine->SetMaxPixels(settings.maxPixels);

    engine->Process(file.source, true);

    // Reached only when Process returns without throwing. A failure the engine reports through its
    // outcome is therefore counted both as processed and as failed.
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
        // Joined by plain concatenation, so the engine's folder has to end in a delimiter: "out/"
        // and the source "in/a.jpg" give "out/a.jpg".
        r.output = engine->OutputDir() + PathToUtf8(PathFromUtf8(file.source).filename());
      }
    }
    // A thumbnail the engine names is reported whenever its file is there.
    if (!engine->ThumbnailFilename().empty() && IsFile(engine->ThumbnailFilename())) {
      r.thumbnail = engine->ThumbnailFilename();
    }
  } catch (const std::exception& e) {
    // Starts over from an empty result so that sizes or paths stored before the throw do not reach
    // the totals or the manifest.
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
  // A jobs value of 0 or below asks the hardware, which may report 0, hence the floor of 1. The
  // cap at the file count avoids idle threads: 8 jobs for 3 files give 3 workers.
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

  // Settles one result in input order: totals, the manifest decision, then the caller.
  auto settle = [&](TBatchResult& r) {
    // The record is decided before onResult runs, so the handler sees it together with totals that
    // already include this file.
    DecideManifestRecord(r, fFiles[r.index], fSettings);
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
    // One slot per input index. The slots, next and running are shared with the workers and
    // touched only under the mutex once the threads exist.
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
          // The break also leaves this inner block and so releases the mutex, which is not
          // recursive and is taken again after the loop.
          if (Cancelled() || next >= count) break;
          // Indexes go out in rising order without gaps, so the started files form an unbroken run
          // from 0 and delivery can stop at the first slot that stays empty.
          i = next++;
        }
        // Called on the worker thread outside the lock, so calls for different files can overlap.
        if (onStart) onStart(i);
        TBatchResult r = ProcessBatchFile(fFiles[i], fSettings, i);
        std::lock_guard<std::mutex> lock(mutex);
        slots[i] = std::move(r);
        ready.notify_all();
      }
      std::lock_guard<std::mutex> lock(mutex);
      // Counted down under the mutex so that the delivery loop cannot miss the change between
      // testing its condition and going to sleep.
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
        // Dropping the lock while the totals and the caller's handler run lets workers go on
        // storing results.
        lock.unlock();
        settle(r);
        lock.lock();
      }
    } catch (...) {
      // Holds a throw, for instance from onResult, until the workers are joined, because
      // destroying a joinable thread ends the program. The lock ends with the try block, so
      // workers can still take the mutex and finish.
      failure = std::current_exception();
      Cancel();
    }
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
  }
  // A cancel that comes after the last file was settled does not mark the run as cancelled.
  totals.cancelled = Cancelled() && totals.finished < totals.total;
  totals.elapsedMs = MillisecondsSince(start);
  return totals;
}

}  // namespace vellumo
