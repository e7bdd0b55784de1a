#pragma once
// Helpers the tests share: synthetic photos, raw libjpeg encodes, temporary folders.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "uEngineTypes.h"

namespace vellumo::test {

// The four-quadrant test picture: a colour per corner, in the order top-left, top-right,
// bottom-left, bottom-right, so a test can follow where each corner goes.
using Rgb = std::array<int, 3>;
using Corners = std::array<Rgb, 4>;
inline constexpr Rgb kRed = {230, 20, 20};
inline constexpr Rgb kGreen = {20, 200, 40};
inline constexpr Rgb kBlue = {30, 40, 220};
inline constexpr Rgb kWhite = {240, 240, 240};
inline constexpr Corners kUpright = {kRed, kGreen, kBlue, kWhite};

// Four flat quadrants with a little noise: each corner's colour survives JPEG losses and 1/8
// scale, and the file still compresses like a photo.
TRGBImage Quadrants(int width, int height, const Corners& corners = kUpright);
// Expects the mean colour of a 5 x 5 patch just inside each corner within ATolerance of each
// channel of `expected`.
void ExpectCorners(const TRGBImage& img, const Corners& expected, int ATolerance);

// A photo-like RGB picture: smooth gradients with noise, so encoded sizes behave like a photo's.
TRGBImage MakePhoto(int width, int height, std::uint32_t seed = 1);
// A picture's green channel as a grey plane (for EncodeGrayWithLibjpeg), and that plane as R = G = B.
std::vector<std::uint8_t> GreyPlane(const TRGBImage& image);
TRGBImage GreyPicture(const std::vector<std::uint8_t>& plane, int width, int height);
// The number of components the stream's frame header declares (0 without one).
int ComponentCount(const TBytes& jpeg);

// Encodes pixels with plain libjpeg: jpeg_set_defaults + jpeg_set_quality(q, TRUE), optionally
// progressive.
TBytes EncodeWithLibjpeg(const TRGBImage& image, int quality, bool progressive = false);

// Settings for the raw encoders below; jpeg_set_defaults + jpeg_set_quality(quality, TRUE) always.
struct TEncodeOptions {
  int quality = 90;
  bool progressive = false;  // jpeg_simple_progression
  int scanCount = 0;         // > 0: a progressive script of exactly this many scans (1..694, grayscale only)
  bool adobeMarker = true;   // CMYK: write the Adobe APP14 marker (the data is stored as given)
  bool ycck = false;         // CMYK: store as YCCK
  int restartRows = 0;       // > 0: a restart marker every this many MCU rows
  bool scanPerComponent = false;  // sequential, one scan for each component instead of one for all
};
TBytes EncodeWithLibjpeg(const TRGBImage& image, const TEncodeOptions& options);
TBytes EncodeGrayWithLibjpeg(const std::vector<std::uint8_t>& gray, int width, int height,
                             const TEncodeOptions& options);
TBytes EncodeCmykWithLibjpeg(const std::vector<std::uint8_t>& cmyk, int width, int height,
                             const TEncodeOptions& options);

// Decodes with plain libjpeg's defaults to RGB at scale 1/denominator.
TRGBImage DecodeWithLibjpeg(const TBytes& bytes, int denominator = 1);

// Offset of the first header segment with this marker code (0xC0 = SOF0, 0xDA = SOS, ...).
std::size_t FindMarker(const TBytes& bytes, std::uint8_t marker);
// Offset of the first byte of entropy-coded data after the first SOS segment.
std::size_t EntropyStart(const TBytes& bytes);

// Damaged or unsupported JPEG data, made from small pictures encoded here.
struct TBadJpeg {
  std::string name;
  TBytes bytes;
  std::string message;  // part of the failure's message
  bool failsAtLoad;     // the header already gives it away
};
std::vector<TBadJpeg> BadJpegs();

// A valid JPEG with stray bytes between two header segments (libjpeg warns and skips them).
TBytes WithExtraneousBytes(const TBytes& jpeg);

// Offsets of every marker of this code in the file, scans' data included (0xFF 0x00 is no marker).
std::vector<std::size_t> FindAllMarkers(const TBytes& bytes, std::uint8_t marker);

// An EXIF payload ("Exif\0\0" + TIFF) written with libexif, for fixtures that carry one.
struct TExifFields {
  int orientation = 0;   // 0: no orientation tag
  bool gps = false;      // a GPS latitude
  int pixelWidth = 0;    // > 0: PixelXDimension / PixelYDimension
  int pixelHeight = 0;
  TBytes thumbnail;      // an embedded thumbnail (JPEG bytes)
};
TBytes MakeExif(const TExifFields& fields);
// The same fields read back from an EXIF payload with libexif.
TExifFields ReadExif(const TBytes& payload);

// A copy of a JPEG with these segments (marker code, payload) inserted right after SOI.
struct TSegment {
  std::uint8_t marker;  // 0xE1 = APP1, 0xE2 = APP2, 0xFE = COM
  TBytes payload;
};
TBytes WithSegments(const TBytes& jpeg, const std::vector<TSegment>& segments);
// Every segment of this marker code in the header, as payloads in file order.
std::vector<TBytes> SegmentsOf(const TBytes& jpeg, std::uint8_t marker);

// Path of a file under tests/data.
std::filesystem::path TestDataPath(const std::string& name);

void WriteFile(const std::filesystem::path& path, const TBytes& bytes);
TBytes ReadFile(const std::filesystem::path& path);

// A small tmpfs mounted at `where` (created when missing) for faults only a real file system
// produces: a full disk, a read-only file system. Needs root; Mounted() says whether it worked.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& where, const char* options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool Mounted() const { return fMounted; }
  bool RemountReadOnly();

 private:
  std::filesystem::path fWhere;
  bool fMounted = false;
};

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
