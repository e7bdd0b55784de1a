#include "uCli.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

#include "uFileUtil.h"
#include "uJSONWriter.h"
#include "uManifest.h"

namespace fs = std::filesystem;

namespace vellumo::cli {

const char* const kUsage =
    "Usage: vellumo-cli [options] PATH...\n"
    "Makes JPEG photographs smaller. PATH is a JPEG file or a folder (its *.jpg and *.jpeg files).\n"
    "\n"
    "Where results go (one of them is required):\n"
    "  -o, --output DIR          write results into DIR (created when missing)\n"
    "      --replace-originals   write smaller results over the originals\n"
    "\n"
    "Compression:\n"
    "  -q, --quality N           JPEG quality 1..100 (default 80)\n"
    "  -t, --target-kb N         search for a quality that makes each file at most N KB\n"
    "      --no-compress         do not re-encode (graphics changes still apply)\n"
    "\n"
    "Graphics (any of these switches graphics alteration on):\n"
    "      --max-width N         shrink to at most N pixels wide\n"
    "      --max-height N        shrink to at most N pixels high\n"
    "      --resample MODE       none | fastest | recommended | best (default recommended)\n"
    "      --rotate DEGREES      0 | 90 | 180 | 270 (90 turns counter-clockwise)\n"
    "      --thumbnails          also write NAME_thumbnail.EXT beside each result\n"
    "      --thumbnail-size N    longer side of a thumbnail in pixels (default 160)\n"
    "\n"
    "Manifest:\n"
    "      --manifest NAME       write a JSON manifest NAME into the output folder\n"
    "      --prefix P            remote folder put before each file name in the manifest\n"
    "      --title T             title of every image in the manifest\n"
    "      --description D       description of every image in the manifest\n"
    "\n"
    "Other:\n"
    "  -r, --recursive           include the sub-folders of folders\n"
    "  -j, --jobs N              files processed in parallel (default: number of cores)\n"
    "      --max-megapixels N    refuse pictures larger than N megapixels (default 250)\n"
    "      --json                one JSON object per file on standard output\n"
    "  -h, --help                this text\n"
    "      --version             the program's version\n"
    "\n"
    "Exit status: 0 when no file failed, 1 when any failed, 2 for a usage error.\n";

namespace {

int ParseInt(const std::string& option, const std::string& text, int min, int max) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw TUsageError(option + " needs a whole number, not '" + text + "'");
  }
  if (value < min || value > max) {
    throw TUsageError(option + " must be between " + std::to_string(min) + " and " +
                      std::to_string(max));
  }
  return value;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool IsJpegName(const fs::path& p) {
  const std::string ext = Lower(PathToUtf8(p.extension()));
  return ext == ".jpg" || ext == ".jpeg";
}

const char* StatusName(TFileStatus status) {
  switch (status) {
    case TFileStatus::Compressed: return "compressed";
    case TFileStatus::KeptOriginal: return "kept-original";
    case TFileStatus::Failed: return "failed";
  }
  return "failed";
}

std::string TextBlock(const TFileResult& result) {
  std::string text;
  for (const std::string& line : result.messages) text += line + "\n";
  if (result.messages.empty()) text += result.source + ": " + StatusName(result.status) + "\n";
  return text;
}

}  // namespace

