/*
 * Turns a command line into one batch run and an exit status. ParseArguments fills a TCliOptions,
 * CollectFiles expands the paths into a sorted, duplicate-free file list, CheckOutputFolder
 * refuses an output folder that would overwrite inputs, and Run feeds the files to TBatchRun and
 * prints each result as it comes. Places in the whole list tie results, journal and manifest
 * together, so that list must be complete before shards or finished files are taken out of it.
 * Signals reach the run through file-level atomics, which TInterruptScope and TWatchedRun set up
 * and take down in a fixed order.
 */
#include "uCli.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "uContentHash.h"
#include "uFileUtil.h"
#include "uJSONWriter.h"
#include "uManifest.h"
#include "uPathList.h"
#include "uRunJournal.h"
#include "uShard.h"

namespace fs = std::filesystem;

namespace vellumo::cli {

// Run prints this text as it stands for --help. The ranges and defaults in it are plain words, not
// tied to the values ParseArguments enforces, so a change to either needs the same change in the
// other.
const char* const kUsage =
    "Usage: vellumo-cli [options] PATH...\n"
    "Makes JPEG photographs smaller. PATH is a JPEG file or a folder (its *.jpg and *.jpeg files).\n"
    "\n"
    "Where results go (one of them is required):\n"
    "  -o, --output DIR          write results into DIR (created when missing); not the folder\n"
    "                            of an input, unless --replace-originals is given\n"
    "      --replace-originals   write smaller results over the originals\n"
    "\n"
    "Compression:\n"
    "  -q, --quality N           JPEG quality 1..100 (default 80)\n"
    "  -t, --target-kb N         search for a quality that makes each file at most N KB\n"
    "      --no-compress         do not re-encode (graphics changes still apply)\n"
    "      --encoding MODE       smaller | standard (default smaller): smaller spends the bytes\n"
    "                            where the eye sees them; standard writes what plain libjpeg\n"
    "                            writes\n"
    "      --format LIST         the formats to write, any of jpeg,webp,avif (default jpeg):\n"
    "                            NAME.webp and NAME.avif go beside the JPEG result (beside\n"
    "                            the original with --replace-originals), each only when\n"
    "                            smaller than the original\n"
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
    "  -r, --recursive           include the sub-folders of folders; each result goes to the\n"
    "                            same sub-folder of DIR, and DIR is left out when it lies inside\n"
    "  -j, --jobs N              files processed in parallel (default: number of cores)\n"
    "      --memory MB           start a file only when the pictures in progress fit in MB\n"
    "                            (default: half the machine's memory, or less where ulimit -v\n"
    "                            or the container's memory limit leaves less); a larger one\n"
    "                            runs alone\n"
    "      --max-megapixels N    refuse pictures larger than N megapixels (default 250)\n"
    "      --keep-metadata       keep EXIF (orientation reset, thumbnail dropped), XMP and\n"
    "                            comments in the results; without it only the colour profile\n"
    "                            is kept (no GPS positions or serial numbers on the web)\n"
    "      --json                one JSON object per file on standard output\n"
    "  -h, --help                this text\n"
    "      --version             the program's version\n"
    "\n"
    "Pipelines and schedulers:\n"
    "      --files-from FILE     also process the paths listed in FILE, one a line ('-' reads\n"
    "                            standard input); a list holding NUL characters needs -0\n"
    "  -0, --null                the list's paths end with NUL instead (find -print0)\n"
    "      --shard K/N           process only the files whose path hashes to K of 0..N-1: N\n"
    "                            runs given the same files share them out without overlap\n"
    "      --run-id ID           with --shard: the name the scheduler gives this run (a date, a\n"
    "                            job id), the same for all its shards; shards of runs with other\n"
    "                            IDs (or other files, settings, prefix or DIR) do not merge\n"
    "      --skip-done           skip a file whose result in DIR was made from the same source\n"
    "                            bytes with the same settings (kept in DIR/.vellumo-done*.jsonl);\n"
    "                            a run that was killed resumes where it stopped\n"
    "      --merge-manifests OUT IN...\n"
    "                            write into OUT the manifest one run over all the files would\n"
    "                            have written, from the manifests IN of all N shards of one run\n"
    "                            (or their .shard files); OUT may not be one of them\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM lets the files in progress finish (and records them as done),\n"
    "starts no other and writes no manifest; a second signal stops at once.\n"
    "\n"
    "Exit status: 0 when no file failed, 1 when any failed (or the manifests did not merge),\n"
    "2 for a usage error, 130 when stopped by Ctrl-C (SIGINT), 143 by SIGTERM.\n";

namespace {

// Reads the whole text as a decimal number with from_chars, which skips no blanks and takes no
// leading plus sign. Both refusals throw TUsageError, with the option's name first so the user
// sees which value was meant.
int ParseInt(const std::string& option, const std::string& text, int min, int max) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // For "80%" from_chars stops at the percent sign, so ptr is not end and the value is refused
  // rather than cut to 80. A number too large for int sets ec, so 99999999999 is refused here and
  // not by the range test.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw TUsageError(option + " needs a whole number, not '" + text + "'");
  }
  if (value < min || value > max) {
    throw TUsageError(option + " must be between " + std::to_string(min) + " and " +
                      std::to_string(max));
  }
  return value;
}

