// The batch core: outcomes and manifest records of one fixture set, each result as soon as its
// file is done, the same results and manifest whatever the number of workers, and a cancel that
// starts no new file.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "uBatchRun.h"
#include "uFileUtil.h"

namespace fs = std::filesystem;

namespace vellumo {
namespace {

using test::TempDir;

TBatchFile FileAt(const fs::path& path, int quality = 60) {
  TBatchFile f;
  f.source = path.string();
  f.config.SetQuality(quality);
  f.config.SetTitle("T");
  return f;
}

// The fixture set every front end is checked with: a photo that gets smaller, one that does
// not, a damaged one and a missing one.
std::vector<TBatchFile> FixtureSet(const TempDir& dir) {
  test::WriteFile(dir / "good.jpg", test::EncodeWithLibjpeg(test::MakePhoto(320, 240, 3), 98));
  // Already at a low quality: re-encoding at 95 is not smaller.
  test::WriteFile(dir / "small.jpg", test::EncodeWithLibjpeg(test::MakePhoto(160, 120, 4), 30));
  TBytes damaged = test::EncodeWithLibjpeg(test::MakePhoto(320, 240, 5), 90);
  damaged.resize(damaged.size() / 2);
  test::WriteFile(dir / "damaged.jpg", damaged);
  std::vector<TBatchFile> files = {FileAt(dir / "good.jpg"), FileAt(dir / "small.jpg", 95),
                                   FileAt(dir / "damaged.jpg"), FileAt(dir / "missing.jpg")};
  return files;
}

struct TRunRecord {
  std::vector<TBatchResult> results;  // by index
  std::vector<std::size_t> finishOrder;  // the indexes as their results came
  TBatchTotals totals;
  std::string manifest;
};

TRunRecord RunAll(std::vector<TBatchFile> files, TBatchSettings settings) {
  TBatchRun run(std::move(files), settings);
  TRunRecord rec;
  rec.results.resize(run.Files().size());
  rec.totals = run.Run([&](const TBatchResult& r, const TBatchTotals& totals) {
    // Each result comes with the totals so far.
    EXPECT_EQ(totals.finished, static_cast<int>(rec.finishOrder.size()) + 1);
    rec.finishOrder.push_back(r.index);
    rec.results[r.index] = r;
  });
  rec.manifest = ManifestText(run.Records());
  return rec;
}

// Log lines without their timings, which differ from run to run.
std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  static const std::regex timing(" in [0-9]+ms$");
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(std::regex_replace(line, timing, " in …"));
  return out;
}

TEST(BatchRun, FixtureSetGivesOutcomesAndRecordsForWhatWasWritten) {
  TempDir dir;
  TBatchSettings settings;
  settings.outputDir = (dir / "out").string();
  settings.manifestPrefix = "web/img";
  settings.jobs = 2;
  const TRunRecord rec = RunAll(FixtureSet(dir), settings);

  ASSERT_EQ(rec.results.size(), 4u);
  struct Expect {
    TBatchOutcome outcome;
    bool counted;
    bool record;
  };
  const Expect expected[] = {{TBatchOutcome::Compressed, true, true},
                             {TBatchOutcome::KeptOriginal, true, true},
                             {TBatchOutcome::Failed, true, false},
                             {TBatchOutcome::Failed, true, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rec.results[i].source);
    EXPECT_EQ(rec.results[i].index, i);
    EXPECT_EQ(rec.results[i].outcome, expected[i].outcome);
    EXPECT_EQ(rec.results[i].counted, expected[i].counted);
    EXPECT_EQ(rec.results[i].record.has_value(), expected[i].record);
  }
  // A kept original records the size of the bytes that were kept, not the discarded result.
  const TBatchResult& kept = rec.results[1];
  EXPECT_GT(kept.compressedKB, kept.originalKB);
  EXPECT_EQ(kept.resultKB, kept.originalKB);
  EXPECT_EQ(kept.record->fileSizeKB, kept.originalKB);
  EXPECT_EQ(kept.record->original, "web/img/small.jpg");
  EXPECT_EQ(*kept.record->title, "T");

  EXPECT_EQ(rec.totals.total, 4);
  EXPECT_EQ(rec.totals.finished, 4);
  EXPECT_EQ(rec.totals.processed, 4);
  EXPECT_EQ(rec.totals.failed, 2);
  EXPECT_FALSE(rec.totals.cancelled);
  // Only the compressed photo saved anything; the kept one counts as unchanged.
  EXPECT_EQ(rec.totals.savedKB, rec.results[0].originalKB - rec.results[0].resultKB);
  EXPECT_TRUE(fs::exists(dir / "out" / "good.jpg"));
  EXPECT_FALSE(fs::exists(dir / "out" / "damaged.jpg"));
}

TEST(BatchRun, OneWorkerAndThreeGiveTheSameFilesLogAndManifest) {
  auto runWith = [](int jobs, std::map<std::string, TBytes>& written) {
    TempDir dir;
    std::vector<TBatchFile> files = FixtureSet(dir);
    for (int i = 0; i < 6; ++i) {
      const fs::path p = dir / ("p" + std::to_string(i) + ".jpg");
      test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(200 + 40 * i, 150, 10 + i), 95));
      files.push_back(FileAt(p, 40 + 5 * i));
    }
    files[5].config.SetTargetKB(3);  // a target search among the fixed qualities
    TBatchSettings settings;
    settings.outputDir = (dir / "out").string();
    settings.createThumbnails = true;
    settings.jobs = jobs;
    TRunRecord rec = RunAll(std::move(files), settings);
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      written[entry.path().filename().string()] = test::ReadFile(entry.path());
    }
    // Paths differ between the two folders; the rest must not.
    std::vector<std::string> log;
    for (const TBatchResult& r : rec.results) {
      for (const std::string& line : Untimed(r.engineLog)) {
        log.push_back(std::regex_replace(line, std::regex(dir.path().string()), "<dir>"));
      }
    }
    return std::make_pair(log, rec.manifest);
  };
  std::map<std::string, TBytes> one, three;
  const auto a = runWith(1, one);
  const auto b = runWith(3, three);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(one, three);
  EXPECT_GE(one.size(), 8u);  // results and thumbnails
}

