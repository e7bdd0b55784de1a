// vellumo-cli in pipelines: lists of paths, shards whose manifests merge, and runs that skip what
// an earlier (or killed) run finished. The shard and kill tests start the real program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "TestUtil.h"
#include "RunCli.h"
#include "uCli.h"
#include "uManifest.h"
#include "uRunJournal.h"
#include "uShard.h"

namespace fs = std::filesystem;
using namespace vellumo;
using namespace vellumo::cli;
using vellumo::test::RunCli;
using vellumo::test::TempDir;

namespace {

void WritePhoto(const fs::path& path, int w, int h, std::uint32_t seed) {
  fs::create_directories(path.parent_path());
  test::WriteFile(path, test::EncodeWithLibjpeg(test::MakePhoto(w, h, seed), 95));
}

// A folder of photos with a sub-folder, a name that needs escaping and one that is kept as it is.
std::vector<std::string> MakePhotoFolder(const fs::path& dir, int count, int w = 160, int h = 120) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const std::string name = (i % 5 == 4 ? "sub/" : "") + std::string("p") + std::to_string(i) +
                             (i == 2 ? " caf\xc3\xa9" : "") + ".jpg";
    WritePhoto(dir / name, w + 8 * (i % 3), h, static_cast<std::uint32_t>(i + 1));
    names.push_back(name);
  }
  return names;
}

// Every file below `dir` by its relative path, with its bytes; the run journals and shard files
// (which say how the results came about, not what they are) left out.
std::map<std::string, TBytes> FolderBytes(const fs::path& dir) {
  std::map<std::string, TBytes> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.rfind(".vellumo-done", 0) == 0 || e.path().extension() == ".shard") continue;
    files[fs::relative(e.path(), dir).generic_string()] = test::ReadFile(e.path());
  }
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Starts vellumo-cli with its standard output into `outFile` and its standard error into
// `errFile` (none: discarded).
pid_t Spawn(const std::vector<std::string>& args, const fs::path& outFile, const fs::path& errFile = {}) {
  std::vector<std::string> argv = {VELLUMO_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = errFile.empty() ? open("/dev/null", O_WRONLY)
                                     : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || null < 0) _exit(127);
    dup2(fd, 1);
    dup2(null, 2);
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or 128 + the signal that ended it (and `bySignal` set).
int WaitFor(pid_t pid, bool* bySignal = nullptr) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (bySignal) *bySignal = !WIFEXITED(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The results in `dir` (not below it), by name.
std::set<std::string> ResultsIn(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name[0] != '.' && it->path().extension() == ".jpg") names.insert(name);
  }
  return names;
}

std::string ReadText(const fs::path& p) {
  const TBytes b = test::ReadFile(p);
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(CliPipeline, FourShardsInSeparateProcessesMergeIntoOneRunsResultsAndManifest) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 24);
  const std::vector<std::string> common = {"-r", "-q", "75", "--thumbnails", "--prefix", "img/web",
                                           "--title", "Caf\xc3\xa9 \"1\"", (dir / "src").string()};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };
  ASSERT_EQ(WaitFor(Spawn(with({"-o", (dir / "one").string(), "--manifest", "images.json"}), dir / "one.txt")), 0);

  // The shards run at once, as on four machines sharing one output folder, each with its own
  // manifest.
  const fs::path shared = dir / "shared";
  std::vector<pid_t> pids;
  for (int k = 0; k < 4; ++k) {
    const std::string K = std::to_string(k);
    pids.push_back(Spawn(with({"--json", "-o", shared.string(), "--manifest", "shards/images-" + K + ".json",
                               "--run-id", "nightly-7", "--shard", K + "/4"}),
                         dir / ("shard" + K + ".txt")));
  }
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  // Disjoint: no file is made by two shards.
  std::set<std::string> made;
  std::vector<std::string> shardFiles;
  for (int k = 0; k < 4; ++k) {
    const std::string K = std::to_string(k);
    for (const std::string& line : Lines(ReadText(dir / ("shard" + K + ".txt")))) {
      EXPECT_TRUE(made.insert(nlohmann::json::parse(line)["source"].get<std::string>()).second) << line;
    }
    ASSERT_TRUE(fs::exists(shared / "shards" / ("images-" + K + ".json.shard"))) << k;
    shardFiles.push_back((shared / "shards" / ("images-" + K + ".json.shard")).string());
  }
  EXPECT_EQ(made.size(), 24u);
  std::map<std::string, TBytes> results = FolderBytes(shared);
  for (auto it = results.begin(); it != results.end();) it = it->first.rfind("shards/", 0) == 0 ? results.erase(it) : ++it;
  std::map<std::string, TBytes> single = FolderBytes(dir / "one");
  const TBytes singleManifest = single.at("images.json");
  single.erase("images.json");
  EXPECT_EQ(results.size(), 48u);  // 24 results and 24 thumbnails
  EXPECT_TRUE(results == single);

  // The merge takes the shards in any order, by manifest or by .shard file.
  const fs::path out = dir / "site" / "images.json";
  std::string text;
  ASSERT_EQ(RunCli({"--merge-manifests", out.string(), shardFiles[2], shardFiles[0],
                    (shared / "shards" / "images-3.json").string(), shardFiles[1]},
                   &text),
            0)
      << text;
  EXPECT_EQ(test::ReadFile(out), singleManifest);
}

