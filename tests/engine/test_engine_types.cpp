/*
 * Checks how byte counts round to whole kilobytes and which class name is reported for an
 * exception.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "uEngineTypes.h"

using namespace vellumo;

// Ties go to the even KB: 1536 bytes (1.5) and 2560 (2.5) both give 2, so adding 512 before
// dividing by 1024 would fail here.
TEST(BytesToKB, RoundsToNearestWithHalvesToEven) {
  const struct {
    std::uint64_t bytes, kb;
  } cases[] = {
      {0, 0},       {511, 0},     {512, 0},  // half of 0..1 goes to 0
      {513, 1},     {1024, 1},    {1535, 1}, {1536, 2}, {2560, 2}, {2561, 3}, {3584, 4},
      {3072000, 3000}, {102809, 100},  // 100.4 KB
  };
  for (const auto& c : cases) EXPECT_EQ(BytesToKB(c.bytes), c.kb) << c.bytes << " bytes";
}

TEST(ExceptionClassName, NamesOurTypesAndMapsOthers) {
  EXPECT_STREQ(ExceptionClassName(EJPEG("x")), "EJPEG");
  EXPECT_STREQ(ExceptionClassName(EFileError("x")), "EFileError");
  EXPECT_STREQ(ExceptionClassName(Exception("x")), "Exception");
  // Standard exceptions get mapped names: bad_alloc has its own, while runtime_error comes out as
  // plain Exception.
  EXPECT_STREQ(ExceptionClassName(std::bad_alloc()), "EOutOfMemory");
  EXPECT_STREQ(ExceptionClassName(std::runtime_error("x")), "Exception");
}