TEST(BatchRun, CancelLetsTheFileInProgressFinishAndStartsNoOther) {
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 8; ++i) {
      const fs::path p = dir / ("c" + std::to_string(i) + ".jpg");
      test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(320, 240, 20 + i), 95));
      files.push_back(FileAt(p));
    }
    TBatchSettings settings;
    settings.outputDir = (dir / "out").string();
    settings.jobs = jobs;
    TBatchRun run(std::move(files), settings);
    std::vector<std::size_t> seen;
    std::mutex startedLock;
    std::set<std::size_t> started;
    const TBatchTotals totals = run.Run(
        [&](const TBatchResult& r, const TBatchTotals&) { seen.push_back(r.index); },
        [&](std::size_t index) {
          run.Cancel();
          std::lock_guard<std::mutex> lock(startedLock);
          started.insert(index);
        });
    EXPECT_TRUE(totals.cancelled);
    EXPECT_EQ(static_cast<std::size_t>(totals.finished), seen.size());
    // Exactly the files that were done: with two workers a second file may have started beside
    // the first (the largest go first, wherever they stand), but no file starts after the cancel.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::size_t>(started.begin(), started.end()));
    EXPECT_LE(seen.size(), static_cast<std::size_t>(jobs));
    std::size_t written = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++written;
    EXPECT_EQ(written, seen.size());
  }
}

