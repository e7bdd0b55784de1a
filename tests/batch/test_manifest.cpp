/*
 * Pins the exact text that quoting and manifest building produce, then what writing that text does
 * on disk. MakeManifestRecord builds the records, ManifestText turns a list of them into JSON, and
 * WriteManifestFile puts the result under an output folder. The tests share no state: those that
 * need files make their own TempDir.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "TestUtil.h"
#include "uJSONWriter.h"
#include "uManifest.h"

namespace fs = std::filesystem;
using namespace vellumo;
using vellumo::test::TempDir;

TEST(JSONQuote, EscapesToSevenBitAscii) {
  const struct {
    std::u16string text;
    std::string written;
  } cases[] = {
      {u"Caf\u00e9", "\"Caf\\u00e9\""},
      {u"say \"hi\"\nnow", "\"say \\\"hi\\\"\\nnow\""},
      {u"a/b\\c", "\"a\\/b\\\\c\""},
      {u"\b\t\f\r", "\"\\b\\t\\f\\r\""},
      {u"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {u"\u20ac", "\"\\u20ac\""},
      {u"\U0001F600", "\"\\ud83d\\ude00\""},  // two surrogate codes, each escaped
  };
  for (const auto& c : cases) EXPECT_EQ(JSONQuote(c.text), c.written);
  // UTF-8 input gives the same as its UTF-16 form; a malformed byte becomes U+FFFD.
  EXPECT_EQ(JSONQuote(std::string_view("Caf\xc3\xa9 \xf0\x9f\x98\x80")), "\"Caf\\u00e9 \\ud83d\\ude00\"");
  EXPECT_EQ(JSONQuote(std::string_view("a\xff")), "\"a\\ufffd\"");
}

TEST(Manifest, TextMatchesTheLayoutByteForByte) {
  TempDir dir;
  // Only the first record's thumbnail exists on disk. The second names dune_thumbnail.jpg, which
  // is never created, so its entry is expected without a "thumbnail" key.
  test::WriteFile(dir / "beach_thumbnail.jpg", {1});
  const std::vector<TManifestRecord> records = {
      MakeManifestRecord("images/Compressed", (dir / "beach.jpg").string(), "Beach",
                         "Sunset at the beach", (dir / "beach_thumbnail.jpg").string(), 2048, 312),
      MakeManifestRecord("images/Compressed", (dir / "dune.jpg").string(), "", "",
                         (dir / "dune_thumbnail.jpg").string(), 1500, 200),
  };
  // Keys stand in alphabetical order, an empty title or description is left out, lines end in CRLF
  // and nothing follows the closing bracket.
  const std::string expected =
      "[\r\n"
      " {\r\n"
      "  \"description\": \"Sunset at the beach\",\r\n"
      "  \"fileSizeKB\": 312,\r\n"
      "  \"original\": \"images\\/Compressed\\/beach.jpg\",\r\n"
      "  \"thumbnail\": \"images\\/Compressed\\/beach_thumbnail.jpg\",\r\n"
      "  \"title\": \"Beach\",\r\n"
      "  \"uncompressedFileSizeKB\": 2048\r\n"
      " },{\r\n"
      "  \"fileSizeKB\": 200,\r\n"
      "  \"original\": \"images\\/Compressed\\/dune.jpg\",\r\n"
      "  \"uncompressedFileSizeKB\": 1500\r\n"
      " }]";
  EXPECT_EQ(ManifestText(records), expected);
}

TEST(Manifest, PrefixRules) {
  const struct {
    std::string field, prefix;
  } cases[] = {
      {"images/Compressed", "images/Compressed/"},
      {"images/", "images/"},
      {"C:\\web", "C:\\web\\"},
      {"C:\\web\\", "C:\\web\\"},
      {"a\\b/c", "a\\b/c/"},  // a "/" anywhere decides
      {"", ""},
      {"Compressed", "Compressed"},  // no separator to copy: joined as it stands
  };
  for (const auto& c : cases) EXPECT_EQ(ManifestPrefix(c.field), c.prefix) << c.field;
  // Only the file name of the source path is kept: "C:\web" gains its backslash, then "pic.jpg" is
  // joined to it.
  EXPECT_EQ(MakeManifestRecord("C:\\web", "/x/pic.jpg", "", "", "", 1, 1).original,
            "C:\\web\\pic.jpg");
}

TEST(Manifest, FileIsWrittenReplacedOrRemoved) {
  TempDir dir;
  const std::vector<TManifestRecord> one = {MakeManifestRecord("", "/p/a.jpg", "", "", "", 2, 1)};

  // The name is trimmed and may hold a sub-folder, which is created.
  const fs::path path = WriteManifestFile(dir.path().string(), "  data/images.json\t", one, true);
  EXPECT_EQ(path, dir / "data" / "images.json");
  EXPECT_EQ(test::ReadFile(path).size(), ManifestText(one).size());

  // A run that added nothing removes the earlier manifest and writes none.
  WriteManifestFile(dir.path().string(), "data/images.json", {}, true);
  EXPECT_FALSE(fs::exists(path));

  // An empty name touches nothing.
  test::WriteFile(dir / "images.json", {'x'});
  // The list is empty here too, which removed the manifest above, so the blank name has to be what
  // protects images.json.
  EXPECT_TRUE(WriteManifestFile(dir.path().string(), " ", {}, true).empty());
  EXPECT_TRUE(fs::exists(dir / "images.json"));
}

TEST(Manifest, AFailedWriteKeepsTheEarlierManifest) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  const std::vector<TManifestRecord> one = {MakeManifestRecord("", "/p/a.jpg", "", "", "", 2, 1)};
  test::WriteFile(dir / "images.json", {'o', 'l', 'd'});
  // The folder now refuses new, renamed or removed entries, but images.json itself stays writable,
  // so a writer that overwrote it in place would not throw here.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_ANY_THROW(WriteManifestFile(dir.path().string(), "images.json", one, true));
  // EXPECT_ANY_THROW does not end the test when it fails, so the permissions come back either way
  // and the folder can be emptied again.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(test::ReadFile(dir / "images.json"), (TBytes{'o', 'l', 'd'}));
}
