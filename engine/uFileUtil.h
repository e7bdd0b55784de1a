#pragma once
// File helpers shared by everything that writes files a user may care about.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "uEngineTypes.h"

namespace vellumo {

// How the temporary file of an atomic write is made.
enum class TTempFileKind : std::uint8_t {
  Any,    // an unnamed file, linked in only at the end, where the system allows it; else Named
  Named,  // a short named file beside the target
};

// One atomic write of `target`: Write appends to a temporary file in the target's folder, Commit
// flushes it to disk and puts it in the target's place. An existing file keeps its permission
// bits, and its owner and group where the process may set them; one that may not be written (no
// write bit for anybody, or none for this process) is refused. Destroyed without a Commit, or after a failed one, the temporary file is gone and
// `target` is as it was. Failures throw EFileError with the system's reason.
//
// The temporary file's name never depends on the target's, so names up to the system's limit can
// be written. Where it can, the file has no name at all until it is complete (Linux O_TMPFILE), so
// a crash leaves nothing; a named one (".vellumo-" + 12 hex digits + ".tmp") is locked while it is
// in use, and the first write into a folder removes unlocked ones that a crashed process left.
class TAtomicFile {
 public:
  explicit TAtomicFile(const std::filesystem::path& target, TTempFileKind kind = TTempFileKind::Any);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(const void* data, std::size_t size);
  void Commit();

  // Whether the temporary file has a name in the folder (false: an unnamed file).
  bool TempHasName() const;

  struct TState;

 private:
  std::unique_ptr<TState> fState;
};

// Whether a file name is one of our temporary files.
bool IsAtomicTempName(const std::string& name);

// Writes data through one TAtomicFile.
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

// Whether both UTF-8 names denote one existing file (e.g. "/a/./b.jpg" and "/a/b.jpg").
bool SameExistingFile(const std::string& a, const std::string& b);
// Creates a folder (UTF-8) with its missing parents; nothing for an empty name or one that is
// there. EFileError when it cannot be made.
void CreateFolders(const std::string& folder);

// A UTF-8 path string as a filesystem path, and back.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace vellumo