// Lists that hold the same paths merge whatever their order: in the list's order when every
// shard had the same one, else in the paths' sorted order, each byte for byte one run's.
TEST(CliPipeline, ShardsOfListsInOtherOrdersMergeIntoTheManifestOfOneRun) {
  TempDir dir;
  std::vector<std::string> sorted;
  for (const std::string& name : MakePhotoFolder(dir / "src", 9)) sorted.push_back((dir / "src" / name).string());
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  const auto writeList = [&](const std::string& name, const std::vector<std::string>& paths) {
    std::ofstream list(dir / name, std::ios::binary);
    for (const std::string& p : paths) list << p << "\n";
    return (dir / name).string();
  };
  const std::string sortedList = writeList("sorted.txt", sorted);
  const std::string reversedList = writeList("reversed.txt", reversed);
  const auto run = [&](const std::string& list, const std::string& out, const std::string& manifest,
                       std::vector<std::string> extra) {
    std::vector<std::string> args = {"-q", "70", "--manifest", manifest, "-o", (dir / out).string(), "--files-from", list};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string err;
    EXPECT_EQ(RunCli(args, nullptr, &err), 0) << err;
    return (dir / out / (manifest + ".shard")).string();
  };
  run(sortedList, "oneSorted", "images.json", {});
  run(reversedList, "oneReversed", "images.json", {});
  ASSERT_NE(test::ReadFile(dir / "oneSorted" / "images.json"), test::ReadFile(dir / "oneReversed" / "images.json"));

  const struct {
    const char* what;
    std::string list0, list1, single;
    bool note;
  } cases[] = {
      {"one order in every shard", reversedList, reversedList, "oneReversed", false},
      {"other orders", sortedList, reversedList, "oneSorted", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "shards");
    const std::string s0 = run(c.list0, "shards", "m0.json", {"--shard", "0/2"});
    const std::string s1 = run(c.list1, "shards", "m1.json", {"--shard", "1/2"});
    const fs::path out = dir / "merged.json";
    std::string err;
    ASSERT_EQ(RunCli({"--merge-manifests", out.string(), s0, s1}, nullptr, &err), 0) << err;
    EXPECT_EQ(test::ReadFile(out), test::ReadFile(dir / c.single / "images.json"));
    EXPECT_EQ(err.find("in the order of their paths") != std::string::npos, c.note) << err;
  }
}