TEST(BatchRun, EveryFileIsReportedDoneOnceBeforeItsResultInAnyOrder) {
  TempDir dir;
  std::vector<TBatchFile> files;
  // A large first file: with two workers the small ones are done before it.
  test::WriteFile(dir / "large.jpg", test::EncodeWithLibjpeg(test::MakePhoto(2400, 1800, 1), 97));
  files.push_back(FileAt(dir / "large.jpg"));
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("s" + std::to_string(i) + ".jpg");
    test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(160, 120, 30 + i), 95));
    files.push_back(FileAt(p));
  }
  files.push_back(FileAt(dir / "missing.jpg"));
  const std::size_t count = files.size();
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    TBatchSettings settings;
    settings.outputDir = (dir / ("out" + std::to_string(jobs))).string();
    settings.jobs = jobs;
    TBatchRun run(files, settings);
    std::mutex mutex;
    std::vector<std::size_t> done;
    std::vector<std::size_t> doneBeforeResult;
    std::vector<std::size_t> results;
    run.Run(
        [&](const TBatchResult& r, const TBatchTotals&) {
          std::lock_guard<std::mutex> lock(mutex);
          doneBeforeResult.push_back(std::count(done.begin(), done.end(), r.index));
          results.push_back(r.index);
        },
        {},
        [&](std::size_t index) {
          std::lock_guard<std::mutex> lock(mutex);
          done.push_back(index);
        });
    std::vector<std::size_t> sorted = done;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    EXPECT_EQ(sorted, all) << "each file once, the failed one too";
    EXPECT_EQ(doneBeforeResult, std::vector<std::size_t>(count, 1));
    if (jobs == 1) {
      EXPECT_EQ(done, all);
    }
    // With two workers the large first file is not the first one done, and the results of the
    // small ones do not wait for it: it is the last to come.
    if (jobs == 2) {
      EXPECT_NE(done.front(), 0u);
      EXPECT_NE(results.front(), 0u);
      EXPECT_EQ(results.back(), 0u);
    }
  }
}

TEST(BatchRun, ACancelAfterTheLastFileStartedStillCancels) {
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    std::vector<TBatchFile> files;
    for (int i = 0; i < 3; ++i) {
      const fs::path p = dir / ("c" + std::to_string(i) + ".jpg");
      test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(160, 120, 30 + i), 95));
      files.push_back(FileAt(p));
    }
    TBatchSettings settings;
    settings.outputDir = (dir / "out").string();
    settings.jobs = jobs;
    TBatchRun run(std::move(files), settings);
    int seen = 0;
    std::atomic<int> started{0};
    const TBatchTotals totals = run.Run([&](const TBatchResult&, const TBatchTotals&) { ++seen; },
                                        [&](std::size_t) {
                                          if (++started == 3) run.Cancel();
                                        });
    // Every file had started: all finish, and the run still counts as cancelled.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(totals.finished, 3);
    EXPECT_TRUE(totals.cancelled);
  }
}

// A system out of threads refuses some or all of a run's workers (std::thread throws
// std::system_error, or std::bad_alloc): the run goes on with those that started, or alone on
// the calling thread, and gives every result.
TEST(BatchRun, WorkersThatCannotStartAreDoneWithout) {
  struct Case {
    const char* name;
    int allowed;  // threads that start before the refusals begin
    bool badAlloc;
  };
  const Case cases[] = {{"none start", 0, false}, {"one starts", 1, false}, {"out of memory", 2, true}};
  TempDir dir;
  std::vector<TBatchFile> files;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("t" + std::to_string(i) + ".jpg");
    test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(160, 120, 40 + i), 95));
    files.push_back(FileAt(p));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBatchSettings settings;
    settings.outputDir = (dir / ("out_" + std::to_string(c.allowed))).string();
    settings.jobs = 4;
    TBatchRun run(files, settings);
    int started = 0;
    run.SetThreadStarter([&](std::function<void()> body) {
      if (started >= c.allowed) {
        if (c.badAlloc) throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      ++started;
      return std::thread(std::move(body));
    });
    std::vector<std::size_t> order;
    const TBatchTotals totals =
        run.Run([&](const TBatchResult& r, const TBatchTotals&) {
          order.push_back(r.index);
          EXPECT_EQ(r.outcome, TBatchOutcome::Compressed) << r.source;
        });
    // Alone on the calling thread the files go in input order.
    if (c.allowed == 0) {
      EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    }
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(totals.processed, 6);
    EXPECT_FALSE(totals.cancelled);
  }
}

TEST(BatchRun, AFailingStartReportDoesNotEndAWorker) {
  TempDir dir;
  std::vector<TBatchFile> files;
  for (int i = 0; i < 4; ++i) {
    const fs::path p = dir / ("r" + std::to_string(i) + ".jpg");
    test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(96, 64, 50 + i), 95));
    files.push_back(FileAt(p));
  }
  TBatchSettings settings;
  settings.outputDir = (dir / "out").string();
  settings.jobs = 2;
  TBatchRun run(std::move(files), settings);
  const TBatchTotals totals =
      run.Run({}, [](std::size_t) { throw std::bad_alloc(); });
  EXPECT_EQ(totals.processed, 4);
  EXPECT_EQ(totals.failed, 0);
}

