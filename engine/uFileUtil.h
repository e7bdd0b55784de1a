#pragma once
// File helpers shared by everything that writes files a user may care about.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "uEngineTypes.h"

namespace vellumo {

// Writes data to a new temporary file beside `target`, checks every write, flushes it to disk,
// checks the close and only then renames it over `target`. An existing file keeps its
// permission bits, and its owner and group where the process may set them; one that may not be
// written (no write bit for anybody, or none for this process) is refused. On any failure the
// temporary file is removed, `target` is as it was, and EFileError is thrown.
void WriteFileAtomic(const std::filesystem::path& target, const void* data, std::size_t size);
inline void WriteFileAtomic(const std::filesystem::path& target, const TBytes& bytes) {
  WriteFileAtomic(target, bytes.data(), bytes.size());
}
inline void WriteFileAtomic(const std::filesystem::path& target, const std::string& text) {
  WriteFileAtomic(target, text.data(), text.size());
}

// The whole file; EFileError when it cannot be read.
TBytes ReadFileBytes(const std::filesystem::path& path);

// Where the file-name part of a path string starts: after its last delimiter ("/"; on Windows
// also "\" and a drive colon), 0 when it has none.
std::size_t FileNameStart(const std::string& path);
// The path with this system's delimiter appended unless it already ends in one (an empty path
// becomes a lone delimiter).
std::string IncludeTrailingDelimiter(const std::string& path);

// A UTF-8 path string as a filesystem path, and back.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace vellumo
