#include "uRunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "uContentHash.h"
#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJSONWriter.h"
#include "uFormatJob.h"
#include "uOutputSettings.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

const char* const kJournalStem = ".vellumo-done";
const char* const kJournalExtension = ".jsonl";

using TStamp = TRunJournal::TStamp;

void CloseFd(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}
using TEntry = TRunJournal::TEntry;

std::optional<TStamp> StampOf(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  const fs::path p = PathFromUtf8(path);
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  TStamp s;
  s.size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  s.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return s;
#else
  struct stat st {};
  if (::stat(PathFromUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
#endif
}

std::optional<std::string> HashOf(const std::string& path) {
  try {
    return FileSha256Hex(PathFromUtf8(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the file at `path` is the one recorded: same size and time, or else same bytes (then
// `now` is its new stamp, for the journal to remember).
bool Matches(const std::string& path, const TStamp& stamp, const std::string& hash,
             std::optional<TStamp>& now) {
  now = StampOf(path);
  if (!now || now->size != stamp.size) return false;
  if (*now == stamp) {
    now.reset();
    return true;
  }
  const std::optional<std::string> h = HashOf(path);
  return h && *h == hash;
}

// The part of `path` after the output folder (as PlanOutputs builds it), "/" between parts.
std::string BelowOutput(const TBatchFile& file, const std::string& path) {
  const std::string name = path.substr(FileNameStart(path));
  return file.relativeDir.empty() ? name : file.relativeDir + "/" + name;
}

const char* OutcomeName(TBatchOutcome o) {
  return o == TBatchOutcome::KeptOriginal ? "kept-original" : "compressed";
}

void PutStamp(std::string& line, const char* name, const TStamp& s) {
  line += std::string(", \"") + name + "Size\": " + std::to_string(s.size);
  line += std::string(", \"") + name + "Mtime\": " + std::to_string(s.mtimeNs);
}

std::string EntryLine(const TEntry& e) {
  std::string line = "{\"output\": " + JSONQuote(std::string_view(e.output));
  line += ", \"source\": " + JSONQuote(std::string_view(e.source));
  PutStamp(line, "source", e.sourceStamp);
  line += ", \"sourceSHA256\": \"" + e.sourceHash + "\"";
  line += ", \"settings\": \"" + e.settings + "\"";
  line += ", \"status\": \"" + std::string(OutcomeName(e.outcome)) + "\"";
  line += ", \"originalKB\": " + std::to_string(e.originalKB);
  line += ", \"compressedKB\": " + std::to_string(e.compressedKB);
  line += ", \"resultKB\": " + std::to_string(e.resultKB);
  line += ", \"width\": " + std::to_string(e.width);
  line += ", \"height\": " + std::to_string(e.height);
  PutStamp(line, "output", e.outputStamp);
  line += ", \"outputSHA256\": \"" + e.outputHash + "\"";
  line += ", \"thumbnail\": " + JSONQuote(std::string_view(e.thumbnail));
  PutStamp(line, "thumbnail", e.thumbnailStamp);
  line += ", \"thumbnailSHA256\": \"" + e.thumbnailHash + "\"";
  if (!e.formats.empty()) {
    line += ", \"formats\": [";
    for (std::size_t i = 0; i < e.formats.size(); ++i) {
      const TEntry::TFormat& f = e.formats[i];
      const TFormatResult& r = f.result;
      if (i) line += ", ";
      line += "{\"format\": \"" + std::string(FormatName(r.format)) + "\"";
      line += ", \"status\": \"" + std::string(FormatOutcomeName(r.outcome)) + "\"";
      line += ", \"output\": " + JSONQuote(std::string_view(r.path));
      line += ", \"sizeBytes\": " + std::to_string(r.sizeBytes);
      line += ", \"sizeKB\": " + std::to_string(r.sizeKB);
      line += ", \"width\": " + std::to_string(r.width);
      line += ", \"height\": " + std::to_string(r.height);
      line += ", \"quality\": " + std::to_string(r.quality);
      line += ", \"scale\": " + std::to_string(r.scale);
      line += ", \"encodes\": " + std::to_string(r.encodes);
      PutStamp(line, "output", f.stamp);
      line += ", \"outputSHA256\": \"" + f.hash + "\"";
      line += ", \"thumbnail\": " + JSONQuote(std::string_view(r.thumbnail));
      PutStamp(line, "thumbnail", f.thumbnailStamp);
      line += ", \"thumbnailSHA256\": \"" + f.thumbnailHash + "\"}";
    }
    line += "]";
  }
  line += "}\n";
  return line;
}

std::optional<TEntry> ParseEntry(const std::string& line) {
  try {
    const nlohmann::json j = nlohmann::json::parse(line);
    TEntry e;
    auto stamp = [&](const char* name) {
      return TStamp{j.at(std::string(name) + "Size").get<std::uint64_t>(),
                    j.at(std::string(name) + "Mtime").get<std::int64_t>()};
    };
    e.output = j.at("output").get<std::string>();
    e.source = j.at("source").get<std::string>();
    e.sourceStamp = stamp("source");
    e.sourceHash = j.at("sourceSHA256").get<std::string>();
    e.settings = j.at("settings").get<std::string>();
    const std::string status = j.at("status").get<std::string>();
    if (status == "compressed") e.outcome = TBatchOutcome::Compressed;
    else if (status == "kept-original") e.outcome = TBatchOutcome::KeptOriginal;
    else return std::nullopt;
    e.originalKB = j.at("originalKB").get<std::uint64_t>();
    e.compressedKB = j.at("compressedKB").get<std::uint64_t>();
    e.resultKB = j.at("resultKB").get<std::uint64_t>();
    e.width = j.at("width").get<int>();
    e.height = j.at("height").get<int>();
    e.outputStamp = stamp("output");
    e.outputHash = j.at("outputSHA256").get<std::string>();
    e.thumbnail = j.at("thumbnail").get<std::string>();
    e.thumbnailStamp = stamp("thumbnail");
    e.thumbnailHash = j.at("thumbnailSHA256").get<std::string>();
    if (const auto list = j.find("formats"); list != j.end()) {
      for (const nlohmann::json& jf : *list) {
        TEntry::TFormat f;
        TFormatResult& r = f.result;
        if (!FormatFromName(jf.at("format").get<std::string>(), r.format) || r.format == TImageFormat::Jpeg) {
          return std::nullopt;
        }
        const std::string verdict = jf.at("status").get<std::string>();
        if (verdict == FormatOutcomeName(TFormatOutcome::Written)) r.outcome = TFormatOutcome::Written;
        else if (verdict == FormatOutcomeName(TFormatOutcome::NotSmaller)) r.outcome = TFormatOutcome::NotSmaller;
        else return std::nullopt;
        r.path = jf.at("output").get<std::string>();
        r.sizeBytes = jf.at("sizeBytes").get<std::uint64_t>();
        r.sizeKB = jf.at("sizeKB").get<std::uint64_t>();
        r.width = jf.at("width").get<int>();
        r.height = jf.at("height").get<int>();
        r.quality = jf.at("quality").get<int>();
        r.scale = jf.at("scale").get<int>();
        r.encodes = jf.at("encodes").get<int>();
        f.stamp = TStamp{jf.at("outputSize").get<std::uint64_t>(), jf.at("outputMtime").get<std::int64_t>()};
        f.hash = jf.at("outputSHA256").get<std::string>();
        r.thumbnail = jf.at("thumbnail").get<std::string>();
        f.thumbnailStamp =
            TStamp{jf.at("thumbnailSize").get<std::uint64_t>(), jf.at("thumbnailMtime").get<std::int64_t>()};
        f.thumbnailHash = jf.at("thumbnailSHA256").get<std::string>();
        if (r.outcome == TFormatOutcome::Written && f.hash.size() != 64) return std::nullopt;
        e.formats.push_back(std::move(f));
      }
      if (e.formats.empty()) return std::nullopt;
    }
    // Only a line with other formats may lack a JPEG result.
    const bool jpegOk = e.outputHash.size() == 64 || (e.outputHash.empty() && !e.formats.empty());
    if (e.output.empty() || e.sourceHash.size() != 64 || !jpegOk) return std::nullopt;
    return e;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string SkippedDoneLine(int skipped) {
  return "Skipped " + std::to_string(skipped) + " already done. ";
}

std::string TRunJournal::JournalName(unsigned shard, unsigned count) {
  if (count <= 1) return std::string(kJournalStem) + kJournalExtension;
  return std::string(kJournalStem) + "." + std::to_string(shard) + "-of-" + std::to_string(count) +
         kJournalExtension;
}

TRunJournal::TRunJournal(std::string outputDir, std::string ownName)
    : fOutputDir(std::move(outputDir)), fOwnPath(PathFromUtf8(fOutputDir) / PathFromUtf8(ownName)) {
  std::error_code ec;
  std::vector<fs::path> others;
  for (fs::directory_iterator it(PathFromUtf8(fOutputDir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    if (name.starts_with(kJournalStem) && name.ends_with(kJournalExtension) &&
        it->path().filename() != fOwnPath.filename()) {
      others.push_back(it->path());
    }
  }
  for (const fs::path& p : others) Load(p, false);
  Load(fOwnPath, true);
}

TRunJournal::~TRunJournal() {
  if (fFd >= 0) CloseFd(fFd);
}

void TRunJournal::Load(const fs::path& path, bool own) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // A line cut by a kill has no line break at its end: getline then reaches the end of file.
    // (The next line appended starts on a line of its own: Append looks at the file's end.)
    if (in.eof()) break;
    std::optional<TEntry> e = ParseEntry(line);
    if (!e) continue;
    if (own) {
      ++fOwnLines;
      fOwn[e->output] = *e;
    }
    fEntries[e->output].push_back(std::move(*e));
  }
}

std::optional<TBatchResult> TRunJournal::Done(const TBatchFile& file, const TBatchSettings& settings,
                                              std::size_t index) {
  const std::optional<TStamp> source = StampOf(file.source);
  if (source) fSeenSources[file.source] = *source;
  if (!source || file.setupFailure || fOutputDir.empty()) return std::nullopt;
  if (SkippedUnchanged(file, settings)) return std::nullopt;
  const TBatchPlan plan = PlanOutputs(file, settings);
  const auto found = fEntries.find(BelowOutput(file, plan.output));
  if (found == fEntries.end()) return std::nullopt;
  const std::string key = OutputSettingsKey(file.config, settings);
  std::optional<std::string> sourceHash;  // read once, only when a size matches but not the time
  for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
    const TEntry& e = *it;
    if (e.settings != key || e.sourceStamp.size != source->size) continue;
    const bool sourceMoved = e.source != file.source || !(e.sourceStamp == *source);
    if (sourceMoved) {
      if (!sourceHash) sourceHash = HashOf(file.source).value_or(std::string());
      if (*sourceHash != e.sourceHash) continue;
    }
    // The key holds the format set, so a line of this key vouches for what this run writes;
    // a line that does not (edited, or of another shape) is not trusted.
    if (e.HasJpeg() != settings.formats.Has(TImageFormat::Jpeg)) continue;
    if (e.formats.size() != settings.formats.Others().size()) continue;
    std::optional<TStamp> output, thumbnail;
    if (e.HasJpeg()) {
      if (!Matches(plan.output, e.outputStamp, e.outputHash, output)) continue;
      if (!e.thumbnail.empty()) {
        if (plan.thumbnail.empty() || BelowOutput(file, plan.thumbnail) != e.thumbnail ||
            !Matches(plan.thumbnail, e.thumbnailStamp, e.thumbnailHash, thumbnail)) {
          continue;
        }
      }
    }
    // Each other format's image and thumbnail, where this run would write them, under the same
    // rules; a refused one is refused again by the same source and settings.
    std::vector<TFormatResult> formats;
    std::vector<std::pair<std::optional<TStamp>, std::optional<TStamp>>> formatStamps;
    bool formatsHold = true;
    const std::vector<TImageFormat> others = settings.formats.Others();
    for (std::size_t i = 0; i < e.formats.size() && formatsHold; ++i) {
      const TEntry::TFormat& f = e.formats[i];
      TFormatResult r = f.result;
      std::optional<TStamp> image, thumb;
      r.path = FormatPathFor(plan.output, r.format);
      formatsHold = r.format == others[i] && BelowOutput(file, r.path) == f.result.path;
      if (formatsHold && r.outcome == TFormatOutcome::Written) {
        formatsHold = Matches(r.path, f.stamp, f.hash, image);
        if (formatsHold && !f.result.thumbnail.empty()) {
          r.thumbnail = plan.thumbnail.empty() ? std::string() : FormatPathFor(plan.thumbnail, r.format);
          formatsHold = !r.thumbnail.empty() && BelowOutput(file, r.thumbnail) == f.result.thumbnail &&
                        Matches(r.thumbnail, f.thumbnailStamp, f.thumbnailHash, thumb);
        }
      }
      formats.push_back(std::move(r));
      formatStamps.emplace_back(image, thumb);
    }
    if (!formatsHold) continue;
    bool restamped = false;
    for (const auto& [image, thumb] : formatStamps) restamped = restamped || image || thumb;
    if (sourceMoved || output || thumbnail || restamped) {
      // Proven by reading the bytes: remembered with the new stamps, so the next run need not.
      TEntry fresh = e;
      fresh.source = file.source;
      fresh.sourceStamp = *source;
      if (output) fresh.outputStamp = *output;
      if (thumbnail) fresh.thumbnailStamp = *thumbnail;
      for (std::size_t i = 0; i < formatStamps.size(); ++i) {
        if (formatStamps[i].first) fresh.formats[i].stamp = *formatStamps[i].first;
        if (formatStamps[i].second) fresh.formats[i].thumbnailStamp = *formatStamps[i].second;
      }
      try {
        Append(EntryLine(fresh));
        ++fOwnLines;
        fOwn[fresh.output] = fresh;
      } catch (const std::exception&) {
        // Only the next run's shortcut is lost.
      }
    }
    TBatchResult r;
    r.index = index;
    r.source = file.source;
    r.outcome = e.outcome;
    r.counted = true;
    r.originalKB = e.originalKB;
    r.compressedKB = e.compressedKB;
    r.resultKB = e.resultKB;
    r.width = e.width;
    r.height = e.height;
    r.output = plan.output;
    if (!e.thumbnail.empty()) r.thumbnail = plan.thumbnail;
    if (!e.HasJpeg()) {
      // As the run reports it: the first format written stands for the result.
      r.output.clear();
      for (const TFormatResult& f : formats)
        if (r.output.empty() && f.outcome == TFormatOutcome::Written) r.output = f.path;
    }
    r.formats = std::move(formats);
    return r;
  }
  return std::nullopt;
}

void TRunJournal::Record(const TBatchFile& file, const TBatchSettings& settings, const TBatchResult& result) {
  if (!result.counted || fOutputDir.empty()) return;
  if (result.outcome != TBatchOutcome::Compressed && result.outcome != TBatchOutcome::KeptOriginal) return;
  const bool jpeg = settings.formats.Has(TImageFormat::Jpeg);
  // Without JPEG no format may have been written (all refused as not smaller).
  if ((jpeg && result.output.empty()) || settings.replaceOriginals) return;
  // A format that failed or stayed in memory is done again next time.
  if (result.formats.size() != settings.formats.Others().size()) return;
  for (const TFormatResult& f : result.formats) {
    if (f.outcome != TFormatOutcome::Written && f.outcome != TFormatOutcome::NotSmaller) return;
  }
  // A source changed while it was processed may not match its result: done again next time.
  const auto seen = fSeenSources.find(file.source);
  const std::optional<TStamp> source = StampOf(file.source);
  if (seen == fSeenSources.end() || !source || !(*source == seen->second)) return;
  TEntry e;
  const TBatchPlan plan = PlanOutputs(file, settings);
  // A line is found by where the JPEG result goes, also in a run that writes none.
  e.output = BelowOutput(file, jpeg ? result.output : plan.output);
  e.source = file.source;
  e.sourceStamp = *source;
  e.settings = OutputSettingsKey(file.config, settings);
  e.outcome = result.outcome;
  e.originalKB = result.originalKB;
  e.compressedKB = result.compressedKB;
  e.resultKB = result.resultKB;
  e.width = result.width;
  e.height = result.height;
  const std::optional<std::string> sourceHash = HashOf(file.source);
  if (!sourceHash) return;
  e.sourceHash = *sourceHash;
  if (jpeg) {
    const std::optional<TStamp> output = StampOf(result.output);
    const std::optional<std::string> outputHash = HashOf(result.output);
    if (!output || !outputHash) return;
    e.outputStamp = *output;
    e.outputHash = *outputHash;
  }
  for (const TFormatResult& f : result.formats) {
    TEntry::TFormat entry;
    entry.result = f;
    entry.result.bytes.clear();
    entry.result.failure.clear();
    entry.result.path = BelowOutput(file, f.path);
    entry.result.thumbnail.clear();
    if (f.outcome == TFormatOutcome::Written) {
      const std::optional<TStamp> stamp = StampOf(f.path);
      const std::optional<std::string> hash = HashOf(f.path);
      if (!stamp || !hash) return;
      entry.stamp = *stamp;
      entry.hash = *hash;
      if (!f.thumbnail.empty()) {
        const std::optional<TStamp> thumb = StampOf(f.thumbnail);
        const std::optional<std::string> thumbHash = HashOf(f.thumbnail);
        if (!thumb || !thumbHash) return;
        entry.result.thumbnail = BelowOutput(file, f.thumbnail);
        entry.thumbnailStamp = *thumb;
        entry.thumbnailHash = *thumbHash;
      }
    }
    e.formats.push_back(std::move(entry));
  }
  if (jpeg && !result.thumbnail.empty()) {
    const std::optional<TStamp> thumb = StampOf(result.thumbnail);
    const std::optional<std::string> thumbHash = HashOf(result.thumbnail);
    if (!thumb || !thumbHash) return;
    e.thumbnail = BelowOutput(file, result.thumbnail);
    e.thumbnailStamp = *thumb;
    e.thumbnailHash = *thumbHash;
  }
  // The source must still be what the result was made from after it was read for its hash.
  const std::optional<TStamp> after = StampOf(file.source);
  if (!after || !(*after == *source)) return;
  Append(EntryLine(e));
  ++fOwnLines;
  fOwn[e.output] = e;
  fEntries[e.output].push_back(std::move(e));
}

namespace {

// Whether the file ends in a cut line: not empty, and its last byte no line break.
bool EndsCut(int fd) {
  char last = '\n';
#ifdef _WIN32
  const __int64 size = ::_lseeki64(fd, 0, SEEK_END);
  if (size <= 0 || ::_lseeki64(fd, size - 1, SEEK_SET) < 0 || ::_read(fd, &last, 1) != 1) return false;
#else
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || ::pread(fd, &last, 1, st.st_size - 1) != 1) return false;
#endif
  return last != '\n';
}

}  // namespace

void TRunJournal::LockOwn() {
  // Another run into the same folder may compact the journal meanwhile, putting a new file in its
  // place: a line appended to the old one would be lost, so the lock is taken on the file that
  // stands at the path once the lock is held.
  for (int attempt = 0;; ++attempt) {
    if (fFd < 0) {
      std::error_code ec;
      fs::create_directories(fOwnPath.parent_path(), ec);
#ifdef _WIN32
      fFd = ::_open(fOwnPath.string().c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
      fFd = ::open(fOwnPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
#endif
      if (fFd < 0) throw EFileError("Cannot open the journal " + PathToUtf8(fOwnPath) + ": " + std::strerror(errno),
                                    std::strerror(errno));
    }
#ifdef _WIN32
    // Windows denies replacing a file another process holds open, so the journal is not
    // swapped under a writer there; no lock is taken.
    return;
#else
    int locked;
    do locked = ::flock(fFd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    // A file system without locks: appends are still whole lines, as they were before locking.
    if (locked != 0) return;
    struct stat held {}, named {};
    if (attempt >= 100 || (::fstat(fFd, &held) == 0 && ::stat(fOwnPath.c_str(), &named) == 0 &&
                           held.st_dev == named.st_dev && held.st_ino == named.st_ino)) {
      return;
    }
    CloseFd(fFd);  // drops the lock on the file that was replaced
    fFd = -1;
#endif
  }
}

void TRunJournal::UnlockOwn() noexcept {
#ifndef _WIN32
  if (fFd >= 0) ::flock(fFd, LOCK_UN);
#endif
}

void TRunJournal::Append(std::string line) {
  LockOwn();
  struct TUnlock {
    TRunJournal& journal;
    ~TUnlock() { journal.UnlockOwn(); }
  } unlock{*this};
  if (EndsCut(fFd)) line.insert(line.begin(), '\n');
  fAppended = true;
  // One write per line: a kill leaves the line whole or cut, never mixed with another.
#ifdef _WIN32
  const bool ok = ::_write(fFd, line.data(), static_cast<unsigned>(line.size())) == static_cast<int>(line.size()) &&
                  ::_commit(fFd) == 0;
#else
  const bool ok = ::write(fFd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                  ::fdatasync(fFd) == 0;
#endif
  if (!ok) throw EFileError("Cannot write the journal " + PathToUtf8(fOwnPath) + ": " + std::strerror(errno),
                            std::strerror(errno));
}

void TRunJournal::Compact() {
  if (!fAppended && fOwnLines <= fOwn.size()) return;
  try {
    LockOwn();
  } catch (const std::exception&) {
    return;  // the longer journal says the same
  }
  // The lines as they stand now, also those other runs appended since this one read the file:
  // the latest line for each result stays.
  std::map<std::string, TEntry> latest;
  std::size_t lines = 0;
  {
    std::ifstream in(fOwnPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
      std::optional<TEntry> e = ParseEntry(line);
      if (!e) continue;
      ++lines;
      latest[e->output] = std::move(*e);
    }
  }
  if (lines > latest.size()) {
    std::string text;
    for (const auto& [output, entry] : latest) text += EntryLine(entry);
    try {
      // Atomically, and while the lock is held: a kill keeps the old file, and no other run
      // appends to the old file once it is replaced.
      WriteFileAtomic(fOwnPath, text);
    } catch (const std::exception&) {
      // The longer journal says the same.
    }
  }
  // Closing drops the lock; a later line goes to the file that stands there now.
  CloseFd(fFd);
  fFd = -1;
  fOwnLines = latest.size();
  fOwn = std::move(latest);
  fAppended = false;
}

}  // namespace vellumo