// Workers take the largest files first, wherever they stand, and a file starts only when it
// fits the memory budget beside those in progress; each result comes as its file is done.
TEST(BatchRun, LargestFilesGoFirstAndTheBudgetLimitsWhatRunsAtOnce) {
  TempDir dir;
  std::vector<TBatchFile> files;
  for (int i = 0; i < 4; ++i) {
    const fs::path p = dir / ("s" + std::to_string(i) + ".jpg");
    test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(400, 300, 70 + i), 95));
    files.push_back(FileAt(p));
  }
  // Last by name, largest by far, and progressive: the whole picture is in memory.
  test::WriteFile(dir / "z.jpg", test::EncodeWithLibjpeg(test::MakePhoto(1200, 900, 80), 95, true));
  files.push_back(FileAt(dir / "z.jpg"));
  // A turn keeps the whole picture in memory too: each file then takes more than half a megabyte,
  // so no two fit a budget of one together, and the last one more than the whole budget.
  std::vector<TBatchFile> turned = files;
  for (TBatchFile& f : turned) {
    f.config.SetApplyGraphics(true);
    f.config.SetRotateAmount(ra90);
  }

  struct Case {
    const char* name;
    std::vector<TBatchFile> files;
    std::uint64_t budgetMB;
  };
  const Case cases[] = {{"no limit", files, 4096}, {"one at a time", turned, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBatchSettings settings;
    settings.outputDir = (dir / c.name).string();
    settings.jobs = 3;
    settings.memoryBudgetMB = c.budgetMB;
    TBatchRun run(c.files, settings);
    std::mutex lock;
    std::vector<std::size_t> starts;
    bool overlapped = false;
    std::vector<std::size_t> delivered;
    run.Run([&](const TBatchResult& r, const TBatchTotals&) { delivered.push_back(r.index); },
            [&](std::size_t index) {
              std::lock_guard<std::mutex> guard(lock);
              // Each file before this one wrote its result before this one started.
              for (std::size_t s : starts) {
                if (!fs::exists(fs::path(settings.outputDir) / fs::path(c.files[s].source).filename())) overlapped = true;
              }
              starts.push_back(index);
            });
    ASSERT_EQ(starts.size(), 5u);
    ASSERT_EQ(delivered.size(), 5u);
    // The largest, last in the list, is taken first. Workers report their starts outside the
    // scheduler's lock, so with three at once it is among the first three to report; one at a
    // time it is the very first, and its result also the first to come, long before the list
    // reaches it.
    const auto firstThree = starts.begin() + std::min<std::size_t>(starts.size(), 3);
    EXPECT_NE(std::find(starts.begin(), firstThree, 4u), firstThree);
    if (c.budgetMB == 1) {
      EXPECT_EQ(starts.front(), 4u);
      // One at a time, the largest first, although it is larger than the whole budget.
      EXPECT_FALSE(overlapped);
      EXPECT_EQ(delivered, starts);
    }
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  }
}