TCliOptions ParseArguments(const std::vector<std::string>& args) {
  TCliOptions o;
  bool outputGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw TUsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-o" || a == "--output") {
      o.outputDir = value();
      if (o.outputDir.empty()) throw TUsageError(a + " needs a folder");
      outputGiven = true;
    } else if (a == "--replace-originals") {
      o.replaceOriginals = true;
    } else if (a == "-q" || a == "--quality") {
      o.quality = ParseInt(a, value(), 1, 100);
    } else if (a == "-t" || a == "--target-kb") {
      o.targetKB = ParseInt(a, value(), 1, 2000000000);
    } else if (a == "--no-compress") {
      o.compress = false;
    } else if (a == "-j" || a == "--jobs") {
      o.jobs = ParseInt(a, value(), 1, 256);
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-r" || a == "--recursive") {
      o.recursive = true;
    } else if (a == "--max-width") {
      o.maxWidth = ParseInt(a, value(), 1, 1000000);
      o.graphics = true;
    } else if (a == "--max-height") {
      o.maxHeight = ParseInt(a, value(), 1, 1000000);
      o.graphics = true;
    } else if (a == "--resample") {
      const std::string v = Lower(value());
      static const std::pair<const char*, TResampleMode> kModes[] = {
          {"none", rmNone}, {"fastest", rmFastest}, {"recommended", rmRecommended}, {"best", rmBest}};
      auto it = std::find_if(std::begin(kModes), std::end(kModes),
                             [&](const auto& m) { return v == m.first; });
      if (it == std::end(kModes)) {
        throw TUsageError("--resample takes none, fastest, recommended or best, not '" + v + "'");
      }
      o.resample = it->second;
      o.graphics = true;
    } else if (a == "--rotate") {
      const std::string& v = value();
      if (v == "0") o.rotate = raNone;
      else if (v == "90") o.rotate = ra90;
      else if (v == "180") o.rotate = ra180;
      else if (v == "270") o.rotate = ra270;
      else throw TUsageError("--rotate takes 0, 90, 180 or 270, not '" + v + "'");
      o.graphics = true;
    } else if (a == "--thumbnails") {
      o.thumbnails = true;
    } else if (a == "--thumbnail-size") {
      o.thumbnailSize = ParseInt(a, value(), 1, 100000);
    } else if (a == "--max-megapixels") {
      o.maxPixels = static_cast<std::uint64_t>(ParseInt(a, value(), 1, 100000)) * 1000000u;
    } else if (a == "--manifest") {
      o.manifest = value();
    } else if (a == "--prefix") {
      o.prefix = value();
    } else if (a == "--title") {
      o.title = value();
    } else if (a == "--description") {
      o.description = value();
    } else if (a == "--") {
      o.paths.insert(o.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      throw TUsageError("unknown option " + a);
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.help || o.version) return o;
  if (o.maxWidth > 0 && o.maxHeight > 0) {
    throw TUsageError("give either --max-width or --max-height, not both");
  }
  if (!outputGiven && !o.replaceOriginals) {
    throw TUsageError("say where results go: --output DIR or --replace-originals");
  }
  if (!o.manifest.empty() && o.outputDir.empty()) {
    throw TUsageError("--manifest needs --output DIR: the manifest is written there");
  }
  if (o.paths.empty()) throw TUsageError("no file or folder given");
  return o;
}

std::vector<std::string> CollectFiles(const std::vector<std::string>& paths, bool recursive) {
  std::vector<std::string> files;
  std::set<fs::path> seen;
  auto add = [&](const fs::path& p) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(p, ec);
    if (ec) key = p;
    if (seen.insert(key).second) files.push_back(PathToUtf8(p));
  };
  for (const std::string& text : paths) {
    const fs::path p = PathFromUtf8(text);
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      add(p);  // a file, or a missing path the engine reports
      continue;
    }
    std::vector<fs::path> found;
    const auto options = fs::directory_options::skip_permission_denied;
    auto consider = [&](const fs::directory_entry& entry) {
      std::error_code e;
      if (entry.is_regular_file(e) && IsJpegName(entry.path())) found.push_back(entry.path());
    };
    if (recursive) {
      // Symbolic links to folders are not followed, so a link loop cannot trap the walk.
      fs::recursive_directory_iterator it(p, options, ec), end;
      for (; !ec && it != end; it.increment(ec)) consider(*it);
    } else {
      fs::directory_iterator it(p, options, ec), end;
      for (; !ec && it != end; it.increment(ec)) consider(*it);
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& f : found) add(f);
  }
  return files;
}

TFileResult ProcessOneFile(const TCliOptions& options, const std::string& path) {
  TJPEGCompressor engine;
  // An empty output folder stays unset: the engine would read it back as a lone delimiter.
  if (!options.outputDir.empty()) engine.SetOutputDir(options.outputDir);
  engine.SetCompress(options.compress);
  engine.SetCompressionQuality(options.quality);
  engine.SetTargetKB(options.targetKB);
  engine.SetApplyGraphics(options.graphics);
  engine.SetShrinkByHeight(options.maxHeight > 0);
  engine.SetShrinkByMaxPx(options.maxHeight > 0 ? options.maxHeight : options.maxWidth);
  engine.SetResampleMode(options.resample);
  engine.SetRotateAmount(options.rotate);
  engine.SetReplaceOriginal(options.replaceOriginals);
  engine.SetCreateThumbnail(options.thumbnails);
  engine.SetThumbnailSizePx(options.thumbnailSize);
  engine.SetMaxPixels(options.maxPixels);

  engine.Process(path, true);

  TFileResult r;
  r.source = path;
  r.originalKB = engine.OriginalFilesize();
  r.compressedKB = engine.CompressedFilesize();
  r.width = engine.ImageWidth();
  r.height = engine.ImageHeight();
  r.messages = engine.Messages();
  switch (engine.Outcome()) {
    case TProcessOutcome::Compressed: r.status = TFileStatus::Compressed; break;
    case TProcessOutcome::KeptOriginal: r.status = TFileStatus::KeptOriginal; break;
    default: r.status = TFileStatus::Failed; break;
  }
  if (r.status != TFileStatus::Failed) {
    if (options.replaceOriginals) {
      r.output = path;
    } else if (!engine.OutputFilename().empty()) {
      r.output = engine.OutputFilename();
    } else {
      r.output = engine.OutputDir() + PathToUtf8(PathFromUtf8(path).filename());
    }
  }
  // A thumbnail the engine names is reported whenever the file is there, also one left from an
  // earlier run when this run's thumbnail step failed.
  std::error_code ec;
  if (!engine.ThumbnailFilename().empty() &&
      fs::exists(PathFromUtf8(engine.ThumbnailFilename()), ec)) {
    r.thumbnail = engine.ThumbnailFilename();
  }
  return r;
}

