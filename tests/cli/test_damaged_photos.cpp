// Damaged photos of a real size through vellumo-cli itself, in every mode a user runs: each one
// is refused with a reason, nothing is written for it (no result, no thumbnail, no temporary
// file, its original untouched), and the good files of the same batch are done.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestUtil.h"
#include "uJPEGImage.h"

namespace fs = std::filesystem;
using namespace vellumo;
using namespace vellumo::test;

namespace {

constexpr int kWidth = 2000;  // 3 megapixels
constexpr int kHeight = 1500;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool Decodes(const TBytes& bytes) {
  try {
    TJPEGImage image;
    image.LoadFromBytes(bytes);
    image.Pixels();
    return true;
  } catch (const EJPEG&) {
    return false;
  }
}

// An RGB colour profile as cameras embed one (5 KB), in its APP2 segment; the engine copies it
// and needs nothing from it but its colour space.
TSegment IccSegment() {
  TBytes profile(5000, 0x20);
  const std::string header = "appl";
  for (std::size_t i = 0; i < 4; ++i) profile[4 + i] = static_cast<std::uint8_t>(header[i]);
  const std::string space = "RGB XYZ ";
  for (std::size_t i = 0; i < space.size(); ++i) profile[16 + i] = static_cast<std::uint8_t>(space[i]);
  const std::string marker = std::string("ICC_PROFILE") + '\0' + '\1' + '\1';
  TBytes payload(marker.begin(), marker.end());
  payload.insert(payload.end(), profile.begin(), profile.end());
  return {0xE2, payload};
}

TSegment Text(std::uint8_t marker, const std::string& text) { return {marker, TBytes(text.begin(), text.end())}; }

struct Photo {
  std::string name;
  TBytes bytes;
};

// The photos of the table: the kinds cameras and editors write.
std::vector<Photo> Photos() {
  const TRGBImage picture = MakePhoto(kWidth, kHeight, 7);
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = picture.pixels[i * 3 + 1];
  const TBytes exif = MakeExif({.orientation = 6, .gps = true, .pixelWidth = kWidth, .pixelHeight = kHeight,
                                .thumbnail = EncodeWithLibjpeg(MakePhoto(160, 120, 2), 80)});
  return {
      {"baseline", EncodeWithLibjpeg(picture, 92)},
      {"progressive", EncodeWithLibjpeg(picture, 90, true)},
      {"greyscale", EncodeGrayWithLibjpeg(gray, kWidth, kHeight, TEncodeOptions{.quality = 92})},
      {"restarts", EncodeWithLibjpeg(picture, TEncodeOptions{.quality = 90, .restartRows = 1})},
      {"metadata", WithSegments(EncodeWithLibjpeg(picture, 90, true),
                                {{0xE1, exif},
                                 IccSegment(),
                                 Text(0xE1, std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>"),
                                 Text(0xFE, "Harbour at dusk")})},
  };
}

// The photo with one byte changed at or after `from`, at the first place where the change shows
// in the decode (Huffman codes often fall back into step, and then the change is invisible).
TBytes Flipped(const TBytes& photo, std::size_t from) {
  for (std::size_t at = from; at + 2 < photo.size(); at += 131) {
    TBytes bytes = photo;
    bytes[at] ^= 0x5A;
    if (!Decodes(bytes)) return bytes;
  }
  ADD_FAILURE() << "no flip after " << from << " shows";
  return photo;
}

struct CliRun {
  int status = -1;
  std::map<std::string, nlohmann::json> results;  // by file name
};

// vellumo-cli as a user starts it, one JSON line per file; its error output (the summary, and a
// sanitizer's report in such a build) goes to `errors`.
CliRun RunCli(const std::vector<std::string>& args, const fs::path& errors) {
  std::string command = "'" VELLUMO_CLI_PATH "' --json -j 2";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>'" + errors.string() + "'";
  CliRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.empty()) continue;
    const nlohmann::json result = nlohmann::json::parse(line, nullptr, false);
    if (result.is_discarded() || !result.contains("source")) {
      ADD_FAILURE() << "not a result line: " << line;
      continue;
    }
    run.results[fs::path(result["source"].get<std::string>()).filename().string()] = result;
  }
  return run;
}

}  // namespace