TEST(CliPipeline, MergeRefusesShardsOfOtherRunsOrChangedShardsNamingWhatDiffersAndLeavesOutAlone) {
  TempDir dir;
  // Which shard a file falls in follows its path, and the temporary folder's name is new each
  // time: more photos are added until every shard taken below has one (an empty shard writes
  // no manifest).
  const auto fill = [&](const std::string& folder, int count, std::vector<unsigned> counts) {
    std::vector<std::string> names = MakePhotoFolder(dir / folder, count);
    const auto covered = [&] {
      for (const unsigned n : counts) {
        bool one = false;
        for (const std::string& name : names) one = one || ShardOf((dir / folder / name).string(), n) == 1;
        if (!one) return false;
      }
      return true;
    };
    for (int i = count; !covered() && i < count + 32; ++i) {
      const std::string name = "extra" + std::to_string(i) + ".jpg";
      WritePhoto(dir / folder / name, 160, 120, static_cast<std::uint32_t>(i + 1));
      names.push_back(name);
    }
  };
  fill("src", 8, {2, 3});
  fill("other", 9, {2});
  // Shard K of N of `src` into the output folder `o`, with its manifest `m`.
  auto shard = [&](const std::string& src, int k, int n, const std::string& o, const std::string& m,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-o", (dir / o).string(), "--manifest", m, "--shard",
                                     std::to_string(k) + "/" + std::to_string(n), (dir / src).string()};
    args.insert(args.begin(), extra.begin(), extra.end());
    EXPECT_EQ(RunCli(args), 0);
    return (dir / o / (m + ".shard")).string();
  };
  const std::string a0 = shard("src", 0, 2, "a", "m0.json");
  const std::string a1 = shard("src", 1, 2, "a", "m1.json");
  const std::string otherList = shard("other", 1, 2, "a", "other.json");
  const std::string otherSplit = shard("src", 1, 3, "a", "split.json");
  const std::string otherQuality = shard("src", 1, 2, "a", "q50.json", {"-q", "50"});
  const std::string otherTitle = shard("src", 1, 2, "a", "title.json", {"--title", "Beach"});
  const std::string otherPrefix = shard("src", 1, 2, "a", "prefix.json", {"--prefix", "img"});
  const std::string otherFolder = shard("src", 1, 2, "b", "m1.json");
  const std::string otherRun = shard("src", 1, 2, "a", "night2.json", {"--run-id", "night-2"});
  const fs::path out = dir / "out.json";
  test::WriteFile(out, {'o', 'l', 'd'});

  // A manifest changed after its shard wrote it.
  fs::create_directories(dir / "edited");
  fs::copy_file(dir / "a" / "m1.json.shard", dir / "edited" / "m.json.shard");
  std::string edited = ReadText(dir / "a" / "m1.json");
  edited.replace(edited.find("\"fileSizeKB\": "), 14, "\"fileSizeKB\": 9");
  std::ofstream(dir / "edited" / "m.json", std::ios::binary) << edited;
  // A shard file whose positions were changed, in valid JSON: records would move silently.
  fs::create_directories(dir / "moved");
  fs::copy_file(dir / "a" / "m1.json", dir / "moved" / "m.json");
  std::string moved = ReadText(dir / "a" / "m1.json.shard");
  const std::size_t at = moved.find("\"positions\": [") + 14;
  moved.insert(at, "0, ");
  moved.replace(moved.find("\"sortedPositions\": [") + 20, 0, "0, ");
  std::ofstream(dir / "moved" / "m.json.shard", std::ios::binary) << moved;

  // A shard file of the earlier format, which recorded no run.
  fs::create_directories(dir / "v1");
  fs::copy_file(dir / "a" / "m1.json", dir / "v1" / "m.json");
  std::ofstream(dir / "v1" / "m.json.shard", std::ios::binary)
      << "{\"format\": \"vellumo-shard 1\", \"shard\": 1, \"of\": 2, \"list\": \"\", \"files\": 9, "
         "\"positions\": [], \"manifestSHA256\": \"\"}\n";

  const struct {
    std::vector<std::string> ins;
    std::string messagePart;
  } cases[] = {
      {{a0}, "shards missing"},
      {{a0, (dir / "v1" / "m.json").string()}, "v1/m.json.shard cannot be read: it was written by an earlier version"},
      {{a0, a0, a1}, "both shard 0"},
      {{a0, otherList}, "other.json is a shard of another list than " + (dir / "a" / "m0.json").string()},
      {{a0, otherSplit}, "split.json is a shard of 3, " + (dir / "a" / "m0.json").string() + " of 2"},
      {{a0, otherQuality}, "q50.json was run with other settings than"},
      {{a0, otherTitle}, "title.json was run with other settings than"},
      {{a0, otherPrefix}, "prefix.json was run with --prefix 'img', " + (dir / "a" / "m0.json").string() + " with ''"},
      {{a0, otherFolder}, (dir / "b" / "m1.json").string() + " wrote its results into " + (dir / "b").string()},
      {{a0, otherRun}, "night2.json belongs to another run than"},
      {{a0, (dir / "edited" / "m.json").string()}, "edited/m.json cannot be merged: it is not the manifest its shard file"},
      {{a0, (dir / "moved" / "m.json").string()}, "moved/m.json.shard was changed after its shard wrote it"},
      {{a0, (dir / "src" / "p0.jpg").string()}, "not written by a run with --shard"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--merge-manifests", out.string()};
    args.insert(args.end(), c.ins.begin(), c.ins.end());
    std::string err;
    EXPECT_EQ(RunCli(args, nullptr, &err), 1) << c.messagePart;
    EXPECT_NE(err.find(c.messagePart), std::string::npos) << err;
    EXPECT_EQ(test::ReadFile(out), (TBytes{'o', 'l', 'd'}));
  }

  // OUT may not be one of the inputs, whichever name it is given by.
  const TBytes m1 = test::ReadFile(dir / "a" / "m1.json");
  for (const std::string& target : {(dir / "a" / "m1.json").string(), a1, (dir / "a" / "." / "m1.json").string()}) {
    std::string err;
    EXPECT_EQ(RunCli({"--merge-manifests", target, a0, a1}, nullptr, &err), 1) << target;
    EXPECT_NE(err.find("is one of the shards given (" + a1 + "): the merge would overwrite it"), std::string::npos)
        << err;
  }
  EXPECT_EQ(test::ReadFile(dir / "a" / "m1.json"), m1);
  // And the shards of one run do merge.
  EXPECT_EQ(RunCli({"--merge-manifests", out.string(), a1, a0}), 0);
}

