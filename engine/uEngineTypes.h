#pragma once
// Small types shared by the engine's pieces and its callers.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellumo {

using TBytes = std::vector<std::uint8_t>;

// How the graphics step resamples when it shrinks. Ordinals equal the item index of the
// window's "Resampling:" list and are stored as such.
enum TResampleMode : std::uint8_t { rmNone = 0, rmFastest = 1, rmRecommended = 2, rmBest = 3 };

// Rotation of the graphics step; ra90 turns counter-clockwise. Ordinals equal the item index of
// the window's "Rotation:" list.
enum TRotateAmount : std::uint8_t { raNone = 0, ra90 = 1, ra180 = 2, ra270 = 3 };

// A 24-bit RGB picture, rows packed without padding (3 bytes a pixel).
struct TRGBImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool Empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
};

// Failures inside the engine. ClassName() is what log lines show as the failure's type name.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const { return "Exception"; }
};

// libjpeg reported an error, or the data is not a picture we accept.
class EJPEG : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EJPEG"; }
};

// Reading or writing a file failed.
class EFileError : public Exception {
 public:
  explicit EFileError(const std::string& message, std::string reason = {})
      : Exception(message), fReason(std::move(reason)) {}
  const char* ClassName() const override { return "EFileError"; }
  // The system's reason alone ("No space left on device"); empty when there is none.
  const std::string& Reason() const { return fReason; }

 private:
  std::string fReason;
};

// The type name of any failure, for log lines.
const char* ExceptionClassName(const std::exception& e);
// The type name and the message of a failure, as log lines give them: "EJPEG Not a JPEG file".
std::string ExceptionText(const std::exception& e);

// Bytes to kilobytes of 1024 bytes, an exact half rounded to the even neighbour.
std::uint64_t BytesToKB(std::uint64_t bytes);

}  // namespace vellumo
