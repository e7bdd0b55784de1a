#pragma once
// Helpers the tests share: synthetic photos, raw libjpeg encodes, temporary folders.

#include <cstdint>
#include <filesystem>
#include <string>

#include "uEngineTypes.h"

namespace vellumo::test {

// A photo-like RGB picture: smooth gradients with noise, so encoded sizes behave like a photo's.
TRGBImage MakePhoto(int width, int height, std::uint32_t seed = 1);

// Encodes pixels with plain libjpeg: jpeg_set_defaults + jpeg_set_quality(q, TRUE), optionally
// progressive.
TBytes EncodeWithLibjpeg(const TRGBImage& image, int quality, bool progressive = false);

// Decodes with plain libjpeg's defaults to RGB at scale 1/denominator.
TRGBImage DecodeWithLibjpeg(const TBytes& bytes, int denominator = 1);

void WriteFile(const std::filesystem::path& path, const TBytes& bytes);
TBytes ReadFile(const std::filesystem::path& path);

// A fresh empty folder removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return fPath; }
  std::filesystem::path operator/(const std::string& name) const { return fPath / name; }

 private:
  std::filesystem::path fPath;
};

}  // namespace vellumo::test
