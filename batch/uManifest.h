#pragma once
// The image manifest: one record per processed image, written as a JSON array in a fixed layout
// (CRLF line breaks, one space of indentation per level, keys in code order, 7-bit ASCII).
// Plain C++: the window's run and the command line write it through the same code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One format a record's image was written in (runs with formats beside JPEG).
struct TManifestFormat {
  std::string format;     // "avif", "webp", "jpeg"
  std::string image;      // prefix + file name
  std::optional<std::string> thumbnail;  // prefix + file name; left out when none was written
  std::uint64_t fileSizeKB = 0;
};

struct TManifestRecord {
  std::optional<std::string> title;        // UTF-8; left out when absent
  std::optional<std::string> description;
  std::optional<std::string> thumbnail;    // prefix + file name
  std::string original;                    // prefix + file name
  std::uint64_t uncompressedFileSizeKB = 0;
  std::uint64_t fileSizeKB = 0;
  // In the order a <picture> element lists them (AVIF, WebP, JPEG); the key is left out when
  // empty, so a JPEG-only run's manifest is as it always was.
  std::vector<TManifestFormat> formats;
};

// The source prefix with its separator: "/" appended when it holds a "/" and does not end in
// one, else "\" when it holds a "\" and does not end in one; empty stays empty.
std::string ManifestPrefix(const std::string& prefixField);

// A record for one image. Title and description are left out when empty; the thumbnail only
// when its path is given and the file exists. A result written into a sub-folder of the output
// folder (`subFolder`, "/" between its parts) names it between the prefix and the file name.
TManifestRecord MakeManifestRecord(const std::string& prefixField, const std::string& sourcePath,
                                   const std::string& title, const std::string& description,
                                   const std::string& thumbnailPath, std::uint64_t originalKB,
                                   std::uint64_t compressedKB, const std::string& subFolder = {});

// A format entry for a record: the image and (when its file exists) the thumbnail by file name
// after the same prefix and sub-folder as MakeManifestRecord's.
TManifestFormat MakeManifestFormat(const std::string& prefixField, const std::string& format,
                                   const std::string& imagePath, const std::string& thumbnailPath,
                                   std::uint64_t sizeKB, const std::string& subFolder = {});

// The file's whole text (no final line break).
std::string ManifestText(const std::vector<TManifestRecord>& records);

// Trims leading and trailing blanks and control characters.
std::string TrimControls(const std::string& text);

// Writes the manifest `name` (trimmed; may hold sub-folders, which are created) into `outputDir`.
// An empty name does nothing. With `include` and at least one record, the file is written (an
// earlier one replaced atomically); otherwise an earlier manifest at that path is removed.
// Returns the path used (empty when the name was empty). Throws EFileError on a failed write.
std::filesystem::path WriteManifestFile(const std::string& outputDir, const std::string& name,
                                        const std::vector<TManifestRecord>& records, bool include);
// The same at a path already made: what a run, or a merge of shards, writes there.
void WriteManifestAt(const std::filesystem::path& path, const std::vector<TManifestRecord>& records, bool include);

}  // namespace vellumo