TEST(DamagedPhotos, EveryModeRefusesEachWithAReasonWritesNothingForItAndDoesTheRest) {
  TempDir dir;
  const fs::path sources = dir / "sources";
  fs::create_directories(sources);

  // name -> bytes; the good ones are named good-*.
  std::map<std::string, TBytes> damaged, good;
  for (const Photo& photo : Photos()) {
    const std::size_t size = photo.bytes.size();
    for (int percent : {25, 60, 95})
      damaged[photo.name + "-cut" + std::to_string(percent) + ".jpg"] =
          TBytes(photo.bytes.begin(), photo.bytes.begin() + static_cast<std::ptrdiff_t>(size * percent / 100));
    damaged[photo.name + "-flip40.jpg"] = Flipped(photo.bytes, size * 40 / 100);
    damaged[photo.name + "-flip80.jpg"] = Flipped(photo.bytes, size * 80 / 100);
    if (photo.name == "baseline" || photo.name == "metadata") good["good-" + photo.name + ".jpg"] = photo.bytes;
  }
  for (const auto& [name, bytes] : damaged) WriteFile(sources / name, bytes);
  for (const auto& [name, bytes] : good) WriteFile(sources / name, bytes);

  const struct {
    const char* name;
    std::vector<std::string> options;
    bool thumbnails = false;
    bool replace = false;
    const char* goodStatus = "compressed";
  } modes[] = {
      {"fixed quality", {"-q", "80"}},
      {"target size", {"-t", "300"}},
      {"graphics", {"--max-width", "1200", "--rotate", "90", "--resample", "best"}},
      {"thumbnails", {"-q", "80", "--thumbnails"}, true},
      {"keep metadata", {"-q", "80", "--keep-metadata"}},
      {"no compression", {"--no-compress"}, false, false, "kept-original"},
      {"replace originals", {"-q", "70", "--replace-originals"}, false, true},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    const fs::path out = dir / "out";
    const fs::path folder = mode.replace ? dir / "replaced" : sources;
    fs::remove_all(out);
    if (mode.replace) fs::copy(sources, folder);
    std::vector<std::string> args = mode.options;
    if (!mode.replace) args.insert(args.end(), {"-o", out.string()});
    args.push_back(folder.string());

    const CliRun run = RunCli(args, dir / "errors.txt");
    EXPECT_EQ(run.status, 1);
    const TBytes errors = ReadFile(dir / "errors.txt");
    EXPECT_EQ(std::string(errors.begin(), errors.end()).find("Sanitizer"), std::string::npos);
    EXPECT_EQ(std::string(errors.begin(), errors.end()).find("runtime error"), std::string::npos);
    EXPECT_EQ(run.results.size(), damaged.size() + good.size());
    for (const auto& [name, bytes] : damaged) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(run.results.count(name));
      const nlohmann::json& r = run.results.at(name);
      EXPECT_EQ(r["status"], "failed");
      EXPECT_EQ(r["output"], "");
      EXPECT_EQ(r["thumbnail"], "");
      // "Error processing NAME: EJPEG " and what libjpeg found.
      const std::string prefix = "Error processing " + name + ": EJPEG ";
      bool reason = false;
      for (const auto& line : r["messages"])
        if (line.get<std::string>().rfind(prefix, 0) == 0 && line.get<std::string>().size() > prefix.size() + 5) reason = true;
      EXPECT_TRUE(reason) << r.dump();
      EXPECT_EQ(ReadFile(folder / name), bytes);
    }

    std::set<std::string> written;
    for (const auto& [name, bytes] : good) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(run.results.count(name));
      const nlohmann::json& r = run.results.at(name);
      EXPECT_EQ(r["status"], mode.goodStatus) << r.dump();
      const fs::path result = mode.replace ? folder / name : out / name;
      EXPECT_EQ(r["output"], result.string());
      const TBytes bytes = ReadFile(result);
      EXPECT_TRUE(Decodes(bytes));
      if (std::string(mode.goodStatus) == "compressed") {
        EXPECT_LT(bytes.size(), good.at(name).size());
      }
      written.insert(name);
      if (mode.thumbnails) {
        const std::string thumbnail = fs::path(name).stem().string() + "_thumbnail.jpg";
        EXPECT_EQ(r["thumbnail"], (out / thumbnail).string());
        EXPECT_TRUE(Decodes(ReadFile(out / thumbnail)));
        written.insert(thumbnail);
      }
    }
    // Nothing else: no result, thumbnail or temporary file of a damaged photo.
    if (mode.replace) {
      EXPECT_EQ(Listing(folder), Listing(sources));
      fs::remove_all(folder);
    } else {
      EXPECT_EQ(Listing(out), written);
    }
  }
}