// Works byte by byte, which is enough for the ASCII names compared with it: extensions, modes and
// format names.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Matches without regard to case, so IMG.JPG counts. CollectFiles applies it to what it finds
// inside folders; a file named directly is taken whatever its extension.
bool IsJpegName(const fs::path& p) {
  const std::string ext = Lower(PathToUtf8(p.extension()));
  return ext == ".jpg" || ext == ".jpeg";
}

// These words are output that scripts may read: they go into the "status" field of the JSON lines
// and into the text lines of files without messages. ResultToJSON adds one more word, "done", for
// files finished by an earlier run.
const char* StatusName(const TBatchResult& result) {
  switch (result.outcome) {
    case TBatchOutcome::Compressed: return "compressed";
    case TBatchOutcome::KeptOriginal: return "kept-original";
    case TBatchOutcome::Skipped: return "skipped";
    case TBatchOutcome::Failed: return "failed";
  }
  // Reached when the value is none of the listed outcomes. The switch has no default, so a
  // compiler that checks enum switches can point out an outcome added later.
  return "failed";
}

// The engine's lines, or the failure outside it, or one line with the outcome.
std::vector<std::string> ResultLines(const TBatchResult& result) {
  std::vector<std::string> lines = result.engineLog;
  // The failure comes after the engine's own lines, so the log reads in the order of the work and
  // ends with the reason.
  if (result.failure) lines.push_back("Error processing " + result.source + ": " + *result.failure);
  return lines;
}

// What a file says on standard output; a failed file says nothing there (ErrorBlock).
std::string TextBlock(const TBatchResult& result) {
  // TextBlock and ErrorBlock split the outcomes between them: for one result, one of the two is
  // empty. Run can therefore print both in turn without testing which applies.
  if (result.outcome == TBatchOutcome::Failed) return {};
  std::string text;
  const std::vector<std::string> lines = ResultLines(result);
  for (const std::string& line : lines) text += line + "\n";
  if (lines.empty()) text += result.source + ": " + StatusName(result) + "\n";
  return text;
}

// A failed file's lines, on standard error under the program's name, so that a script's error
// log holds every file that failed and why.
std::string ErrorBlock(const TBatchResult& result) {
  if (result.outcome != TBatchOutcome::Failed) return {};
  std::vector<std::string> lines = ResultLines(result);
  // A failed file without any message still gets one line, such as "a.jpg: failed", so no failure
  // goes unreported.
  if (lines.empty()) lines.push_back(result.source + ": " + StatusName(result));
  std::string text;
  for (const std::string& line : lines) text += "vellumo-cli: " + line + "\n";
  return text;
}

// Copies the options that belong to a single file; those for the whole run go into TBatchSettings
// in Run. Apart from its source, each file gets the same configuration, which is why Run can take
// the first file's as the shard's settings key. The sub-folder is left for Run to fill in.
TBatchFile FileFromOptions(const TCliOptions& options, const std::string& path) {
  TBatchFile file;
  file.source = path;
  TImageConfig& c = file.config;
  c.SetCompress(options.compress);
  c.SetQuality(options.quality);
  c.SetTargetKB(options.targetKB);
  c.SetApplyGraphics(options.graphics);
  // The configuration holds one limit and a flag for the side it applies to. With --max-height
  // 1200 the flag is false and the value 1200; with --max-width 1600 it is true and 1600.
  // ParseArguments has already refused the two together.
  c.SetShrinkByWidth(options.maxHeight <= 0);
  c.SetShrinkByValue(options.maxHeight > 0 ? options.maxHeight : options.maxWidth);
  c.SetResampleMode(options.resample);
  c.SetRotateAmount(options.rotate);
  // A plain copy (--no-compress alone) changes nothing worth listing.
  c.SetAddToJSON(options.compress || options.graphics);
  c.SetTitle(options.title);
  c.SetDescription(options.description);
  return file;
}

