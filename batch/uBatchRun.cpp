#include "uBatchRun.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "uFileUtil.h"
#include "uJPEGCompressor.h"
#include "uJpegMetadata.h"
#include "uMemoryBudget.h"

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

std::vector<std::string> PlannedPaths(const TBatchPlan& plan, const TFormatSet& formats) {
  std::vector<std::string> paths;
  if (formats.Has(TImageFormat::Jpeg)) {
    for (const std::string* path : {&plan.output, &plan.thumbnail})
      if (!path->empty()) paths.push_back(*path);
  }
  // The other formats lie beside the JPEG result under their own extension.
  for (TImageFormat f : formats.Others()) {
    paths.push_back(FormatPathFor(plan.output, f));
    if (!plan.thumbnail.empty()) paths.push_back(FormatPathFor(plan.thumbnail, f));
  }
  return paths;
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
    if (SkippedUnchanged(file, settings)) continue;
    const TBatchPlan plan = PlanOutputs(file, settings);
    std::vector<std::pair<std::string, std::string>> targets;  // path, key
    for (const std::string& path : PlannedPaths(plan, settings.formats)) targets.emplace_back(path, ClashKey(path));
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
  const std::string& name = file.recordName.empty() ? file.source : file.recordName;
  TManifestRecord record =
      MakeManifestRecord(settings.manifestPrefix, name, file.config.Title(), file.config.Description(),
                         result.thumbnail, result.originalKB, result.resultKB, file.relativeDir);
  if (settings.formats.IsJpegOnly()) return record;
  // The formats written, in the order a <picture> element lists its sources; the JPEG (or the
  // original it kept) last, as the fallback every browser shows.
  for (const TFormatResult& f : result.formats) {
    if (f.outcome != TFormatOutcome::Written) continue;
    record.formats.push_back(MakeManifestFormat(settings.manifestPrefix, FormatName(f.format), f.path, f.thumbnail,
                                                f.sizeKB, file.relativeDir));
  }
  if (settings.formats.Has(TImageFormat::Jpeg)) {
    record.formats.push_back(MakeManifestFormat(settings.manifestPrefix, FormatName(TImageFormat::Jpeg), name,
                                                result.thumbnail, result.resultKB, file.relativeDir));
  }
  return record;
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
  if (SkippedUnchanged(file, settings)) {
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
    engine->SetFormats(settings.formats);
    engine->SetEncoderThreads(settings.encoderThreads);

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
      if (!settings.formats.Has(TImageFormat::Jpeg)) {
        // No JPEG: the first format written stands for the result (none when all were refused).
        for (const TFormatResult& f : engine->FormatResults())
          if (r.output.empty() && f.outcome == TFormatOutcome::Written) r.output = f.path;
      } else if (settings.replaceOriginals) {
        r.output = file.source;
      } else if (!engine->OutputFilename().empty()) {
        r.output = engine->OutputFilename();
      } else {
        r.output = engine->OutputDir() + PathToUtf8(PathFromUtf8(file.source).filename());
      }
    }
    // The engine's figures are those of the picture it made; a kept original is another one.
    if (r.outcome == TBatchOutcome::KeptOriginal) {
      const TJpegHeaderFacts kept = ReadJpegHeaderFacts(r.output);
      const bool turned = kept.orientation >= 5 && kept.orientation <= 8;
      r.width = turned ? kept.height : kept.width;
      r.height = turned ? kept.width : kept.height;
    }
    // A thumbnail the engine names is reported whenever its file is there.
    if (!engine->ThumbnailFilename().empty() && IsFile(engine->ThumbnailFilename())) {
      r.thumbnail = engine->ThumbnailFilename();
    }
    r.formats = engine->FormatResults();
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

bool SkippedUnchanged(const TBatchFile& file, const TBatchSettings& settings) {
  return settings.skipUnchanged && !file.config.Compress() && !file.config.ApplyGraphics();
}

std::uint64_t DefaultMemoryBudgetMB() { return MemoryBudgetMB(ReadMemoryLimits()); }

TJpegHeaderFacts ReadJpegHeaderFacts(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (in.get() != 0xFF || in.get() != 0xD8) return {};
  TJpegHeaderFacts facts;
  // The frame header follows a few segments; a file that goes on without one is not read on.
  for (int segment = 0; segment < 256; ++segment) {
    int marker = in.get();
    if (marker != 0xFF) return {};
    do marker = in.get(); while (marker == 0xFF);  // fill bytes
    if (marker == EOF) return {};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA) return {};  // the end, or scan data, before a frame
    const int high = in.get();
    const int low = in.get();
    if (high == EOF || low == EOF) return {};
    const int length = (high << 8) | low;
    if (length < 2) return {};
    const std::streamoff payload = length - 2;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char f[6];
      if (payload < 6 || !in.read(reinterpret_cast<char*>(f), 6)) return {};
      const std::uint64_t height = (static_cast<std::uint64_t>(f[1]) << 8) | f[2];
      const std::uint64_t width = (static_cast<std::uint64_t>(f[3]) << 8) | f[4];
      facts.pixels = width * height;
      facts.width = static_cast<int>(width);
      facts.height = static_cast<int>(height);
      facts.sequential = marker == 0xC0 || marker == 0xC1;
      // Each component's sampling factors, against the largest.
      const int count = f[5];
      int samples = 0;
      int hMax = 1;
      int vMax = 1;
      for (int i = 0; i < count && i < 4 && payload >= 6 + 3 * (i + 1); ++i) {
        unsigned char component[3];
        if (!in.read(reinterpret_cast<char*>(component), 3)) break;
        const int h = std::max(1, component[1] >> 4);
        const int v = std::max(1, component[1] & 0x0F);
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
        samples += h * v;
      }
      if (count >= 1 && count <= 4 && samples > 0) {
        facts.samplesPerPixel = static_cast<double>(samples) / (hMax * vMax);
      }
      return facts;
    }
    static constexpr char kExifId[] = "Exif\0";  // with the terminator: "Exif\0\0"
    if (marker == 0xE1 && payload >= 6) {
      TBytes data(static_cast<std::size_t>(payload));
      if (!in.read(reinterpret_cast<char*>(data.data()), payload)) return {};
      if (std::memcmp(data.data(), kExifId, 6) == 0 && facts.orientation == 1) {
        facts.orientation = ExifOrientation(data);
      }
      continue;
    }
    if (!in.seekg(payload, std::ios::cur)) return {};
  }
  return {};
}