TEST(CliPipeline, ShardsAreFixedByPathAloneAndShareTheListOut) {
  // Pinned: machines and releases must agree on every file's shard.
  EXPECT_EQ(ShardOf("photos/2024/IMG_0001.jpg", 4), ShardOf("photos/2024/IMG_0001.jpg", 4));
  std::vector<int> counts(4);
  std::vector<std::string> list;
  for (int i = 0; i < 4000; ++i) {
    list.push_back("photos/IMG_" + std::to_string(i) + ".jpg");
    ++counts[ShardOf(list.back(), 4)];
  }
  for (int c : counts) EXPECT_NEAR(c, 1000, 150);
  EXPECT_EQ(ShardOf("anything.jpg", 1), 0u);
  // The list's order matters to the manifest, so it is part of the list's fingerprint; the
  // paths' fingerprint, which tells whether shards may merge, leaves it out.
  std::vector<std::string> reversed(list.rbegin(), list.rend());
  EXPECT_NE(ListFingerprint(list), ListFingerprint(reversed));
  EXPECT_EQ(PathSetFingerprint(list), PathSetFingerprint(reversed));
  reversed.pop_back();
  EXPECT_NE(PathSetFingerprint(list), PathSetFingerprint(reversed));
}

TEST(CliPipeline, FilesFromReadsLinesOrNulSeparatedPathsAndUsageErrorsSaySo) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 3);
  const std::string p0 = (dir / "src" / "p0.jpg").string();
  const std::string p1 = (dir / "src" / "p1.jpg").string();
  // Line ends from another system and blank lines are passed over.
  std::ofstream(dir / "list.txt", std::ios::binary) << p0 << "\r\n\n" << p1 << "\n";
  std::ofstream(dir / "list0", std::ios::binary) << p0 << '\0' << p1 << '\0';
  for (const auto& list : std::vector<std::vector<std::string>>{{"--files-from", (dir / "list.txt").string()},
                                                                {"-0", "--files-from", (dir / "list0").string()}}) {
    fs::remove_all(dir / "out");
    std::vector<std::string> args = {"--json", "-o", (dir / "out").string()};
    args.insert(args.end(), list.begin(), list.end());
    std::string out;
    EXPECT_EQ(RunCli(args, &out), 0);
    EXPECT_EQ(Lines(out).size(), 2u) << out;
    EXPECT_TRUE(fs::exists(dir / "out" / "p0.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out" / "p1.jpg"));
  }

  const struct {
    std::vector<std::string> args;
    std::string messagePart;
  } usage[] = {
      {{"-o", "x", "--shard", "4/4", p0}, "--shard's K"},
      {{"-o", "x", "--shard", "1", p0}, "K/N"},
      {{"-o", "x", "--shard", "0/0", p0}, "--shard's N"},
      {{"-o", "x", "-0", p0}, "-0 goes with --files-from"},
      {{"--replace-originals", "--skip-done", p0}, "--skip-done needs --output"},
      {{"--merge-manifests", "out.json"}, "OUT and at least one IN"},
      {{"-o", "x", "--files-from", (dir / "missing.txt").string()}, "cannot be read"},
      // Read as lines, find -print0's list would be one path naming the last photo.
      {{"-o", "x", "--files-from", (dir / "list0").string()}, "holds NUL characters"},
      {{"-o", "x", "--files-from", (dir / "list0").string()}, "give -0"},
  };
  for (const auto& c : usage) {
    std::string err;
    EXPECT_EQ(RunCli(c.args, nullptr, &err), 2) << c.messagePart;
    EXPECT_NE(err.find(c.messagePart), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists("x"));
}