// The noun follows the total, not the number failed: "1 of 1 file failed", but "1 of 5 files
// failed".
std::string FailedCountLine(int failed, int total) {
  return "vellumo-cli: " + std::to_string(failed) + " of " + std::to_string(total) +
         (total == 1 ? " file" : " files") + " failed";
}

// Ctrl-C (SIGINT) or SIGTERM, what schedulers and `timeout` send, lets the files in progress
// finish and starts no other; a second signal ends the process at once. The handler only stores
// lock-free atomics, which a signal handler may do.
std::atomic<TBatchRun*> gInterruptible{nullptr};
std::atomic<int> gSignal{0};     // the first signal that came, 0 none
std::atomic<int> gHandlers{0};   // handlers that may be using gInterruptible's run

extern "C" void OnInterrupt(int signal) {
  int none = 0;
  // The exchange succeeds while gSignal is 0, so the first signal is kept and decides the exit
  // status. Any later one, of either kind, finds a nonzero value and takes the branch that
  // restores the default action and raises it again.
  if (!gSignal.compare_exchange_strong(none, signal)) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered once this handler returns
    return;
  }
  // The count must go up before the pointer is read. TWatchedRun's destructor clears the pointer
  // and then reads the count, so either this handler sees null or the destructor sees the handler
  // and waits; in the other order the run could be destroyed between the load and Cancel.
  gHandlers.fetch_add(1);
  if (TBatchRun* run = gInterruptible.load()) run->Cancel();
  gHandlers.fetch_sub(1);
}

// While it lives a signal cancels the run; it ends before the run does, and only once no
// handler (on another thread) still holds the run.
class TWatchedRun {
 public:
  explicit TWatchedRun(TBatchRun& run) {
    // The run is published before gSignal is read, the mirror of the handler, which stores gSignal
    // before it reads the pointer. A signal arriving between the two steps is then seen by at
    // least one side, and a cancel from both does no more than one.
    gInterruptible.store(&run);
    if (gSignal.load() != 0) run.Cancel();  // one that came before the run was there
  }
  ~TWatchedRun() {
    // Clearing the pointer first keeps new handlers away from the run; the loop then waits for
    // those that loaded it earlier. Waiting first would leave a gap for another handler to enter.
    gInterruptible.store(nullptr);
    while (gHandlers.load() != 0) std::this_thread::yield();
  }
  // A copy would clear the shared pointer when it was destroyed, while the original was still
  // watching the run.
  TWatchedRun(const TWatchedRun&) = delete;
  TWatchedRun& operator=(const TWatchedRun&) = delete;
};

// From the start of the work to its summary: a signal that comes before the run begins cancels
// it as it starts, and one that comes after the last file never kills the process halfway
// through its manifest and summary. `keep`: the handler stays in place until the process exits.
class TInterruptScope {
 public:
  explicit TInterruptScope(bool keep) : fKeep(keep) {
    // Clears what an earlier run in the same process may have left, which would otherwise cancel
    // this one at once. It comes before the handlers are installed, so a signal they catch is not
    // wiped out.
    gSignal.store(0);
    fPreviousInt = std::signal(SIGINT, OnInterrupt);
    fPreviousTerm = std::signal(SIGTERM, OnInterrupt);
  }
  ~TInterruptScope() {
    // With the handlers left in place, a first signal after the run has ended is merely stored:
    // gInterruptible is null by then. If a signal was already stored, the next one still ends the
    // process.
    if (fKeep) return;
    // std::signal returns SIG_ERR when it fails, and that is not a handler that can be installed,
    // so the default action takes its place.
    std::signal(SIGINT, fPreviousInt == SIG_ERR ? SIG_DFL : fPreviousInt);
    std::signal(SIGTERM, fPreviousTerm == SIG_ERR ? SIG_DFL : fPreviousTerm);
  }
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

  // The first signal that came, 0 none.
  int Signal() const { return gSignal.load(); }

 private:
  bool fKeep;
  void (*fPreviousInt)(int) = SIG_DFL;
  void (*fPreviousTerm)(int) = SIG_DFL;
};