std::uint64_t EstimatedFileMemory(const TBatchFile& file, const TBatchSettings& settings,
                                  const TJpegHeaderFacts& facts, std::uint64_t fileBytes) {
  if (file.setupFailure || SkippedUnchanged(file, settings)) return 0;
  // The source's bytes and the result's, each about as large.
  const std::uint64_t bytes = 2 * fileBytes;
  const TImageConfig& c = file.config;
  // WebP and AVIF: the upright picture, the graphics step's copy, the encoder's YUV planes and
  // libaom's own buffers, about ten bytes a pixel; the JPEG is done before them.
  const std::uint64_t formats = settings.formats.IsJpegOnly() ? 0 : 10 * facts.pixels;
  if (!c.Compress() && !c.ApplyGraphics()) return bytes + formats;  // the original's bytes are kept
  const bool streamed = TJPEGCompressor::Streams(true, c.Compress(), c.ApplyGraphics(), c.TargetKB(), facts.orientation);
  TJpegWorkFacts work;
  work.pixels = facts.pixels;
  work.samplesPerPixel = facts.samplesPerPixel;
  work.progressive = !facts.sequential;
  return bytes + std::max(formats, RecodeWorkingBytes(work, streamed, settings.encoding));
}

TThreadStarter DefaultThreadStarter() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