std::string ResultToJSON(const TFileResult& r) {
  std::string s = "{\"source\": " + JSONQuote(r.source);
  s += ", \"output\": " + JSONQuote(r.output);
  s += ", \"originalKB\": " + std::to_string(r.originalKB);
  s += ", \"compressedKB\": " + std::to_string(r.compressedKB);
  s += ", \"width\": " + std::to_string(r.width);
  s += ", \"height\": " + std::to_string(r.height);
  s += ", \"status\": " + JSONQuote(std::string_view(StatusName(r.status)));
  s += ", \"thumbnail\": " + JSONQuote(r.thumbnail);
  s += ", \"messages\": [";
  for (std::size_t i = 0; i < r.messages.size(); ++i) {
    if (i) s += ", ";
    s += JSONQuote(r.messages[i]);
  }
  s += "]}";
  return s;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TCliOptions options;
  try {
    options = ParseArguments(args);
  } catch (const TUsageError& e) {
    err << "vellumo-cli: " << e.what() << "\n" << "Try 'vellumo-cli --help'.\n";
    return 2;
  }
  if (options.help) {
    out << kUsage;
    return 0;
  }
  if (options.version) {
    out << "vellumo-cli " << VELLUMO_VERSION << "\n";
    return 0;
  }

  const std::vector<std::string> files = CollectFiles(options.paths, options.recursive);
  if (files.empty()) {
    err << "vellumo-cli: no .jpg or .jpeg files found\n";
    return 1;
  }

  // Workers take files in order; results are printed in input order as soon as each one and all
  // before it are done.
  std::vector<TFileResult> results(files.size());
  std::vector<bool> done(files.size(), false);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs)
                                   : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min<unsigned>(jobs, static_cast<unsigned>(files.size()));

  auto processAt = [&](std::size_t i) {
    TFileResult r;
    try {
      r = ProcessOneFile(options, files[i]);
    } catch (const std::exception& e) {
      r.source = files[i];
      r.status = TFileStatus::Failed;
      r.messages.push_back("Error processing " + files[i] + ": " + e.what());
    }
    std::lock_guard<std::mutex> lock(mutex);
    results[i] = std::move(r);
    done[i] = true;
    ready.notify_all();
  };
  auto worker = [&]() {
    for (std::size_t i = next++; i < files.size(); i = next++) processAt(i);
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(worker);

  bool anyFailed = false;
  std::size_t printed = 0;
  auto printReady = [&](std::unique_lock<std::mutex>& lock) {
    while (printed < files.size() && done[printed]) {
      const TFileResult& r = results[printed];
      anyFailed = anyFailed || r.status == TFileStatus::Failed;
      const std::string text = options.json ? ResultToJSON(r) + "\n" : TextBlock(r);
      lock.unlock();
      out << text << std::flush;
      lock.lock();
      ++printed;
    }
  };
  if (jobs <= 1) {
    // Single job: work on this thread, printing as we go.
    for (std::size_t i = 0; i < files.size(); ++i) {
      processAt(i);
      std::unique_lock<std::mutex> lock(mutex);
      printReady(lock);
    }
  } else {
    std::unique_lock<std::mutex> lock(mutex);
    while (printed < files.size()) {
      ready.wait(lock, [&] { return done[printed]; });
      printReady(lock);
    }
  }
  for (std::thread& t : threads) t.join();

  if (!options.manifest.empty()) {
    // Every file handed to the engine whose source still exists gets a record, also a failed one.
    std::vector<TManifestRecord> records;
    if (options.compress || options.graphics) {
      for (const TFileResult& r : results) {
        std::error_code ec;
        if (!fs::exists(PathFromUtf8(r.source), ec)) continue;
        records.push_back(MakeManifestRecord(options.prefix, r.source, options.title,
                                             options.description, r.thumbnail, r.originalKB,
                                             r.compressedKB));
      }
    }
    try {
      const fs::path path = WriteManifestFile(options.outputDir, options.manifest, records, true);
      if (!options.json && !records.empty()) out << "Manifest written to: " << PathToUtf8(path) << "\n";
    } catch (const std::exception& e) {
      err << "vellumo-cli: the manifest could not be written: " << e.what() << "\n";
      anyFailed = true;
    }
  }
  return anyFailed ? 1 : 0;
}

}  // namespace vellumo::cli