// --merge-manifests OUT IN...
int MergeManifests(const TCliOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<fs::path> ins;
  // Counting starts at 1 because paths[0] is OUT. ParseArguments has made sure that there are at
  // least two paths.
  for (std::size_t i = 1; i < options.paths.size(); ++i) ins.push_back(PathFromUtf8(options.paths[i]));
  try {
    const TMergeResult merged = MergeShardManifests(PathFromUtf8(options.paths[0]), ins);
    const std::size_t count = merged.records;
    // With --json a successful merge prints nothing on standard output, and the exit status alone
    // tells the result.
    if (!options.json) {
      out << (count ? "Manifest written to: " + options.paths[0] + " (" + std::to_string(count) + " records)"
                    : "No records: no manifest written") << "\n";
    }
    // This is a notice and not a failure: it goes to standard error in both output modes and the
    // status stays 0.
    if (merged.pathOrder) {
      err << "vellumo-cli: the shards' lists hold the same photos in other orders: the manifest lists "
             "them in the order of their paths\n";
    }
    return 0;
  } catch (const std::exception& e) {
    err << "vellumo-cli: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

// Works in two stages: the loop reads the arguments from left to right, a repeated option
// replacing its earlier value, and the tests after it judge the combination. The order of options
// on the command line therefore doesn't matter to those tests. Errors leave as TUsageError, which
// Run turns into status 2.
TCliOptions ParseArguments(const std::vector<std::string>& args) {
  TCliOptions o;
  bool outputGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop doesn't read it again as an option or path. The next
    // argument is taken whatever it looks like: "-o -x" names a folder "-x". The reference a still
    // names the option afterwards, so messages quote the right word.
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
    } else if (a == "--memory") {
      o.memoryMB = ParseInt(a, value(), 1, 100000000);
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-r" || a == "--recursive") {
      o.recursive = true;
    } else if (a == "--max-width") {
      o.maxWidth = ParseInt(a, value(), 1, 1000000);
      // Giving a size limit is itself a request to alter graphics, so the switch is set here;
      // without it the limit would be stored in the configuration with graphics left off.
      o.graphics = true;
    } else if (a == "--max-height") {
      o.maxHeight = ParseInt(a, value(), 1, 1000000);
      o.graphics = true;
    } else if (a == "--resample") {
      const std::string v = Lower(value());
      static const std::pair<const char*, TResampleMode> kModes[] = {
          {"none", rmNone}, {"fastest", rmFastest}, {"recommended", rmRecommended}, {"best", rmBest}};
      // Comparing a std::string with a const char* compares the characters, not the pointers. The
      // value was lowered above, so "Best" finds rmBest.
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
      // Set for "0" as well: naming the option turns graphics on even when no turn is asked for.
      o.graphics = true;
    } else if (a == "--thumbnails") {
      o.thumbnails = true;
    } else if (a == "--thumbnail-size") {
      o.thumbnailSize = ParseInt(a, value(), 1, 100000);
    } else if (a == "--encoding") {
      const std::string v = Lower(value());
      if (!EncodingFromName(v.c_str(), o.encoding))
        throw TUsageError("--encoding takes smaller or standard, not '" + v + "'");
    } else if (a == "--format") {
      const std::string v = Lower(value());
      if (!TFormatSet::Parse(v, o.formats))
        throw TUsageError("--format takes a list of jpeg, webp and avif such as jpeg,webp, not '" + v + "'");
    } else if (a == "--keep-metadata") {
      o.keepMetadata = true;
    } else if (a == "--max-megapixels") {
      // The cast to 64 bits comes before the multiplication because the product can outgrow an
      // int: 250 gives 250,000,000 pixels, but the largest value, 100000, gives 100,000,000,000.
      o.maxPixels = static_cast<std::uint64_t>(ParseInt(a, value(), 1, 100000)) * 1000000u;
    } else if (a == "--manifest") {
      o.manifest = value();
    } else if (a == "--prefix") {
      o.prefix = value();
    } else if (a == "--title") {
      o.title = value();
    } else if (a == "--description") {
      o.description = value();
    } else if (a == "--files-from") {
      o.filesFrom = value();
      if (o.filesFrom.empty()) throw TUsageError(a + " needs a file, or - for standard input");
    } else if (a == "-0" || a == "--null") {
      o.nulSeparated = true;
    } else if (a == "--shard") {
      const std::string& v = value();
      const std::size_t slash = v.find('/');
      if (slash == std::string::npos) throw TUsageError("--shard takes K/N, such as 0/4, not '" + v + "'");
      // N is read before K because it sets K's upper bound: "3/4" gives N 4 and K 3, while "4/4"
      // is refused since K must lie in 0..3. The split is at the first slash, so "1/2/3" leaves
      // "2/3" as N, which ParseInt rejects.
      o.shardCount = static_cast<unsigned>(ParseInt("--shard's N", v.substr(slash + 1), 1, 1000000));
      o.shard = static_cast<unsigned>(
          ParseInt("--shard's K", v.substr(0, slash), 0, static_cast<int>(o.shardCount) - 1));
    } else if (a == "--run-id") {
      o.runId = value();
      // An empty ID stands for "not given" in the test after the loop, so an explicit empty one
      // has to be refused here.
      if (o.runId.empty()) throw TUsageError("--run-id needs a name for the run");
    } else if (a == "--skip-done") {
      o.skipDone = true;
    } else if (a == "--merge-manifests") {
      o.mergeManifests = true;
    } else if (a == "--") {
      // What follows "--" is taken as paths unread, which lets a file named "-x.jpg" be given. The
      // + 1 leaves out the "--" itself.
      o.paths.insert(o.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      // Joined forms such as "-q80" or "--quality=80" end up here, since options are matched as
      // whole words. A lone "-" has size 1 and goes on to the next branch as a path.
      throw TUsageError("unknown option " + a);
    } else {
      o.paths.push_back(a);
    }
  }
  // Help and version need no paths or output folder, so they leave before those tests. The loop
  // has still read all the arguments, so an unknown option beside --help is an error.
  if (o.help || o.version) return o;
  // Here the paths are OUT and the INs rather than photos, so the tests for an output folder and
  // for sources below don't apply.
  if (o.mergeManifests) {
    if (o.paths.size() < 2) throw TUsageError("--merge-manifests needs OUT and at least one IN");
    return o;
  }
  if (o.nulSeparated && o.filesFrom.empty()) throw TUsageError("-0 goes with --files-from");
  // "--shard 0/1" is the same as no shard, here and in Run, so a run ID beside it is refused too.
  if (!o.runId.empty() && o.shardCount <= 1) throw TUsageError("--run-id goes with --shard");
  if (o.maxWidth > 0 && o.maxHeight > 0) {
    throw TUsageError("give either --max-width or --max-height, not both");
  }
  if (!outputGiven && !o.replaceOriginals) {
    throw TUsageError("say where results go: --output DIR or --replace-originals");
  }
  if (!o.manifest.empty() && o.outputDir.empty()) {
    throw TUsageError("--manifest needs --output DIR: the manifest is written there");
  }
  if (o.skipDone && o.outputDir.empty()) {
    throw TUsageError("--skip-done needs --output DIR: what is done is kept there");
  }
  // A path list counts as a source although it has not been read yet. If it turns out empty, Run
  // reports that no files were found.
  if (o.paths.empty() && o.filesFrom.empty()) throw TUsageError("no file or folder given");
  return o;
}

// Keeps the order of the paths as given and sorts only within each folder. When a file is reached
// twice, its first mention wins, along with that mention's sub-folder. Output folders passed over
// go into skipped, which may be null and may receive the same folder more than once.
std::vector<TSourceFile> CollectFiles(const std::vector<std::string>& paths, bool recursive,
                                      const std::string& outputDir, std::vector<std::string>* skipped) {
  std::vector<TSourceFile> files;
  std::set<fs::path> seen;
  auto add = [&](const fs::path& p, const std::string& relativeDir) {
    std::error_code ec;
    // The key resolves links and dots, so "a.jpg" and "./a.jpg" count as one file; the weak form
    // also accepts a path that doesn't exist. If it fails, the path as given is the key. The list
    // keeps the user's spelling, not the key.
    fs::path key = fs::weakly_canonical(p, ec);
    if (ec) key = p;
    if (seen.insert(key).second) files.push_back({PathToUtf8(p), relativeDir});
  };
  for (const std::string& text : paths) {
    const fs::path p = PathFromUtf8(text);
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      add(p, {});  // a file, or a missing path the engine reports
      continue;
    }
    std::vector<fs::path> found;
    const auto options = fs::directory_options::skip_permission_denied;
    auto consider = [&](const fs::directory_entry& entry) {
      // With an error code the test gives false instead of throwing, so an entry whose state can't
      // be read is passed over and the walk goes on.
      std::error_code e;
      if (entry.is_regular_file(e) && IsJpegName(entry.path())) found.push_back(entry.path());
    };
    if (recursive) {
      // Our own results below the folder are not sources.
      const bool skipOutput = FolderInside(outputDir, text);
      // Symbolic links to folders are not followed, so a link loop cannot trap the walk.
      fs::recursive_directory_iterator it(p, options, ec), end;
      // increment(ec) reports trouble through ec, where ++ would throw. An error ends the loop
      // with the files found so far kept; one from opening the folder means the loop never starts.
      for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // The comparison is between folders and not between spellings, because the walk may reach
        // DIR by another path text than the one given to --output.
        if (skipOutput && it->is_directory(e) && SameFolder(PathToUtf8(it->path()), outputDir)) {
          // This must come before the increment that continue leads to: that step would otherwise
          // enter the folder. The walk then goes on with the next sibling.
          it.disable_recursion_pending();
          if (skipped) skipped->push_back(PathToUtf8(it->path()));
          continue;
        }
        consider(*it);
      }
    } else {
      fs::directory_iterator it(p, options, ec), end;
      for (; !ec && it != end; it.increment(ec)) consider(*it);
    }
    // The order in which a directory is listed is unspecified. Sorting gives repeated runs and
    // separate shards the same places for the same files, which the journal lookups and the
    // manifest's order use.
    std::sort(found.begin(), found.end());
    for (const fs::path& f : found) add(f, recursive ? RelativeSubFolder(text, PathToUtf8(f)) : std::string());
  }
  return files;
}