TEST(BatchRun, HeaderFactsAndMemoryEstimates) {
  TempDir dir;
  const TBytes baseline = test::EncodeWithLibjpeg(test::MakePhoto(200, 100, 1), 90);
  test::WriteFile(dir / "baseline.jpg", baseline);
  test::WriteFile(dir / "progressive.jpg", test::EncodeWithLibjpeg(test::MakePhoto(200, 100, 1), 90, true));
  test::WriteFile(dir / "grey.jpg", test::EncodeGrayWithLibjpeg(std::vector<std::uint8_t>(200 * 100, 90), 200, 100,
                                                                test::TEncodeOptions{}));
  const auto turnedBy = [&](int orientation) {
    test::TExifFields exif;
    exif.orientation = orientation;
    return test::WithSegments(baseline, {{0xE1, test::MakeExif(exif)}});
  };
  test::WriteFile(dir / "turned.jpg", turnedBy(6));
  test::WriteFile(dir / "mirrored.jpg", turnedBy(2));
  test::WriteFile(dir / "cut.jpg", TBytes(baseline.begin(), baseline.begin() + 20));
  test::WriteFile(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char* name;
    std::uint64_t pixels;
    bool sequential;
    int orientation;
    double samplesPerPixel;
  };
  const Case cases[] = {{"baseline.jpg", 20000, true, 1, 1.5}, {"progressive.jpg", 20000, false, 1, 1.5},
                        {"grey.jpg", 20000, true, 1, 1},       {"turned.jpg", 20000, true, 6, 1.5},
                        {"cut.jpg", 0, true, 1, 3},            {"text.jpg", 0, true, 1, 3},
                        {"missing.jpg", 0, true, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TJpegHeaderFacts facts = ReadJpegHeaderFacts((dir / c.name).string());
    EXPECT_EQ(facts.pixels, c.pixels);
    EXPECT_EQ(facts.sequential, c.sequential);
    EXPECT_EQ(facts.orientation, c.orientation);
    EXPECT_EQ(facts.samplesPerPixel, c.samplesPerPixel);
  }

  // The engine streams what it can; only the rest holds its whole picture.
  TBatchSettings settings;
  settings.encoding = ecStandard;
  TBatchFile file = FileAt(dir / "baseline.jpg");
  const auto estimate = [&](const char* name) {
    return EstimatedFileMemory(file, settings, ReadJpegHeaderFacts((dir / name).string()), 1000);
  };
  const std::uint64_t upright = estimate("baseline.jpg");
  const std::uint64_t progressive = estimate("progressive.jpg");
  const std::uint64_t turned = estimate("turned.jpg");
  EXPECT_GT(progressive, 4 * upright);    // its coefficients, and the result's
  EXPECT_EQ(estimate("mirrored.jpg"), upright);  // mirrored row by row
  EXPECT_GT(turned, progressive);         // the whole picture
  // The smaller encoding gathers its coefficients packed: more than streaming alone, far less
  // than a whole picture's coefficients.
  settings.encoding = ecSmaller;
  EXPECT_GT(estimate("baseline.jpg"), upright);
  EXPECT_LT(estimate("baseline.jpg"), progressive / 2);
  settings.encoding = ecStandard;
  file.config.SetApplyGraphics(true);
  EXPECT_EQ(estimate("baseline.jpg"), turned);
  file.config.SetApplyGraphics(false);
  file.config.SetTargetKB(5);
  EXPECT_EQ(estimate("baseline.jpg"), turned);
  // A file that is not processed takes nothing.
  file.config.SetTargetKB(0);
  file.config.SetCompress(false);
  EXPECT_EQ(estimate("baseline.jpg"), 0u);
}

TEST(BatchRun, SkippedAndUnresolvedFilesAreNotCounted) {
  TempDir dir;
  test::WriteFile(dir / "a.jpg", test::EncodeWithLibjpeg(test::MakePhoto(64, 48, 1), 95));
  TBatchFile neither = FileAt(dir / "a.jpg");
  neither.config.SetCompress(false);
  TBatchFile unresolved = FileAt(dir / "a.jpg");
  unresolved.setupFailure = "Exception: no record";
  TBatchSettings settings;
  settings.outputDir = (dir / "out").string();
  const TRunRecord rec = RunAll({neither, unresolved}, settings);
  ASSERT_EQ(rec.results.size(), 2u);
  EXPECT_EQ(rec.results[0].outcome, TBatchOutcome::Skipped);
  EXPECT_EQ(rec.results[1].outcome, TBatchOutcome::Failed);
  EXPECT_EQ(rec.results[1].failure, "Exception: no record");
  EXPECT_EQ(rec.totals.processed, 0);
  EXPECT_EQ(rec.totals.failed, 1);
  EXPECT_FALSE(fs::exists(dir / "out"));

  // The command line's plain copy hands the same file to the engine.
  settings.skipUnchanged = false;
  const TRunRecord copy = RunAll({neither}, settings);
  EXPECT_EQ(copy.results[0].outcome, TBatchOutcome::KeptOriginal);
  EXPECT_EQ(copy.totals.processed, 1);
}

TEST(BatchRun, SummaryTexts) {
  EXPECT_EQ(FinishedLine(3), "Finished processing 3 .jpg files. ");
  EXPECT_EQ(TotalSavedLine(12), "Total saved (KB): 12");
  EXPECT_EQ(DurationLine(999), "Total duration (ms): 999");
  EXPECT_EQ(DurationLine(2500), "Total duration (s): 2");
  EXPECT_EQ(CancelledLine(1, 4), "Cancelled: 1 of 4 files done.");
}

TEST(BatchPlan, SubFoldersAndTheOutputFolderInsideTheSource) {
  TempDir dir;
  fs::create_directories(dir / "p" / "trip1" / "day2");
  fs::create_directories(dir / "p" / "Compressed");
  fs::create_directories(dir / "pics");
  fs::create_directory_symlink(dir / "p", dir / "link");
  const std::string p = (dir / "p").string();
  const struct {
    std::string root, file, sub;
  } subs[] = {
      {p, p + "/a.jpg", ""},
      {p + "/", p + "/trip1/a.jpg", "trip1"},
      {p, p + "/trip1/day2/a.jpg", "trip1/day2"},
      {p, p + "/./trip1/../trip1/a.jpg", "trip1"},
      {p, (dir / "pics" / "a.jpg").string(), ""},  // not below: flat
      {p + "/trip1", p + "/trip10/a.jpg", ""},      // a name that only starts the same
  };
  for (const auto& c : subs) EXPECT_EQ(RelativeSubFolder(c.root, c.file), c.sub) << c.root << " " << c.file;

  EXPECT_TRUE(FolderInside(p + "/Compressed", p));
  EXPECT_TRUE(FolderInside(p + "/Compressed/", (dir / "link").string()));
  EXPECT_TRUE(FolderInside(p + "/Compressed/new", p));  // not made yet
  EXPECT_FALSE(FolderInside(p, p));
  EXPECT_FALSE(FolderInside((dir / "pics").string(), p));
  EXPECT_FALSE(FolderInside(p, p + "/Compressed"));
  EXPECT_FALSE(FolderInside("", p));
}

TEST(BatchPlan, AFileThatWouldWriteOverAnotherFilesResultOrAnOriginalIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const std::string out = (dir / "out").string();
  auto file = [&](const std::string& path) {
    TBatchFile f = FileAt(dir / path);
    f.config.SetCompress(true);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    std::string outputDir;
    bool thumbnails, replace, confirmed;
    std::vector<std::string> refusals;  // per file: part of its failure, or "" when it may write
  };
  const Case cases[] = {
      {"one name from two folders", {"a/x.jpg", "b/x.jpg"}, out, false, false, false,
       {"", "Error saving JPEG to " + out + "/x.jpg: the result of " + (dir / "a/x.jpg").string()}},
      {"a thumbnail's name is another file's result", {"a/x.jpg", "b/x_thumbnail.jpg"}, out, true, false, false,
       {"", "the result of " + (dir / "a/x.jpg").string() + " is saved there"}},
      {"a result over another original", {"a/x.jpg", "b/x.jpg"}, (dir / "b").string(), false, false, false,
       {"that is the original " + (dir / "b/x.jpg").string(), "that is the original itself"}},
      {"over its own original once the user said yes", {"a/x.jpg"}, (dir / "a").string(), false, false, true, {""}},
      {"replacing originals", {"a/x.jpg", "b/x.jpg"}, "", false, true, false, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBatchFile> files;
    for (const std::string& s : c.sources) files.push_back(file(s));
    TBatchSettings settings;
    settings.outputDir = c.outputDir;
    settings.createThumbnails = c.thumbnails;
    settings.replaceOriginals = c.replace;
    settings.overwriteConfirmed = c.confirmed;
    RefuseClashingOutputs(files, settings);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (c.refusals[i].empty()) {
        EXPECT_FALSE(files[i].setupFailure) << *files[i].setupFailure;
      } else {
        ASSERT_TRUE(files[i].setupFailure) << i;
        EXPECT_NE(files[i].setupFailure->find(c.refusals[i]), std::string::npos) << *files[i].setupFailure;
      }
    }
  }
}

}  // namespace
}  // namespace vellumo
