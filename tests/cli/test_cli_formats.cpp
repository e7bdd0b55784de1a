// --format: WebP and AVIF beside JPEG on the command line, their --json entries and the manifest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>

#include "TestUtil.h"
#include "RunCli.h"
#include "uCli.h"
#include "uImageFormat.h"

namespace fs = std::filesystem;
using namespace vellumo;
using namespace vellumo::cli;
using vellumo::test::RunCli;
using vellumo::test::TempDir;

namespace {

std::string Text(const fs::path& p) {
  const TBytes b = test::ReadFile(p);
  return std::string(b.begin(), b.end());
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class CliFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src);
    // Mixed sizes; and a low-quality one that nothing made at quality 100 undercuts.
    test::WriteFile(src / "big.jpg", test::EncodeWithLibjpeg(test::MakePhoto(640, 480, 2), 95));
    test::WriteFile(src / "mid.jpg", test::EncodeWithLibjpeg(test::MakePhoto(300, 200, 3), 95));
    fs::create_directories(low);
    test::WriteFile(low / "tiny.jpg", test::EncodeWithLibjpeg(test::MakePhoto(200, 150, 9), 20));
  }
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> a = {"-o", out.string(), "--thumbnails", "--manifest", "images.json", "--prefix", "img/", "-j", "2"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(src.string());
    return a;
  }
  TempDir dir;
  fs::path src = dir / "src";
  fs::path out = dir / "out";
  fs::path low = dir / "low";
};

TEST_F(CliFormats, FormatListIsAnyNonEmptySubset) {
  for (const char* bad : {"", "png", "jpeg,", "webp,webp"}) {
    std::string err;
    EXPECT_EQ(RunCli({"-o", out.string(), "--format", bad, src.string()}, nullptr, &err), 2) << bad;
    EXPECT_NE(err.find("--format takes"), std::string::npos) << err;
  }
}

// A JPEG-only run is the same with and without --format jpeg, manifest byte for byte.
TEST_F(CliFormats, JpegOnlyManifestIsUnchanged) {
  ASSERT_EQ(RunCli(Args({"-q", "70"})), 0);
  const std::string plain = Text(out / "images.json");
  fs::remove_all(out);
  ASSERT_EQ(RunCli(Args({"-q", "70", "--format", "jpeg"})), 0);
  EXPECT_EQ(Text(out / "images.json"), plain);
  EXPECT_EQ(plain.find("formats"), std::string::npos);
}

TEST_F(CliFormats, ThreeFormatsGiveFilesJsonAndManifestInPictureOrder) {
  std::string stdoutText, err;
  ASSERT_EQ(RunCli(Args({"-q", "60", "--format", "jpeg,webp,avif", "--json"}), &stdoutText, &err), 0) << err;
  for (const char* name : {"big", "mid"})
    for (const char* ext : {".jpg", ".webp", ".avif"}) {
      EXPECT_TRUE(fs::exists(out / (std::string(name) + ext))) << name << ext;
      EXPECT_TRUE(fs::exists(out / (std::string(name) + "_thumbnail" + ext))) << name << ext;
    }
  const auto lines = JsonLines(stdoutText);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    const std::string name = fs::path(line["source"].get<std::string>()).stem().string();
    ASSERT_EQ(line["formats"].size(), 2u) << line.dump();
    EXPECT_EQ(line["formats"][0]["format"], "avif");
    EXPECT_EQ(line["formats"][1]["format"], "webp");
    for (const auto& f : line["formats"]) {
      EXPECT_EQ(f["status"], "written");
      EXPECT_EQ(fs::path(f["output"].get<std::string>()).filename().string(),
                name + (f["format"] == "avif" ? ".avif" : ".webp"));
    }
  }

  const auto manifest = nlohmann::json::parse(Text(out / "images.json"));
  ASSERT_EQ(manifest.size(), 2u);
  for (const auto& record : manifest) {
    const std::string original = record["original"];
    std::vector<std::string> order;
    for (const auto& f : record["formats"]) order.push_back(f["format"]);
    EXPECT_EQ(order, (std::vector<std::string>{"avif", "webp", "jpeg"}));
    const std::string stem = original.substr(4, original.size() - 8);
    EXPECT_EQ(record["formats"][0]["image"], "img/" + stem + ".avif");
    EXPECT_EQ(record["formats"][0]["thumbnail"], "img/" + stem + "_thumbnail.avif");
    EXPECT_EQ(record["formats"][2]["image"], original);
    EXPECT_EQ(record["formats"][2]["fileSizeKB"], record["fileSizeKB"]);
    EXPECT_EQ(record["formats"][1]["fileSizeKB"].get<std::uint64_t>(),
              BytesToKB(fs::file_size(out / (stem + ".webp"))));
  }
  // The layout: the list is a record key in code order, its objects one level deeper.
  const std::string text = Text(out / "images.json");
  EXPECT_NE(text.find("  \"formats\": [\r\n   {\r\n    \"fileSizeKB\": "), std::string::npos) << text;

  // Refused where not smaller than the source: --json says so, the manifest lists the JPEG only.
  const fs::path out2 = dir / "out2";
  ASSERT_EQ(RunCli({"-o", out2.string(), "-q", "100", "--format", "avif,jpeg,webp", "--json", "--manifest", "m.json",
                    low.string()}, &stdoutText, &err), 0) << err;
  const auto refused = JsonLines(stdoutText);
  ASSERT_EQ(refused.size(), 1u);
  for (const auto& f : refused[0]["formats"]) {
    EXPECT_EQ(f["status"], "not smaller") << refused[0].dump();
    EXPECT_EQ(f["output"], "");
  }
  EXPECT_NE(refused[0].dump().find("WebP not smaller than the original, not written: "), std::string::npos);
  EXPECT_FALSE(fs::exists(out2 / "tiny.webp"));
  EXPECT_FALSE(fs::exists(out2 / "tiny.avif"));
  const auto m2 = nlohmann::json::parse(Text(out2 / "m.json"));
  ASSERT_EQ(m2[0]["formats"].size(), 1u);
  EXPECT_EQ(m2[0]["formats"][0]["format"], "jpeg");
}