// Checks the folders named on the command line first, which also catches one that holds no JPEG
// files, and then the folder of each collected file. The first clash throws; nothing is written
// before that.
void CheckOutputFolder(const TCliOptions& options, const std::vector<TSourceFile>& files) {
  if (options.replaceOriginals || options.outputDir.empty()) return;
  auto refuse = [&](const std::string& input) {
    throw TUsageError("the output folder " + options.outputDir + " is the folder of " + input +
                      ": its results would replace the originals. Choose another --output, or "
                      "give --replace-originals to replace them");
  };
  for (const std::string& path : options.paths) {
    std::error_code ec;
    if (fs::is_directory(PathFromUtf8(path), ec) && SameFolder(path, options.outputDir)) refuse(path);
  }
  // A run names thousands of files in a few folders: each folder is compared once.
  std::set<std::string> compared;
  for (const TSourceFile& file : files) {
    // A bare name such as "a.jpg" has an empty parent path, which stands for the current folder,
    // so "." is compared instead.
    fs::path folder = PathFromUtf8(file.path).parent_path();
    if (folder.empty()) folder = ".";
    const std::string text = PathToUtf8(folder);
    if (!compared.insert(text).second) continue;
    if (SameFolder(text, options.outputDir)) refuse(file.path);
  }
}