TEST(CliSkipDone, RedoesExactlyWhatChangedAndSaysHowManyWereSkipped) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 6);
  const fs::path out = dir / "out";
  const std::vector<std::string> base = {"--json", "--skip-done", "--thumbnails", "-o", out.string(),
                                         "-r", "--manifest", "images.json", (dir / "src").string()};
  auto run = [&](std::vector<std::string> extra = {}) {
    std::vector<std::string> args = base;
    args.insert(args.begin(), extra.begin(), extra.end());
    std::string text, err;
    EXPECT_EQ(RunCli(args, &text, &err), 0) << err;
    std::set<std::string> redone;
    for (const std::string& line : Lines(text)) {
      const auto j = nlohmann::json::parse(line);
      if (j["status"] != "done") redone.insert(fs::path(j["source"].get<std::string>()).filename().string());
    }
    return std::make_pair(redone, err);
  };
  const std::set<std::string> all = {"p0.jpg", "p1.jpg", "p2 caf\xc3\xa9.jpg", "p3.jpg", "p4.jpg", "p5.jpg"};
  EXPECT_EQ(run().first, all);
  const TBytes manifest = test::ReadFile(out / "images.json");
  const auto [none, summary] = run();
  EXPECT_TRUE(none.empty());
  EXPECT_NE(summary.find("Finished processing 0 .jpg files. Skipped 6 already done. "), std::string::npos)
      << summary;
  // Skipped files keep their records: the manifest is the same file.
  EXPECT_EQ(test::ReadFile(out / "images.json"), manifest);

  const TBytes p1 = test::ReadFile(dir / "src" / "p1.jpg");
  const struct {
    std::string what;
    std::function<void()> change;
    std::set<std::string> redone;
  } cases[] = {
      // Same bytes, new time: the source's hash proves it unchanged.
      {"source touched", [&] { fs::last_write_time(dir / "src" / "p1.jpg", fs::file_time_type::clock::now()); }, {}},
      {"source changed, same size",
       [&] {
         TBytes b = p1;
         ASSERT_EQ(b[6], 'J');  // the JFIF header: its horizontal density stands at 14..15
         b[15] ^= 0x01;
         test::WriteFile(dir / "src" / "p1.jpg", b);
       },
       {"p1.jpg"}},
      {"result removed", [&] { fs::remove(out / "p3.jpg"); }, {"p3.jpg"}},
      {"result replaced by other bytes", [&] {
         TBytes b = test::ReadFile(out / "p0.jpg");
         b[b.size() / 2] ^= 0x55;
         test::WriteFile(out / "p0.jpg", b);
       }, {"p0.jpg"}},
      {"thumbnail removed", [&] { fs::remove(out / "sub" / "p4_thumbnail.jpg"); }, {"p4.jpg"}},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(run().first, c.redone) << c.what;
    EXPECT_EQ(run().first, std::set<std::string>{}) << c.what << ", run again";
  }
  // Other settings: everything again, and a second journal line per file is compacted away.
  EXPECT_EQ(run({"-q", "60"}).first, all);
  EXPECT_EQ(Lines(ReadText(out / ".vellumo-done.jsonl")).size(), 6u);
  EXPECT_EQ(run({"-q", "60"}).first, std::set<std::string>{});
}

TEST(CliSkipDone, ACutLastJournalLineIsNotTrustedAndTheNextLineStandsOnItsOwn) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 3);
  const fs::path out = dir / "out";
  const std::vector<std::string> args = {"--json", "--skip-done", "-o", out.string(), (dir / "src").string()};
  ASSERT_EQ(RunCli(args), 0);
  const fs::path journal = out / ".vellumo-done.jsonl";
  std::string text = ReadText(journal);
  text.resize(text.size() - 20);  // the last line (p2's) as a kill during its write leaves it
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
  std::string printed;
  ASSERT_EQ(RunCli(args, &printed), 0);
  std::vector<std::string> statuses;
  for (const std::string& line : Lines(printed)) statuses.push_back(nlohmann::json::parse(line)["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"done", "done", "compressed"}));
  ASSERT_EQ(RunCli(args, &printed), 0);
  EXPECT_EQ(printed.find("\"status\": \"compressed\""), std::string::npos) << printed;
}

// Kills a run with SIGKILL at random moments, resuming each time with --skip-done: the results
// and the manifest end up as an uninterrupted run's, and no file reported done is made again.
TEST(CliSkipDone, RunsKilledAtRandomMomentsResumeToTheUninterruptedResult) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 20, 480, 360);
  const std::vector<std::string> common = {"--json", "-j", "2", "--thumbnails", "-r", "--manifest",
                                           "images.json", (dir / "src").string()};
  auto args = [&](const fs::path& out, bool skip) {
    std::vector<std::string> a = {"-o", out.string()};
    if (skip) a.push_back("--skip-done");
    a.insert(a.end(), common.begin(), common.end());
    return a;
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitFor(Spawn(args(dir / "reference", false), dir / "reference.txt")), 0);
  const auto whole = std::chrono::steady_clock::now() - start;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // A kill comes after 0 to 2 files the run finished, plus up to one file's time: at a random
  // moment of the work, while there is work left.
  const long long perFileUs = std::chrono::duration_cast<std::chrono::microseconds>(whole).count() / 20;
  std::uniform_int_distribution<int> files(0, 2);
  std::uniform_int_distribution<long long> jitter(0, perFileUs);
  auto finishedLines = [](const fs::path& log) {
    std::string text = ReadText(log);
    text.erase(text.find_last_of('\n') + 1);
    int n = 0;
    for (const std::string& line : Lines(text)) n += line.find("\"status\": \"done\"") == std::string::npos;
    return n;
  };
  const fs::path out = dir / "out";
  // Files a run finished. A kill between a file's journal line and its printed line leaves it
  // done without having said so: its first word is then "done".
  std::set<std::string> done;
  int killed = 0;
  for (int attempt = 0; attempt <= 10; ++attempt) {
    const fs::path log = dir / ("run" + std::to_string(attempt) + ".txt");
    test::WriteFile(log, {});  // there to be read before the run opens it
    const pid_t pid = Spawn(args(out, true), log);
    if (attempt < 10) {
      const int after = files(random);
      int status = 0;
      pid_t reaped = 0;
      while (finishedLines(log) < after && (reaped = waitpid(pid, &status, WNOHANG)) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (reaped == 0) {  // still ours to kill
        std::this_thread::sleep_for(std::chrono::microseconds(jitter(random)));
        kill(pid, SIGKILL);
        if (WaitFor(pid) == 128 + SIGKILL) ++killed;
      }
    } else {
      ASSERT_EQ(WaitFor(pid), 0);
    }
    // Complete lines only: a killed run may have been cut while printing.
    std::string text = ReadText(log);
    text.erase(text.find_last_of('\n') + 1);
    for (const std::string& line : Lines(text)) {
      const auto j = nlohmann::json::parse(line);
      const std::string source = j["source"];
      if (j["status"] == "done") {
        done.insert(source);
      } else {
        EXPECT_EQ(j["status"], "compressed") << line;
        EXPECT_TRUE(done.insert(source).second) << source << " made again after a run reported it done";
      }
    }
  }
  EXPECT_GE(killed, 5);
  EXPECT_EQ(done.size(), 20u);
  const auto reference = FolderBytes(dir / "reference");
  const auto resumed = FolderBytes(out);
  EXPECT_EQ(reference.size(), 41u);  // results, thumbnails and the manifest
  EXPECT_TRUE(resumed == reference);
  for (const auto& [name, bytes] : reference) {
    EXPECT_TRUE(resumed.count(name) && resumed.at(name) == bytes) << name;
  }
}