namespace {

// A failed result that needs no memory to be made: its texts are added when they can be.
TBatchResult FailedResult(const TBatchFile& file, std::size_t index, const std::exception* e) noexcept {
  TBatchResult r;
  r.index = index;
  r.outcome = TBatchOutcome::Failed;
  try {
    r.source = file.source;
    r.failure = e ? FailureLine(*e) : std::string("Exception: unknown failure");
  } catch (...) {
    // Out of memory: the file still fails, without its texts.
  }
  return r;
}

// ProcessBatchFile that never throws: what escapes it (memory running out while a failure is
// being put into words) makes the file fail instead of ending the worker and with it the process.
TBatchResult ProcessOrFail(const TBatchFile& file, const TBatchSettings& settings, std::size_t index) noexcept {
  try {
    return ProcessBatchFile(file, settings, index);
  } catch (const std::exception& e) {
    return FailedResult(file, index, &e);
  } catch (...) {
    return FailedResult(file, index, nullptr);
  }
}

// Calls a handler that only reports; its failure is not the run's.
template <typename Handler, typename... Args>
void Report(const Handler& handler, Args&&... args) noexcept {
  if (!handler) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
  }
}

}  // namespace

TBatchRun::TBatchRun(std::vector<TBatchFile> files, TBatchSettings settings)
    : fFiles(std::move(files)), fSettings(std::move(settings)) {}

std::uint64_t TBatchRun::MemoryBudget() const {
  const std::uint64_t mb = fSettings.memoryBudgetMB > 0 ? fSettings.memoryBudgetMB : DefaultMemoryBudgetMB();
  return mb * 1024 * 1024;
}

unsigned TBatchRun::Workers() const {
  unsigned workers = fSettings.jobs > 0 ? static_cast<unsigned>(fSettings.jobs)
                                        : std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(fFiles.size())));
}