// Builds one object on a single line without a line end, which the caller adds. The fields are the
// same for each outcome except "formats", present only when there are any, and doneEarlier changes
// nothing but the status word.
std::string ResultToJSON(const TBatchResult& r, bool doneEarlier) {
  std::string s = "{\"source\": " + JSONQuote(r.source);
  s += ", \"output\": " + JSONQuote(r.output);
  s += ", \"originalKB\": " + std::to_string(r.originalKB);
  s += ", \"compressedKB\": " + std::to_string(r.compressedKB);
  s += ", \"width\": " + std::to_string(r.width);
  s += ", \"height\": " + std::to_string(r.height);
  s += ", \"status\": " + JSONQuote(std::string_view(doneEarlier ? "done" : StatusName(r)));
  s += ", \"thumbnail\": " + JSONQuote(r.thumbnail);
  // Per format beside JPEG: what was written or refused, and why.
  if (!r.formats.empty()) {
    s += ", \"formats\": [";
    for (std::size_t i = 0; i < r.formats.size(); ++i) {
      const TFormatResult& f = r.formats[i];
      if (i) s += ", ";
      s += "{\"format\": " + JSONQuote(std::string_view(FormatName(f.format)));
      s += ", \"status\": " + JSONQuote(std::string_view(FormatOutcomeName(f.outcome)));
      // The path is given only for a format that was written, so a reader of the JSON is not
      // pointed to a file this run did not make.
      s += ", \"output\": " + JSONQuote(f.outcome == TFormatOutcome::Written ? f.path : std::string());
      s += ", \"sizeKB\": " + std::to_string(f.sizeKB);
      s += ", \"width\": " + std::to_string(f.width);
      s += ", \"height\": " + std::to_string(f.height);
      s += ", \"quality\": " + std::to_string(f.quality);
      s += ", \"thumbnail\": " + JSONQuote(f.thumbnail);
      if (!f.failure.empty()) s += ", \"failure\": " + JSONQuote(f.failure);
      s += "}";
    }
    s += "]";
  }
  s += ", \"messages\": [";
  // The same lines as in text mode, so a failed file's reason stands in its JSON object as well as
  // on standard error.
  const std::vector<std::string> lines = ResultLines(r);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += ", ";
    s += JSONQuote(lines[i]);
  }
  s += "]}";
  return s;
}