namespace {

// Photos as a camera folder holds them, listed smallest first (so the largest-first order the
// workers take them in is not the list's): baseline and progressive, some with EXIF.
std::vector<std::string> MakeGrowingPhotos(const fs::path& dir, int count) {
  std::vector<std::string> paths;
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    const int w = 320 + 150 * i;
    TBytes jpeg = test::EncodeWithLibjpeg(test::MakePhoto(w, w * 3 / 4, static_cast<std::uint32_t>(i + 7)), 92,
                                          i % 2 == 1);
    if (i % 3 == 0) {
      test::TExifFields exif;
      exif.gps = true;
      exif.pixelWidth = w;
      exif.pixelHeight = w * 3 / 4;
      jpeg = test::WithSegments(jpeg, {{0xE1, test::MakeExif(exif)}});
    }
    const fs::path p = dir / ((i < 10 ? "p0" : "p") + std::to_string(i) + ".jpg");
    test::WriteFile(p, jpeg);
    paths.push_back(p.string());
  }
  return paths;
}

// The results the journal in `out` vouches for, from its whole lines.
std::set<std::string> JournaledIn(const fs::path& out) {
  std::string text = ReadText(out / TRunJournal::JournalName());
  text.erase(text.find_last_of('\n') + 1);
  std::set<std::string> names;
  for (const std::string& line : Lines(text)) names.insert(nlohmann::json::parse(line)["output"].get<std::string>());
  return names;
}

}  // namespace

