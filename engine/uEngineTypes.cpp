/*
 * Turns caught failures into log text and byte counts into rounded kilobytes, keeping no state.
 */
#include "uEngineTypes.h"

#include <new>

namespace vellumo {

const char* ExceptionClassName(const std::exception& e) {
  // Needs the dynamic type, so catch by reference: a sliced copy would lose its own name.
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  return "Exception";
}

std::string ExceptionText(const std::exception& e) { return std::string(ExceptionClassName(e)) + " " + e.what(); }

std::uint64_t BytesToKB(std::uint64_t bytes) {
  const std::uint64_t kb = bytes / 1024;
  const std::uint64_t rest = bytes % 1024;
  if (rest > 512) return kb + 1;
  // Adding the low bit rounds only odd counts up: 1536 bytes give 2, 2560 also 2.
  if (rest == 512) return kb + (kb & 1);  // an exact half goes to the even neighbour
  return kb;
}

}  // namespace vellumo
