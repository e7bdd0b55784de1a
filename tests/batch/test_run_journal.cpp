// The run journal shared by several runs into one output folder at once (xargs -P without
// --shard): each line is appended under a lock on the file that stands at the path, and the
// rewrite at the end keeps the lines the other runs appended, so no entry is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "uBatchRun.h"
#include "uContentHash.h"
#include "uOutputSettings.h"
#include "uRunJournal.h"

namespace fs = std::filesystem;

namespace vellumo {
namespace {

using test::TempDir;

std::size_t LinesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST(RunJournal, TwoRunsSharingOneJournalKeepEachOthersLinesThroughTheirRewrites) {
  TempDir dir;
  TBatchSettings settings;
  settings.outputDir = (dir / "out").string();
  std::vector<TBatchFile> files;
  std::vector<TBatchResult> results;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("j" + std::to_string(i) + ".jpg");
    // Sizes differ, as real photos do.
    test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(96 + 32 * i, 64 + 8 * i, 90 + i), 95));
    TBatchFile f;
    f.source = p.string();
    f.config.SetQuality(60);
    files.push_back(f);
    results.push_back(ProcessBatchFile(f, settings, static_cast<std::size_t>(i)));
    ASSERT_EQ(results.back().outcome, TBatchOutcome::Compressed);
  }
  const std::string name = TRunJournal::JournalName();
  const fs::path journalPath = dir / "out" / name;
  // Each run records a file it had already recorded (so its rewrite at the end has lines to
  // drop), and they interleave: A rewrites the file while B still holds the old one open.
  TRunJournal a(settings.outputDir, name);
  TRunJournal b(settings.outputDir, name);
  auto record = [&](TRunJournal& journal, int i) {
    EXPECT_FALSE(journal.Done(files[i], settings, i).has_value()) << i;
    journal.Record(files[i], settings, results[i]);
  };
  record(a, 0);
  record(b, 3);
  record(a, 1);
  record(b, 4);
  record(a, 2);
  a.Record(files[0], settings, results[0]);
  a.Compact();  // B's lines so far stay
  record(b, 5);  // after A's rewrite: into the new file, not the replaced one
  b.Record(files[3], settings, results[3]);
  b.Compact();  // A's lines stay

  EXPECT_EQ(LinesOf(journalPath), 6u) << "one line per result, none lost";
  TRunJournal later(settings.outputDir, name);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(later.Done(files[i], settings, i).has_value()) << files[i].source;
}

// A line as a JPEG-only run wrote it before other formats came (no "formats", the same key) is
// still trusted by a JPEG-only run, and by no run with other formats.
TEST(RunJournal, JpegOnlyLineOfTheOldShapeIsStillTrusted) {
  TempDir dir;
  TBatchSettings settings;
  settings.outputDir = (dir / "out").string();
  const fs::path p = dir / "old.jpg";
  test::WriteFile(p, test::EncodeWithLibjpeg(test::MakePhoto(160, 96, 7), 95));
  TBatchFile f;
  f.source = p.string();
  f.config.SetQuality(60);
  const TBatchResult r = ProcessBatchFile(f, settings, 0);
  ASSERT_EQ(r.outcome, TBatchOutcome::Compressed);
  EXPECT_EQ(OutputSettingsText(f.config, settings).find("formats="), std::string::npos);

  const auto q = [](const std::string& t) { return "\"" + t + "\""; };
  const auto size = [](const fs::path& x) { return std::to_string(fs::file_size(x)); };
  // Times of 0: the files are proven by their bytes.
  const std::string line =
      "{\"output\": \"old.jpg\", \"source\": " + q(f.source) + ", \"sourceSize\": " + size(p) +
      ", \"sourceMtime\": 0, \"sourceSHA256\": " + q(FileSha256Hex(p)) +
      ", \"settings\": " + q(OutputSettingsKey(f.config, settings)) +
      ", \"status\": \"compressed\", \"originalKB\": " + std::to_string(r.originalKB) +
      ", \"compressedKB\": " + std::to_string(r.compressedKB) + ", \"resultKB\": " + std::to_string(r.resultKB) +
      ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height) +
      ", \"outputSize\": " + size(r.output) + ", \"outputMtime\": 0, \"outputSHA256\": " +
      q(FileSha256Hex(r.output)) +
      ", \"thumbnail\": \"\", \"thumbnailSize\": 0, \"thumbnailMtime\": 0, \"thumbnailSHA256\": \"\"}\n";
  test::WriteFile(dir / "out" / TRunJournal::JournalName(), TBytes(line.begin(), line.end()));

  TBatchSettings others = settings;
  ASSERT_TRUE(TFormatSet::Parse("jpeg,webp,avif", others.formats));
  EXPECT_NE(OutputSettingsText(f.config, others).find("formats=avif,webp,jpeg;"), std::string::npos);
  {
    TRunJournal journal(settings.outputDir, TRunJournal::JournalName());
    EXPECT_FALSE(journal.Done(f, others, 0).has_value());
  }
  TRunJournal journal(settings.outputDir, TRunJournal::JournalName());
  const std::optional<TBatchResult> done = journal.Done(f, settings, 0);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->output, r.output);
  EXPECT_EQ(done->resultKB, r.resultKB);
  EXPECT_TRUE(done->formats.empty());
}

}  // namespace
}  // namespace vellumo