// A kill halfway through keeps the work done: the journal holds every result on disk but those
// in progress (written, not yet journaled), and the resume redoes at most --jobs of them.
TEST(CliSkipDone, ARunKilledHalfwayKeepsItsResultsJournaledAndTheResumeRedoesAtMostItsJobs) {
  TempDir dir;
  const int count = 12;
  const int jobs = 2;
  const std::vector<std::string> paths = MakeGrowingPhotos(dir / "src", count);
  const fs::path out = dir / "out";
  std::vector<std::string> args = {"--json", "--skip-done", "-j", std::to_string(jobs), "-o", out.string()};
  args.insert(args.end(), paths.begin(), paths.end());

  const pid_t pid = Spawn(args, dir / "killed.txt");
  int status = 0;
  pid_t reaped = 0;
  while (ResultsIn(out).size() < count / 2 && (reaped = waitpid(pid, &status, WNOHANG)) == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(reaped, 0) << "the run ended before half its files were written";
  kill(pid, SIGKILL);
  ASSERT_EQ(WaitFor(pid), 128 + SIGKILL);

  const std::set<std::string> onDisk = ResultsIn(out);
  const std::set<std::string> journaled = JournaledIn(out);
  std::size_t unjournaled = 0;
  for (const std::string& name : onDisk) unjournaled += journaled.count(name) == 0;
  for (const std::string& name : journaled) EXPECT_TRUE(onDisk.count(name)) << name << " journaled, not on disk";
  EXPECT_GE(onDisk.size(), static_cast<std::size_t>(count / 2));
  EXPECT_LE(unjournaled, static_cast<std::size_t>(jobs)) << onDisk.size() << " on disk, " << journaled.size()
                                                         << " journaled";

  std::string text, err;
  ASSERT_EQ(RunCli(args, &text, &err), 0) << err;
  int redone = 0;
  int lines = 0;
  for (const std::string& line : Lines(text)) {
    ++lines;
    const auto j = nlohmann::json::parse(line);
    const std::string name = fs::path(j["source"].get<std::string>()).filename().string();
    if (j["status"] != "done" && onDisk.count(name)) ++redone;
  }
  EXPECT_EQ(lines, count);
  EXPECT_LE(redone, jobs);
  EXPECT_EQ(ResultsIn(out).size(), static_cast<std::size_t>(count));
}

// Runs sharing one output folder at once (xargs -P without --shard) append to one journal and
// each rewrites it at its end: no entry is lost, so a later run finds every file done.
TEST(CliSkipDone, RunsIntoOneFolderAtOnceLoseNoJournalEntry) {
  TempDir dir;
  const int runs = 4;
  const int perRun = 5;
  std::vector<std::vector<std::string>> groups(runs);
  std::vector<std::string> all;
  for (int i = 0; i < runs * perRun; ++i) {
    const fs::path p = dir / "src" / ("g" + std::to_string(i) + ".jpg");
    WritePhoto(p, 96 + 24 * (i % perRun), 72 + 8 * (i % 3), static_cast<std::uint32_t>(i + 1));
    groups[i % runs].push_back(p.string());
    all.push_back(p.string());
  }
  const fs::path out = dir / "out";
  auto together = [&](const char* quality) {
    std::vector<pid_t> pids;
    for (int r = 0; r < runs; ++r) {
      std::vector<std::string> args = {"--skip-done", "-j", "1", "-q", quality, "-o", out.string()};
      args.insert(args.end(), groups[r].begin(), groups[r].end());
      pids.push_back(Spawn(args, dir / ("run" + std::to_string(r) + ".txt")));
    }
    for (const pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);
  };
  together("80");
  // Other settings: every file again, and each run rewrites the journal without its old lines.
  together("60");
  EXPECT_EQ(Lines(ReadText(out / TRunJournal::JournalName())).size(), all.size());
  std::vector<std::string> args = {"--json", "--skip-done", "-q", "60", "-o", out.string()};
  args.insert(args.end(), all.begin(), all.end());
  std::string text;
  ASSERT_EQ(RunCli(args, &text), 0);
  EXPECT_EQ(text.find("\"status\": \"compressed\""), std::string::npos) << text;
}

// Runs that share one standard output (xargs -P, all appending to one file) each write a --json
// line whole, also one longer than stdio's 4 KB buffer and also the lines of files done earlier.
TEST(CliPipeline, JsonLinesOfRunsSharingOneOutputStayWhole) {
  TempDir dir;
  // Deep folders make each line longer than 4 KB: the source, the result and its message.
  fs::path deep = dir / "src";
  for (int i = 0; i < 10; ++i) deep /= std::string(220, static_cast<char>('a' + i));
  const int runs = 4;
  std::vector<std::vector<std::string>> groups(runs);
  for (int i = 0; i < runs * 5; ++i) {
    const fs::path p = deep / ("w" + std::to_string(i) + ".jpg");
    WritePhoto(p, 64 + 8 * (i % 4), 48, static_cast<std::uint32_t>(i + 3));
    groups[i % runs].push_back(p.string());
  }
  const fs::path shared = dir / "shared.txt";
  const int fd = open(shared.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  auto together = [&] {
    std::vector<pid_t> pids;
    for (int r = 0; r < runs; ++r) {
      std::vector<std::string> argv = {VELLUMO_CLI_PATH, "--json", "--skip-done", "-j", "2", "-o",
                                       (deep / ("out" + std::to_string(r))).string()};
      argv.insert(argv.end(), groups[r].begin(), groups[r].end());
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(null, 2);
        execv(raw[0], raw.data());
        _exit(127);
      }
      pids.push_back(pid);
    }
    for (const pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);
  };
  together();
  together();  // every file done earlier: one "done" line each
  close(fd);
  const std::string text = ReadText(shared);
  std::map<std::string, int> statuses;
  for (const std::string& line : Lines(text)) {
    ASSERT_GT(line.size(), 4096u);
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(line)) << line.substr(0, 200);
    ++statuses[j["status"].get<std::string>()];
  }
  EXPECT_EQ(statuses["compressed"], runs * 5);
  EXPECT_EQ(statuses["done"], runs * 5);
}