// The formats list of a --json line, its status aside ("done" on a resumed run).
std::map<std::string, std::string> FormatsBySource(const std::string& out) {
  std::map<std::string, std::string> formats;
  for (const auto& line : JsonLines(out)) formats[line["source"]] = line["formats"].dump();
  return formats;
}

// --skip-done with several formats: a rerun skips every photo and gives the same manifest and
// per-format lines; a format's result gone or changed, or another format list, redoes photos.
TEST_F(CliFormats, SkipDoneVouchesForEveryFormat) {
  test::WriteFile(src / "tiny.jpg", test::ReadFile(low / "tiny.jpg"));  // refused as WebP and AVIF
  const std::vector<std::string> run = Args({"-q", "90", "--format", "jpeg,webp,avif", "--json", "--skip-done"});
  std::string first, again, err;
  ASSERT_EQ(RunCli(run, &first, &err), 0) << err;
  const std::string manifest = Text(out / "images.json");
  ASSERT_NE(first.find("not smaller"), std::string::npos) << first;

  ASSERT_EQ(RunCli(run, &again, &err), 0) << err;
  EXPECT_NE(err.find("Skipped 3 already done."), std::string::npos) << err;
  EXPECT_EQ(Text(out / "images.json"), manifest);
  EXPECT_EQ(FormatsBySource(again), FormatsBySource(first));
  for (const auto& line : JsonLines(again)) EXPECT_EQ(line["status"], "done") << line.dump();

  // One format's image removed, another's thumbnail changed: those photos alone are redone.
  fs::remove(out / "big.webp");
  test::WriteFile(out / "mid_thumbnail.avif", test::ReadFile(out / "big_thumbnail.avif"));
  ASSERT_EQ(RunCli(run, &again, &err), 0) << err;
  EXPECT_NE(err.find("Skipped 1 already done."), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(out / "big.webp"));
  EXPECT_EQ(Text(out / "images.json"), manifest);
  EXPECT_EQ(FormatsBySource(again), FormatsBySource(first));

  // Another format set is other settings.
  ASSERT_EQ(RunCli(Args({"-q", "90", "--format", "jpeg,webp", "--json", "--skip-done"}), &again, &err), 0) << err;
  EXPECT_NE(err.find("Skipped 0 already done."), std::string::npos) << err;
  ASSERT_EQ(RunCli(Args({"-q", "90", "--json", "--skip-done"}), &again, &err), 0) << err;
  EXPECT_NE(err.find("Skipped 0 already done."), std::string::npos) << err;
}

// Without JPEG nothing JPEG is written, and two sources that would give one WebP name clash.
TEST_F(CliFormats, WithoutJpegOnlyTheOtherFormatsAreWrittenAndNamesDoNotClash) {
  test::WriteFile(src / "big.jpeg", test::EncodeWithLibjpeg(test::MakePhoto(200, 100, 8), 95));
  std::string stdoutText, err;
  EXPECT_EQ(RunCli(Args({"--format", "webp", "--json"}), &stdoutText, &err), 1);
  EXPECT_FALSE(fs::exists(out / "big.jpg"));
  EXPECT_FALSE(fs::exists(out / "big_thumbnail.jpg"));
  EXPECT_TRUE(fs::exists(out / "big.webp"));
  EXPECT_TRUE(fs::exists(out / "mid.webp"));
  const auto lines = JsonLines(stdoutText);
  int refused = 0;
  for (const auto& line : lines) {
    if (line["status"] == "failed") {
      ++refused;
      EXPECT_NE(line.dump().find("big.webp"), std::string::npos) << line.dump();
    }
  }
  EXPECT_EQ(refused, 1);
  // One of the two wrote big.webp; it is exactly what its source gives.
  const TDecodedPicture webp = DecodeImage(TImageFormat::WebP, test::ReadFile(out / "big.webp"), 1u << 30);
  EXPECT_TRUE(webp.pixels.width == 640 || webp.pixels.width == 200);
}

}  // namespace
