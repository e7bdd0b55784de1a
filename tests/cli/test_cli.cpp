/*
 * Runs the command line inside the test process and judges it by exit status, the text on its two
 * streams and the files left in a temporary folder. In these tests status 0 means success, 1 that
 * a file failed and 2 a usage error, while a signal has a status of its own. Most tests go through
 * RunCli; the two signal tests call cli::Run directly, because they need a stream that acts while
 * the run is writing. Two layout tests use relative paths, so they change the working folder of
 * the whole process and put it back before their assertions on the result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <csignal>
#include <sstream>

#include "TestUtil.h"
#include "RunCli.h"
#include "uCli.h"
#include "uJSONWriter.h"

namespace fs = std::filesystem;
using namespace vellumo;
using namespace vellumo::cli;
using vellumo::test::RunCli;
using vellumo::test::TempDir;

namespace {

// One bad command line and a piece of the message it must give; the piece also labels a failing
// case.
struct UsageCase {
  std::vector<std::string> args;
  std::string messagePart;
};

// The source quality decides what a test can expect: at 95 to 98 there is room for a re-encode to
// come out smaller, while a source at 20 leaves a re-encode at 95 nothing to gain.
void WritePhoto(const fs::path& path, int w = 400, int h = 300, int quality = 95) {
  test::WriteFile(path, test::EncodeWithLibjpeg(test::MakePhoto(w, h), quality));
}

}  // namespace

TEST(CliArguments, UsageErrorsSayWhatIsWrongAndProcessNothing) {
  TempDir dir;
  WritePhoto(dir / "a.jpg");
  const std::string a = (dir / "a.jpg").string();
  // The option cases carry an output folder and an existing photo, so the flaw under test is what
  // has to cause the refusal. The first two cases leave out the output or the input instead.
  const std::vector<UsageCase> cases = {
      {{a}, "--output DIR or --replace-originals"},
      {{"-o", (dir / "out").string()}, "no file or folder"},
      {{"-o", "x", "-q", "0", a}, "between 1 and 100"},
      {{"-o", "x", "-q", "abc", a}, "whole number"},
      {{"-o", "x", "--rotate", "45", a}, "--rotate"},
      {{"-o", "x", "--resample", "cubic", a}, "--resample"},
      {{"-o", "x", "--encoding", "tiny", a}, "--encoding takes smaller or standard"},
      {{"-o", "x", "--max-width", "10", "--max-height", "10", a}, "not both"},
      {{"-o", "x", "--frobnicate", a}, "unknown option"},
      {{"-o"}, "needs a value"},
  };
  for (const UsageCase& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunCli(c.args, &out, &err), 2) << c.messagePart;
    EXPECT_NE(err.find(c.messagePart), std::string::npos) << err;
    // Standard output stays empty on a usage error, so a program reading it gets no partial
    // results; the message goes to standard error.
    EXPECT_TRUE(out.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
  // The folder "x" is relative, so this looks in the folder the tests are started from. An "x"
  // already there would fail the test.
  EXPECT_FALSE(fs::exists("x"));
}

TEST(CliArguments, OptionsReachTheirFields) {
  // "BEST" and "Standard" are spelled in other cases on purpose, as option values match without
  // regard to case. The "--" ends the options, which is what lets "-odd.jpg" through as a path.
  const TCliOptions o = ParseArguments({"--replace-originals", "-t", "200", "--max-height", "1080",
                                        "--resample", "BEST", "--rotate", "270", "--thumbnails",
                                        "--thumbnail-size", "90", "-j", "3", "--memory", "300", "--encoding",
                                        "Standard", "--", "-odd.jpg"});
  EXPECT_TRUE(o.replaceOriginals);
  EXPECT_EQ(o.targetKB, 200);
  EXPECT_EQ(o.maxHeight, 1080);
  // No argument sets this by name: it follows from the resizing, turning and thumbnail options,
  // and a plain run further down leaves it false.
  EXPECT_TRUE(o.graphics);
  EXPECT_EQ(o.resample, rmBest);
  EXPECT_EQ(o.rotate, ra270);
  EXPECT_TRUE(o.thumbnails);
  EXPECT_EQ(o.thumbnailSize, 90);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.memoryMB, 300);
  EXPECT_EQ(o.encoding, ecStandard);
  ASSERT_EQ(o.paths.size(), 1u);
  EXPECT_EQ(o.paths[0], "-odd.jpg");
  EXPECT_FALSE(ParseArguments({"-o", "d", "f.jpg"}).graphics);
  EXPECT_EQ(ParseArguments({"-o", "d", "f.jpg"}).encoding, ecSmaller);
}

// "standard" writes what plain libjpeg writes, byte for byte; the default writes fewer bytes.
TEST(CliRun, EncodingStandardIsPlainLibjpegAndTheDefaultIsSmaller) {
  TempDir dir;
  WritePhoto(dir / "p.jpg", 400, 300, 95);
  const TBytes source = test::ReadFile(dir / "p.jpg");
  ASSERT_EQ(RunCli({"-q", "80", "--encoding", "standard", "-o", (dir / "std").string(), (dir / "p.jpg").string()}), 0);
  ASSERT_EQ(RunCli({"-q", "80", "-o", (dir / "small").string(), (dir / "p.jpg").string()}), 0);
  const TBytes standard = test::ReadFile(dir / "std" / "p.jpg");
  // The expected bytes are rebuilt from the source: decoded with libjpeg, then encoded again at
  // 80. Equality therefore covers the decoding as well as the encoder settings.
  EXPECT_EQ(standard, test::EncodeWithLibjpeg(test::DecodeWithLibjpeg(source), 80));
  EXPECT_LT(fs::file_size(dir / "small" / "p.jpg"), standard.size());
}

TEST(CliFiles, FoldersListTheirJpegsSortedAndOnlyRecursiveGoesDeeper) {
  TempDir dir;
  // Each file holds a single byte that is no JPEG, so the listing has to go by extension, "JPG" in
  // capitals included. The files are created out of order to make the sorting show.
  for (const char* name : {"b.JPG", "a.jpeg", "c.png", "notes.txt"}) test::WriteFile(dir / name, {1});
  fs::create_directories(dir / "sub");
  test::WriteFile(dir / "sub" / "d.jpg", {1});
  // A link back to the top must not trap the recursive walk.
  fs::create_directory_symlink(dir.path(), dir / "sub" / "loop");

  // Reduces the list to bare file names but keeps its order, so the comparisons check sorting as
  // well as membership.
  auto names = [](const std::vector<TSourceFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f.path).filename().string());
    return out;
  };
  EXPECT_EQ(names(CollectFiles({dir.path().string()}, false)),
            (std::vector<std::string>{"a.jpeg", "b.JPG"}));
  // If the walk followed the link, a.jpeg and b.JPG would turn up again below sub/loop.
  EXPECT_EQ(names(CollectFiles({dir.path().string()}, true)),
            (std::vector<std::string>{"a.jpeg", "b.JPG", "d.jpg"}));
  // A file named twice, directly and through its folder, is processed once.
  EXPECT_EQ(CollectFiles({(dir / "a.jpeg").string(), dir.path().string()}, false).size(), 2u);
}

TEST(CliRun, CompressesKeepsAndFailsWithOneStatusLinePerFile) {
  TempDir dir;
  WritePhoto(dir / "big.jpg", 640, 480, 98);
  // Already at a low quality: re-encoding at 95 is not smaller, so the original is kept.
  WritePhoto(dir / "small.jpg", 64, 48, 20);
  test::WriteFile(dir / "broken.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
  const fs::path out = dir / "out";

  for (const char* jobs : {"1", "2"}) {
    // Without this the second round could pass on files the first one wrote.
    fs::remove_all(out);
    std::string text, err;
    // Turned: the result is the rotated picture, a kept original the one that was there.
    const int status =
        RunCli({"--json", "-j", jobs, "-q", "95", "--rotate", "90", "-o", out.string(), (dir / "big.jpg").string(),
                (dir / "small.jpg").string(), (dir / "broken.jpg").string()},
               &text, &err);
    EXPECT_EQ(status, 1);
    // One line per file as it is done: in list order with one job, in the order files finish
    // with two.
    std::istringstream lines(text);
    std::map<std::string, std::string> byName;
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
      for (const char* name : {"big.jpg", "small.jpg", "broken.jpg"}) {
        // Matches the end of the source value together with the key after it. The bare name would
        // not do, as it can also occur in the output path or in an error message on the same line.
        if (line.find(std::string(name) + "\", \"output") != std::string::npos) {
          byName[name] = line;
          names.push_back(name);
        }
      }
    }
    // The two sizes together rule out repeats: the list counts matching lines and the map counts
    // distinct names, so a file reported twice gives 4 against 3.
    ASSERT_EQ(names.size(), 3u) << text;
    ASSERT_EQ(byName.size(), 3u) << text;
    if (std::string(jobs) == "1") {
      EXPECT_EQ(names, (std::vector<std::string>{"big.jpg", "small.jpg", "broken.jpg"}));
    }
    const std::string& l1 = byName["big.jpg"];
    const std::string& l2 = byName["small.jpg"];
    const std::string& l3 = byName["broken.jpg"];
    EXPECT_NE(l1.find("\"status\": \"compressed\""), std::string::npos) << l1;
    // 640x480 turned by 90 degrees gives 480x640.
    EXPECT_NE(l1.find("\"width\": 480, \"height\": 640"), std::string::npos) << l1;
    EXPECT_NE(l2.find("\"status\": \"kept-original\""), std::string::npos) << l2;
    EXPECT_NE(l2.find("\"width\": 64, \"height\": 48"), std::string::npos) << l2;
    EXPECT_NE(l3.find("\"status\": \"failed\""), std::string::npos) << l3;
    EXPECT_NE(l3.find("Error processing broken.jpg"), std::string::npos) << l3;
    EXPECT_NE(err.find("vellumo-cli: Error processing broken.jpg"), std::string::npos) << err;
    // With --json the closing summary goes to standard error. Its count of 3 includes the file
    // that failed.
    EXPECT_NE(err.find("Finished processing 3 .jpg files. "), std::string::npos) << err;
    EXPECT_NE(err.find("vellumo-cli: 1 of 3 files failed\n"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(out / "big.jpg"));
    EXPECT_LT(fs::file_size(out / "big.jpg"), fs::file_size(dir / "big.jpg"));
    // A kept original still gets a file in the output folder, as an exact copy of the source
    // without the requested turn.
    EXPECT_EQ(test::ReadFile(out / "small.jpg"), test::ReadFile(dir / "small.jpg"));
    EXPECT_FALSE(fs::exists(out / "broken.jpg"));
  }
}

TEST(CliRun, PlainOutputIsTheEngineLogAndSuccessExitsZero) {
  TempDir dir;
  WritePhoto(dir / "p.jpg", 320, 240, 98);
  std::string text;
  // The input is the folder itself and the output folder lies inside it. Without --json the log
  // goes to standard output.
  EXPECT_EQ(RunCli({"-o", (dir / "o").string(), dir.path().string()}, &text), 0);
  EXPECT_NE(text.find("Processed p.jpg in "), std::string::npos) << text;
  EXPECT_NE(text.find("JPEG saved to: " + (dir / "o" / "p.jpg").string()), std::string::npos);
}

TEST(CliRun, HelpAndVersion) {
  std::string text;
  EXPECT_EQ(RunCli({"--help"}, &text), 0);
  EXPECT_NE(text.find("Usage: vellumo-cli"), std::string::npos);
  EXPECT_EQ(RunCli({"--version"}, &text), 0);
  // RunCli assigns the text and does not append, so the help from the call before is gone. The
  // comparison is exact, so a change of version has to change this line too.
  EXPECT_EQ(text, "vellumo-cli 1.0.3.9\n");
}

TEST(CliRun, ManifestListsTheFilesThatWereWritten) {
  TempDir dir;
  WritePhoto(dir / "one.jpg", 320, 240, 98);
  test::WriteFile(dir / "two.jpg", {'x'});  // fails: nothing written, so no record
  const fs::path out = dir / "out";
  std::string text;
  EXPECT_EQ(RunCli({"-o", out.string(), "--manifest", "data/images.json", "--prefix", "web/img",
                    "--title", "Caf\xc3\xa9", (dir / "one.jpg").string(), (dir / "two.jpg").string()},
                   &text),
            1);
  // The manifest path is taken relative to the output folder, and its "data" folder is created on
  // the way.
  const TBytes bytes = test::ReadFile(out / "data" / "images.json");
  const std::string manifest(bytes.begin(), bytes.end());
  // The prefix is given without a closing slash and one is put in before the name. Slashes are
  // written escaped, so the text to look for holds "\/".
  EXPECT_NE(manifest.find("\"original\": \"web\\/img\\/one.jpg\""), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("two.jpg"), std::string::npos) << manifest;
  // The two UTF-8 bytes C3 A9 are one character, U+00E9, which the manifest writes as an ASCII
  // escape.
  EXPECT_NE(manifest.find("\"title\": \"Caf\\u00e9\""), std::string::npos) << manifest;

  // Nothing handed to the engine: the earlier manifest goes and none is written.
  EXPECT_EQ(RunCli({"-o", out.string(), "--no-compress", "--manifest", "data/images.json",
                    (dir / "one.jpg").string()}),
            0);
  EXPECT_FALSE(fs::exists(out / "data" / "images.json"));
  std::string err;
  // A manifest cannot be combined with replacing the originals: the pair is refused as a usage
  // error.
  EXPECT_EQ(RunCli({"--replace-originals", "--manifest", "m.json", (dir / "one.jpg").string()},
                   nullptr, &err),
            2);
}

TEST(CliRun, GraphicsOptionsShrinkRotateAndMakeThumbnails) {
  TempDir dir;
  WritePhoto(dir / "wide.jpg", 400, 300, 98);
  std::string text;
  ASSERT_EQ(RunCli({"--json", "-o", (dir / "out").string(), "--max-width", "200", "--rotate", "90",
                    "--thumbnails", "--thumbnail-size", "40", (dir / "wide.jpg").string()},
                   &text),
            0)
      << text;
  // Shrunk to 200x150, then turned a quarter: 150x200. The thumbnail is never turned.
  EXPECT_NE(text.find("\"width\": 150, \"height\": 200"), std::string::npos) << text;
  const fs::path thumb = dir / "out" / "wide_thumbnail.jpg";
  // JSONQuote escapes the path for the comparison, so the test does not depend on which characters
  // the temporary folder's name holds.
  EXPECT_NE(text.find("\"thumbnail\": " + JSONQuote(thumb.string())), std::string::npos) << text;
  const TRGBImage t = test::DecodeWithLibjpeg(test::ReadFile(thumb));
  EXPECT_EQ(t.width, 40);
  // The height follows from the proportions of the 400x300 source: 300 * 40 / 400 = 30. A turned
  // thumbnail would be 30x40.
  EXPECT_EQ(t.height, 30);
}

namespace {

// Every file below a folder with its bytes, by its path relative to the folder ("/" between parts).
std::map<std::string, TBytes> FilesBelow(const fs::path& root) {
  std::map<std::string, TBytes> files;
  // A folder that was never created counts as empty; the iterator would throw on it.
  if (!fs::exists(root)) return files;
  // By default this iterator does not enter linked folders, so a link to a folder adds no second
  // copy of its files. Empty folders leave no trace in the map either.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(root).generic_string()] = test::ReadFile(e.path());
  }
  return files;
}

// Joins the "original" values of a manifest with spaces, in the order they stand. It searches the
// raw text and does not parse it, so escapes stay as written and expected names need "\/" for a
// slash.
std::string ManifestOriginals(const fs::path& path) {
  const TBytes bytes = test::ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  std::string names;
  static const std::string key = "\"original\": \"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    if (!names.empty()) names += " ";
    names += text.substr(start, text.find('"', start) - start);
  }
  return names;
}

// One folder layout, the arguments to run on it and everything expected afterwards. Each case runs
// with one job and with three, so the expectations must not depend on which file finishes first.
struct LayoutCase {
  std::string name;
  std::vector<std::string> photos;  // below the folder "p", or "elsewhere/..." beside it
  std::vector<std::string> args;    // "OUT" and paths are relative to the test folder
  std::string output;               // the output folder, relative to the test folder
  int status;
  // What the folder holds after the run, so a file that was there before and is left alone belongs
  // in the set too, such as "old.jpg" in the first case.
  std::set<std::string> written;      // below the output folder, manifest left out
  std::string manifestNames;          // the records' "original" names, in order
  std::vector<std::string> logParts;  // each said exactly once
};

}  // namespace

TEST(CliLayouts, ResultsKeepTheirSubFoldersNeverReplaceSourcesAndNeverMeet) {
  const std::string skippedLine = "Skipped the output folder p/Compressed: results are not taken as sources";
  // In the last case p/y.jpg and elsewhere/y.jpg would both become out/y.jpg. The earlier one in
  // the list gets the name and the other fails, which makes the status 1, also with three jobs.
  const std::vector<LayoutCase> cases = {
      {"recursive scan with the output folder inside",
       {"top.jpg", "trip1/IMG_1.jpg", "Compressed/old.jpg", "Compressed/trip1/IMG_1_thumbnail.jpg"},
       {"-r", "p"},
       "p/Compressed",
       0,
       {"top.jpg", "top_thumbnail.jpg", "trip1/IMG_1.jpg", "trip1/IMG_1_thumbnail.jpg", "old.jpg"},
       "web\\/img\\/top.jpg web\\/img\\/trip1\\/IMG_1.jpg",
       {skippedLine, "JPEG thumbnail saved to: p/Compressed/trip1/IMG_1_thumbnail.jpg"}},
      {"two sub-folders sharing a name",
       {"trip1/IMG_1.jpg", "trip2/IMG_1.jpg"},
       {"-r", "p"},
       "out",
       0,
       {"trip1/IMG_1.jpg", "trip1/IMG_1_thumbnail.jpg", "trip2/IMG_1.jpg", "trip2/IMG_1_thumbnail.jpg"},
       "web\\/img\\/trip1\\/IMG_1.jpg web\\/img\\/trip2\\/IMG_1.jpg",
       {"JPEG saved to: out/trip2/IMG_1.jpg"}},
      {"a plain folder stays flat",
       {"a.jpg", "sub/b.jpg"},
       {"p"},
       "out",
       0,
       {"a.jpg", "a_thumbnail.jpg"},
       "web\\/img\\/a.jpg",
       {"JPEG saved to: out/a.jpg"}},
      {"a file from elsewhere stays flat and the later of one name fails",
       {"trip1/x.jpg", "y.jpg", "elsewhere/y.jpg"},
       {"-r", "p", "elsewhere/y.jpg"},
       "out",
       1,
       {"trip1/x.jpg", "trip1/x_thumbnail.jpg", "y.jpg", "y_thumbnail.jpg"},
       "web\\/img\\/trip1\\/x.jpg web\\/img\\/y.jpg",
       {"Error saving JPEG to out/y.jpg: the result of p/y.jpg is saved there in this run"}},
  };
  for (const LayoutCase& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(c.name + ", jobs " + jobs);
      TempDir dir;
      std::uint32_t seed = 1;
      for (const std::string& photo : c.photos) {
        const fs::path path = photo.rfind("elsewhere/", 0) == 0 ? dir / photo : dir / "p" / photo;
        fs::create_directories(path.parent_path());
        // A new seed for each photo makes the pictures differ, so a source overwritten with
        // another photo's result shows up in the byte comparison.
        test::WriteFile(path, test::EncodeWithLibjpeg(test::MakePhoto(320, 240, seed++), 97));
      }
      const auto before = FilesBelow(dir.path());
      const fs::path cwd = fs::current_path();
      // The expected log lines hold relative paths such as "out/a.jpg", which needs the run to
      // start in the test folder. The old folder is restored right after the run, so a failing
      // assertion cannot leave the process in a folder that TempDir is about to remove.
      fs::current_path(dir.path());
      std::vector<std::string> args = {"-q", "60", "-j", jobs, "--thumbnails", "--manifest", "m.json",
                                       "--prefix", "web/img", "-o", c.output};
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::string out, err;
      const int status = RunCli(args, &out, &err);
      fs::current_path(cwd);

      EXPECT_EQ(status, c.status) << out << err;
      std::set<std::string> written;
      for (const auto& [name, bytes] : FilesBelow(dir / c.output)) {
        if (name != "m.json") written.insert(name);
      }
      EXPECT_EQ(written, c.written);
      // The manifest follows the order of the sources even when three jobs finish in another
      // order.
      EXPECT_EQ(ManifestOriginals(dir / c.output / "m.json"), c.manifestNames);
      // A file's lines: on standard output, or on standard error when it failed.
      const std::string said = out + err;
      for (const std::string& part : c.logParts) {
        std::size_t n = 0;
        // Counts the occurrences, since finding the text once would not show that a line was
        // logged twice.
        for (std::size_t at = said.find(part); at != std::string::npos; at = said.find(part, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << part << "\n" << said;
      }
      // Every file that was there before is byte for byte what it was, but for an earlier
      // result that this run writes again.
      const auto after = FilesBelow(dir.path());
      for (const auto& [name, bytes] : before) {
        // Stops here when a file is gone, because the at() below would throw for a missing name.
        ASSERT_TRUE(after.count(name)) << name;
        // Works because both the map's names and the logged paths are relative to the test folder.
        // The line end keeps a name from matching the start of a longer one. In the first case
        // this passes over Compressed/trip1/IMG_1_thumbnail.jpg, which the run makes anew.
        if (out.find("saved to: " + name + "\n") != std::string::npos) continue;
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
      }
    }
  }
}

TEST(CliLayouts, AnOutputFolderThatIsASourceFolderIsAUsageErrorInEverySpelling) {
  TempDir dir;
  fs::create_directories(dir / "a" / "sub");
  WritePhoto(dir / "a" / "photo.jpg", 320, 240, 97);
  fs::create_directory_symlink(dir / "a", dir / "link");
  const auto before = FilesBelow(dir.path());
  struct GuardCase {
    std::string cwd;  // relative to the test folder
    std::vector<std::string> args;
  };
  // Every case names folder "a" as the output while the source lies in it, by way of dots, a link,
  // a detour or an absolute path. Comparing the paths as text would miss these: "a/../a" and "a"
  // differ as strings but are one folder.
  const std::vector<GuardCase> cases = {
      {"a", {"-o", ".", "photo.jpg"}},
      {"a", {"-o", "./", "photo.jpg"}},
      {"a", {"-o", "./", "."}},
      {".", {"-o", "link", "a/photo.jpg"}},
      {".", {"-o", "a/../a", "a"}},
      {".", {"-o", "a/sub/..", "-r", "a"}},
      {"a/sub", {"-o", "..", (dir / "a" / "photo.jpg").string()}},
  };
  const fs::path cwd = fs::current_path();
  for (const GuardCase& c : cases) {
    std::vector<std::string> args = {"-q", "60"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    fs::current_path(dir / c.cwd);
    std::string out, err;
    const int status = RunCli(args, &out, &err);
    fs::current_path(cwd);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("results would replace the originals"), std::string::npos) << err;
    EXPECT_NE(err.find("--replace-originals"), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
    // The whole tree is compared, so the refusal has to come before anything is written, stray new
    // files included.
    EXPECT_EQ(FilesBelow(dir.path()), before);
  }
  // Asked for, the same run replaces the original.
  fs::current_path(dir / "a");
  // The first case again with --replace-originals added: the check gives way to the explicit
  // request, and the photo shrinks in place.
  const int status = RunCli({"-q", "60", "--replace-originals", "-o", ".", "photo.jpg"});
  fs::current_path(cwd);
  EXPECT_EQ(status, 0);
  EXPECT_LT(fs::file_size(dir / "a" / "photo.jpg"), before.at("a/photo.jpg").size());
}

TEST(CliRun, AReadOnlyOriginalIsNotReplacedAndAReplacedOneKeepsOwnerGroupAndMode) {
  TempDir dir;
  WritePhoto(dir / "locked.jpg", 320, 240, 97);
  WritePhoto(dir / "open.jpg", 320, 240, 97);
  const TBytes locked = test::ReadFile(dir / "locked.jpg");
  const TBytes open = test::ReadFile(dir / "open.jpg");
  fs::permissions(dir / "locked.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "open.jpg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Giving a file to another user generally takes root, so ownership is set up and checked only
  // then. Root can also write to read-only files, so in that case the refusal has to come from
  // looking at the mode and not from a failed open.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "open.jpg").c_str(), 12345, 23456), 0);
  }

  std::string out, err;
  EXPECT_EQ(RunCli({"--replace-originals", "-q", "60", (dir / "locked.jpg").string(), (dir / "open.jpg").string()},
                   &out, &err),
            1);
  const std::string lockedPath = (dir / "locked.jpg").string();
  // The failure is an error: on standard error under the program's name, and counted there.
  EXPECT_NE(err.find("vellumo-cli: Error saving JPEG to " + lockedPath + ": the file is read-only\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find("Error saving"), std::string::npos) << out;
  // Without --json the summary is on standard output, while the failure and the count of failures
  // are on standard error.
  EXPECT_NE(out.find("Finished processing 2 .jpg files. "), std::string::npos) << out;
  EXPECT_NE(err.find("vellumo-cli: 1 of 2 files failed\n"), std::string::npos) << err;
  EXPECT_EQ(test::ReadFile(dir / "locked.jpg"), locked);
  EXPECT_EQ(fs::status(dir / "locked.jpg").permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  EXPECT_LT(fs::file_size(dir / "open.jpg"), open.size());
  EXPECT_EQ(fs::status(dir / "open.jpg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // std::filesystem does not report owner and group, hence the direct stat call.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "open.jpg").c_str(), &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
  }
}

namespace {

// An output stream whose first write raises a signal (SIGINT: Ctrl-C) after the first file's
// lines.
class TInterruptingBuffer : public std::stringbuf {
 public:
  explicit TInterruptingBuffer(int signal = SIGINT) : fSignal(signal) {}

 protected:
  // The raise comes before the text is passed on, and the handler runs in this thread before raise
  // returns. The run is thus already told to stop while it is still reporting its first result,
  // and the text is kept for the checks.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // One signal per buffer: later writes, such as the closing summary, must not raise it again.
    if (!fRaised) {
      fRaised = true;
      // Relies on the run having installed its handler by now; with the default action the signal
      // would end the whole test program.
      std::raise(fSignal);
    }
    return std::stringbuf::xsputn(s, n);
  }

 private:
  int fSignal;
  bool fRaised = false;
};

}  // namespace

TEST(CliRun, CtrlCOrSigtermFinishesTheFileInProgressAndWritesNoManifest) {
  for (const auto& [signal, exitStatus] : {std::pair{SIGINT, kExitInterrupted}, std::pair{SIGTERM, kExitTerminated}}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WritePhoto(dir / name);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // An earlier manifest with known content shows that a cancelled run neither rewrites nor
    // removes it.
    test::WriteFile(out / "m.json", {'o', 'l', 'd'});
    TInterruptingBuffer buffer(signal);
    std::ostream o(&buffer);
    std::ostringstream e;
    const int status =
        cli::Run({"-o", out.string(), "--jobs", "1", "--manifest", "m.json", dir.path().string()}, o, e);
    EXPECT_EQ(status, exitStatus);
    EXPECT_TRUE(fs::exists(out / "a.jpg"));
    EXPECT_FALSE(fs::exists(out / "b.jpg"));
    EXPECT_FALSE(fs::exists(out / "c.jpg"));
    const TBytes manifest = test::ReadFile(out / "m.json");
    EXPECT_EQ(std::string(manifest.begin(), manifest.end()), "old");
    EXPECT_NE(buffer.str().find("Cancelled: 1 of 3 files done. Finished processing 1 .jpg files. "),
              std::string::npos)
        << buffer.str();
    // The handlers are gone with the run: both signals have their default action again.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
    // std::signal returns the handler that was set before, so getting SIG_DFL back shows that the
    // run restored it.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
  }
}

TEST(CliRun, CtrlCWhenEveryFileHasStartedIsStillACancel) {
  // One file: by the time its result is printed, no file is left to start.
  TempDir dir;
  WritePhoto(dir / "p.jpg");
  const fs::path out = dir / "out";
  fs::create_directories(out);
  test::WriteFile(out / "m.json", {'o', 'l', 'd'});
  TInterruptingBuffer buffer;
  std::ostream o(&buffer);
  std::ostringstream e;
  const int status = cli::Run({"-o", out.string(), "--manifest", "m.json", dir.path().string()}, o, e);
  // The cancel counts although all the work is done: the status is not 0, the summary says "1 of
  // 1" and the old manifest stays. Judging by files left to start would miss this.
  EXPECT_EQ(status, kExitInterrupted);
  EXPECT_TRUE(fs::exists(out / "p.jpg"));
  const TBytes manifest = test::ReadFile(out / "m.json");
  EXPECT_EQ(std::string(manifest.begin(), manifest.end()), "old");
  EXPECT_NE(buffer.str().find("Cancelled: 1 of 1 files done."), std::string::npos) << buffer.str();
}