// Returns the exit status: 2 for usage errors, 1 for failures, 0 for success, and a signal's own
// status when cancelled. The whole list is settled and checked before the first file is processed,
// so a refused command line leaves no partial results. keepSignalsHandled leaves the signal
// handlers installed after the return, for a process about to exit.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool keepSignalsHandled) {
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
  // Merging starts no batch, so it leaves before the signal handlers are installed and a signal
  // acts on it as it would on any program.
  if (options.mergeManifests) return MergeManifests(options, out, err);
  // Installed before the list is read and the folders are walked, so a signal during that time is
  // remembered and cancels the run as soon as TWatchedRun is made.
  TInterruptScope interruptible(keepSignalsHandled);
  if (!options.filesFrom.empty()) {
    try {
      const std::vector<std::string> listed = ReadPathListFrom(options.filesFrom, options.nulSeparated);
      // Listed paths follow those of the command line and go through CollectFiles with them, so a
      // listed folder is expanded and a file given both ways is processed once.
      options.paths.insert(options.paths.end(), listed.begin(), listed.end());
    } catch (const std::exception& e) {
      err << "vellumo-cli: " << e.what() << "\n";
      return 2;
    }
  }

  std::vector<std::string> skipped;
  const std::vector<TSourceFile> files =
      CollectFiles(options.paths, options.recursive, options.outputDir, &skipped);
  try {
    CheckOutputFolder(options, files);
  } catch (const TUsageError& e) {
    err << "vellumo-cli: " << e.what() << "\n";
    return 2;
  }
  // Said once, before the files' lines; with --json standard output holds JSON lines only.
  std::set<std::string> said;
  for (const std::string& folder : skipped) {
    if (said.insert(folder).second) (options.json ? err : out) << SkippedOutputFolderLine(folder) << "\n";
  }
  if (files.empty()) {
    err << "vellumo-cli: no .jpg or .jpeg files found\n";
    return 1;
  }

  std::vector<TBatchFile> batch;
  // The batch holds the whole list even for a shard, because positions, the clash test and the
  // shard information all refer to the full list.
  batch.reserve(files.size());
  for (const TSourceFile& f : files) {
    batch.push_back(FileFromOptions(options, f.path));
    batch.back().relativeDir = f.relativeDir;
  }
  TBatchSettings settings;
  settings.outputDir = options.outputDir;
  settings.replaceOriginals = options.replaceOriginals;
  settings.createThumbnails = options.thumbnails;
  settings.thumbnailSizePx = options.thumbnailSize;
  settings.maxPixels = options.maxPixels;
  settings.keepMetadata = options.keepMetadata;
  settings.encoding = options.encoding;
  settings.formats = options.formats;
  settings.manifestPrefix = options.prefix;
  settings.jobs = options.jobs;
  settings.memoryBudgetMB = static_cast<std::uint64_t>(options.memoryMB);
  settings.skipUnchanged = false;
  // A shard and a resumed run refuse what one run over the whole list would refuse.
  RefuseClashingOutputs(batch, settings);
  // This run's part of the list: its shard, less what the journal proves done. `positions`
  // holds each file's place in the whole list, which orders the manifest.
  std::optional<TRunJournal> journal;
  if (options.skipDone) {
    journal.emplace(options.outputDir, TRunJournal::JournalName(options.shard, options.shardCount));
  }
  // Keyed by the place in the whole list. Results arrive in the order they finish, and walking the
  // map afterwards gives list order.
  std::map<std::size_t, TManifestRecord> records;
  std::vector<std::size_t> positions;
  std::vector<TBatchFile> todo;
  int doneEarlier = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Tested before the journal, so another shard's files are neither looked up nor counted as
    // done earlier.
    if (options.shardCount > 1 && ShardOf(batch[i].source, options.shardCount) != options.shard) continue;
    if (journal) {
      if (std::optional<TBatchResult> r = journal->Done(batch[i], settings, i)) {
        ++doneEarlier;
        // A skipped file still gets its manifest record, made from the journal's result. Without
        // it a resumed run's manifest would list only the files processed this time.
        if (auto record = BatchManifestRecord(*r, batch[i], settings)) records.emplace(i, *record);
        out << (options.json ? ResultToJSON(*r, true) + "\n" : r->source + ": done earlier, skipped\n")
            << std::flush;
        continue;
      }
    }
    positions.push_back(i);
    todo.push_back(batch[i]);
  }
  TBatchRun run(std::move(todo), settings);
  // Declared after run and so destroyed before it: its destructor detaches the handlers while the
  // run still exists. Swapping the two lines would leave a handler with a destroyed run.
  const TWatchedRun watched(run);

  // Each result arrives as soon as its file is done, whatever its place in the list: it is
  // recorded as done, then printed in one write. The manifest keeps list order by position.
  bool anyFailed = false;
  bool journalFailed = false;
  TBatchTotals totals;
  {
    // Called once a file is done. It changes the records, the flags and both streams without a
    // lock of its own, so it relies on TBatchRun never making two of these calls at the same time.
    totals = run.Run([&](const TBatchResult& r, const TBatchTotals&) {
      anyFailed = anyFailed || r.outcome == TBatchOutcome::Failed;
      if (r.record) records.emplace(positions[r.index], *r.record);
      if (journal && !journalFailed) {
        try {
          journal->Record(run.Files()[r.index], settings, r);
        } catch (const std::exception& e) {
          // The results stand; only a later --skip-done run does them again.
          err << "vellumo-cli: " << e.what() << "; files from here on are not recorded as done\n";
          // One failed write ends the recording for the rest of the run, so the message appears
          // once and not for each remaining file.
          journalFailed = true;
        }
      }
      out << (options.json ? ResultToJSON(r) + "\n" : TextBlock(r)) << std::flush;
      // Printed with --json too, so a failed file appears both as a JSON line and on standard
      // error.
      if (r.outcome == TBatchOutcome::Failed) err << ErrorBlock(r) << std::flush;
    });
  }
  if (journal) journal->Compact();
  // Up to here a signal cancels the run, also after its last file: the manifest is written only
  // when none came. One that comes later changes nothing, the run being over.
  totals.cancelled = totals.cancelled || run.Cancelled() || interruptible.Signal() != 0;

  // An interrupted run leaves an earlier manifest as it was: a new one would list part of it.
  if (!options.manifest.empty() && !totals.cancelled) {
    try {
      std::vector<TManifestRecord> ordered;
      // Hides the outer positions: this one holds the whole-list places of the records that exist,
      // in step with ordered. A file without a record leaves a gap in the numbers.
      std::vector<std::uint64_t> positions;
      for (auto& [position, record] : records) {
        ordered.push_back(record);
        positions.push_back(position);
      }
      const fs::path path = WriteManifestFile(options.outputDir, options.manifest, ordered, true);
      // A shard says which run it belongs to and where its records stand in the whole list, for
      // --merge-manifests. Every file of the command line has the same settings.
      if (options.shardCount > 1 && !path.empty()) {
        std::vector<std::string> list;
        list.reserve(batch.size());
        // The whole list goes in, not this shard's part, so that shards of one run describe the
        // same list.
        for (const TBatchFile& f : batch) list.push_back(f.source);
        // The front element exists because an empty file list returned earlier. The digest is
        // taken from the text of the same records as the manifest, which ties the two together; a
        // shard without records stores an empty string instead.
        WriteShardInfo(path, MakeShardInfo(options.shard, options.shardCount, list, positions,
                                           ShardSettingsKey(batch.front().config, settings), settings.manifestPrefix,
                                           ShardOutputFolder(options.outputDir), options.runId,
                                           ordered.empty() ? std::string() : Sha256Hex(ManifestText(ordered))));
      }
      if (!options.json && !ordered.empty()) {
        out << "Manifest written to: " << PathToUtf8(path) << "\n";
      }
    } catch (const std::exception& e) {
      err << "vellumo-cli: the manifest could not be written: " << e.what() << "\n";
      // The photos' results stand, but the run ends with status 1, so a script doesn't go on
      // without its manifest.
      anyFailed = true;
    }
  }
  // The closing summary, as the window gives it; on standard error with --json, whose output
  // holds JSON lines only.
  std::ostream& summary = options.json ? err : out;
  if (totals.cancelled) summary << CancelledLine(totals.finished, totals.total) << " ";
  summary << FinishedLine(totals.processed);
  if (options.skipDone) summary << SkippedDoneLine(doneEarlier);
  summary << TotalSavedLine(totals.savedKB) << ". "
          << DurationLine(totals.elapsedMs) << "\n";
  // The Finished line counts every file the engine ran on, also those that failed.
  if (totals.failed > 0) err << FailedCountLine(totals.failed, totals.total) << "\n";
  // Said in full before a late signal, or the restored default, could end the process.
  out.flush();
  err.flush();
  // Only the handler cancels, and it stores its signal first.
  if (totals.cancelled) return interruptible.Signal() == SIGTERM ? kExitTerminated : kExitInterrupted;
  // Reached only by a run that wasn't cancelled: a signal's status takes precedence over failed
  // files. anyFailed covers failed photos and a manifest that could not be written, but not a
  // journal that stopped recording.
  return anyFailed ? 1 : 0;
}

}  // namespace vellumo::cli
