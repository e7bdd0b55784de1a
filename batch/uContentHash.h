#pragma once
// SHA-256 of bytes and of files: what tells a run that a source holds the bytes an earlier run
// compressed, and that a result on disk is still the one it wrote.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vellumo {

class TSha256 {
 public:
  TSha256();
  void Add(const void* data, std::size_t size);
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // The digest as 64 lowercase hexadecimal digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t fState[8];
  std::uint8_t fBuffer[64];
  std::size_t fBuffered = 0;
  std::uint64_t fLength = 0;
};

std::string Sha256Hex(std::string_view data);
// The digest of a file's bytes, read in pieces; EFileError when it cannot be read.
std::string FileSha256Hex(const std::filesystem::path& path);

}  // namespace vellumo