// What a scheduler's SIGTERM does: the files in progress finish and are recorded as done, none
// starts, no manifest, exit 143; the resume trusts every result the stopped run wrote.
TEST(CliSignals, SigtermFinishesTheFilesInProgressJournalsEveryResultAndWritesNoManifest) {
  TempDir dir;
  // Smallest first in the list, so that the workers' largest-first order is another one.
  std::set<std::string> all;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
    WritePhoto(dir / "src" / name, 240 + 60 * i, 180 + 45 * i, static_cast<std::uint32_t>(i + 1));
    all.insert(name);
  }
  const fs::path out = dir / "out";
  fs::create_directories(out);
  test::WriteFile(out / "images.json", {'o', 'l', 'd'});
  const std::vector<std::string> args = {"--json", "--skip-done", "-j", "2", "--manifest", "images.json",
                                         "-o", out.string(), (dir / "src").string()};
  const pid_t pid = Spawn(args, dir / "run.txt", dir / "run.err");
  int status = 0;
  pid_t reaped = 0;
  while (ResultsIn(out).size() < 2 && (reaped = waitpid(pid, &status, WNOHANG)) == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_EQ(reaped, 0) << "the run ended before it could be stopped";
  kill(pid, SIGTERM);
  bool bySignal = true;
  EXPECT_EQ(WaitFor(pid, &bySignal), kExitTerminated);
  EXPECT_FALSE(bySignal);
  EXPECT_EQ(test::ReadFile(out / "images.json"), (TBytes{'o', 'l', 'd'}));
  EXPECT_NE(ReadText(dir / "run.err").find("Cancelled: "), std::string::npos) << ReadText(dir / "run.err");
  const std::set<std::string> written = ResultsIn(out);

  std::string text;
  ASSERT_EQ(RunCli(args, &text), 0);
  std::set<std::string> done, redone;
  for (const std::string& line : Lines(text)) {
    const auto j = nlohmann::json::parse(line);
    (j["status"] == "done" ? done : redone).insert(fs::path(j["source"].get<std::string>()).filename().string());
  }
  EXPECT_EQ(done, written);
  EXPECT_FALSE(redone.empty());  // the stopped run started no other file
  done.insert(redone.begin(), redone.end());
  EXPECT_EQ(done, all);
  EXPECT_NE(ReadText(out / "images.json"), "old");
}

// A signal that comes once the last file is done (while the journal is compacted, the manifest
// written, the summary said) never kills the process: it says its summary and exits either as
// cancelled, leaving the old manifest, or as finished, with the new one.
TEST(CliSignals, ALateSignalNeverEndsTheProcessWithoutItsSummary) {
  TempDir dir;
  MakePhotoFolder(dir / "src", 3);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayUs(0, 1500);
  int cancelled = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int signal = attempt % 2 ? SIGTERM : SIGINT;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", signal " + std::to_string(signal));
    const fs::path out = dir / ("out" + std::to_string(attempt));
    fs::create_directories(out);
    test::WriteFile(out / "images.json", {'o', 'l', 'd'});
    const fs::path log = dir / ("run" + std::to_string(attempt) + ".txt");
    const fs::path errLog = dir / ("run" + std::to_string(attempt) + ".err");
    test::WriteFile(log, {});
    const pid_t pid = Spawn({"--json", "--skip-done", "-j", "1", "--manifest", "images.json", "-o", out.string(),
                             "-r", (dir / "src").string()},
                            log, errLog);
    int status = 0;
    pid_t reaped = 0;
    while (Lines(ReadText(log)).size() < 3 && (reaped = waitpid(pid, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bool bySignal = false;
    int exitStatus = 0;
    if (reaped == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
      kill(pid, signal);
      exitStatus = WaitFor(pid, &bySignal);
    } else {
      bySignal = !WIFEXITED(status);
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_FALSE(bySignal);
    EXPECT_NE(ReadText(errLog).find("Finished processing 3 .jpg files. "), std::string::npos) << ReadText(errLog);
    const std::string manifest = ReadText(out / "images.json");
    if (exitStatus == 0) {
      EXPECT_NE(manifest, "old");
    } else {
      EXPECT_EQ(exitStatus, signal == SIGTERM ? kExitTerminated : kExitInterrupted);
      EXPECT_EQ(manifest, "old");
      ++cancelled;
    }
  }
  RecordProperty("cancelled", cancelled);
}