TBatchTotals TBatchRun::Run(const ResultHandler& onResult, const StartHandler& onStart,
                            const FinishHandler& onFinish) {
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

  // Settles one result as soon as it is done: totals, the manifest decision, then the caller.
  // Records are kept by the file's place and listed in input order at the end.
  std::vector<std::optional<TManifestRecord>> recordAt(count);
  auto settle = [&](TBatchResult& r) {
    r.record = BatchManifestRecord(r, fFiles[r.index], fSettings);
    if (r.record) recordAt[r.index] = *r.record;
    ++totals.finished;
    if (r.counted) ++totals.processed;
    if (r.outcome == TBatchOutcome::Failed) ++totals.failed;
    if (r.counted && r.outcome != TBatchOutcome::Failed) totals.savedKB += r.originalKB - r.resultKB;
    totals.elapsedMs = MillisecondsSince(start);
    if (onResult) onResult(r, totals);
  };
  auto listRecords = [&] {
    fRecords.clear();
    for (std::optional<TManifestRecord>& record : recordAt) {
      if (record) fRecords.push_back(std::move(*record));
    }
  };

  const unsigned workers = count == 0 ? 0 : Workers();
  // A WebP or AVIF encode threads within its photo: the cores are shared out among the workers.
  if (fSettings.encoderThreads <= 0 && workers > 0)
    fSettings.encoderThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / workers));
  // What each file is expected to take, and the order workers take the files in: the largest
  // first, so the last file to finish is a small one. With one worker the files simply go in
  // input order.
  std::vector<std::uint64_t> cost(count, 0);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::uint64_t budget = MemoryBudget();
  if (workers > 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const TBatchFile& file = fFiles[i];
      if (file.setupFailure || SkippedUnchanged(file, fSettings)) continue;
      std::error_code ec;
      std::uint64_t bytes = fs::file_size(PathFromUtf8(file.source), ec);
      if (ec) bytes = 0;
      cost[i] = EstimatedFileMemory(file, fSettings, ReadJpegHeaderFacts(file.source), bytes);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
  }

  // Each file waits to be started, is being worked on, or is done, its result in its slot until
  // the calling thread settles it; `finished` holds the done ones in the order they finished.
  enum class TSlot : std::uint8_t { Waiting, Running, Done };
  std::vector<TSlot> state(count, TSlot::Waiting);
  std::vector<TBatchResult> results(count);
  std::deque<std::size_t> finished;
  std::mutex mutex;
  std::condition_variable ready;
  std::size_t next = 0;         // in `order`: no file before it is waiting
  unsigned running = 0;         // workers that have not stopped
  std::uint64_t inFlight = 0;   // the estimates of the files in progress

  // The next file to start, under the lock; none after a cancel or once all have started. With
  // `wait` the next file does not fit the budget beside those in progress yet; one that is
  // larger than the whole budget runs once nothing else does.
  auto take = [&](bool& wait) -> std::optional<std::size_t> {
    wait = false;
    while (next < count && state[order[next]] != TSlot::Waiting) ++next;
    if (Cancelled() || next >= count) return std::nullopt;
    const std::size_t i = order[next];
    if (inFlight > 0 && cost[i] > budget - std::min(inFlight, budget)) {
      wait = true;
      return std::nullopt;
    }
    state[i] = TSlot::Running;
    inFlight += cost[i];
    ++next;
    return i;
  };
  // One file from start to result, outside the lock.
  auto process = [&](std::size_t i) {
    Report(onStart, i);
    TBatchResult r = ProcessOrFail(fFiles[i], fSettings, i);
    Report(onFinish, i);
    std::lock_guard<std::mutex> lock(mutex);
    results[i] = std::move(r);
    state[i] = TSlot::Done;
    finished.push_back(i);
    inFlight -= cost[i];
    ready.notify_all();
  };
  auto work = [&] {
    try {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        bool wait = false;
        const std::optional<std::size_t> i = take(wait);
        if (wait) {
          // A file in progress ends (and wakes this) before the next one can fit.
          ready.wait(lock);
          continue;
        }
        if (!i) break;
        lock.unlock();
        process(*i);
        lock.lock();
      }
    } catch (...) {
      // Only the lock can throw here. A file this worker had taken is done by the calling
      // thread once no worker is left.
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    ready.notify_all();
  };

  // Workers beside the calling thread, as many as can be started: a system out of threads or
  // memory refuses some, and the run goes on with the others (or on the calling thread alone).
  // A refused start leaves no thread behind that would have to be joined.
  std::vector<std::thread> threads;
  if (workers > 1) {
    const TThreadStarter startThread = fStartThread ? fStartThread : DefaultThreadStarter();
    bool room = true;
    try {
      threads.reserve(workers);  // so that keeping a started thread cannot fail
    } catch (...) {
      room = false;
    }
    for (unsigned t = 0; room && t < workers; ++t) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
      }
      try {
        threads.push_back(startThread(work));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        ready.notify_all();
        break;
      }
    }
  }

  std::exception_ptr failure;
  try {
    std::unique_lock<std::mutex> lock(mutex);
    std::size_t undone = 0;  // every file before it is done
    for (;;) {
      ready.wait(lock, [&] { return !finished.empty() || running == 0; });
      if (!finished.empty()) {
        const std::size_t i = finished.front();
        finished.pop_front();
        TBatchResult r = std::move(results[i]);
        lock.unlock();
        settle(r);
        lock.lock();
        continue;
      }
      // No worker is left: none was started (one worker, or none could be), or all have
      // stopped. What is not done yet the calling thread does itself, in input order, unless a
      // cancel keeps it from starting.
      while (undone < count && state[undone] == TSlot::Done) ++undone;
      if (undone >= count || Cancelled()) break;
      const std::size_t d = undone;
      state[d] = TSlot::Running;
      inFlight += cost[d];
      lock.unlock();
      process(d);
      lock.lock();
    }
  } catch (...) {
    failure = std::current_exception();
    Cancel();
  }
  for (std::thread& t : threads) t.join();
  listRecords();
  if (failure) std::rethrow_exception(failure);
  // A cancel that came before the end is a cancel, also when every file had started by then.
  totals.cancelled = Cancelled();
  totals.elapsedMs = MillisecondsSince(start);
  return totals;
}

}  // namespace vellumo
