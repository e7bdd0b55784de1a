// The guard around libjpeg's private interfaces, in the build the program ships.
#include <gtest/gtest.h>

#include <string>

#include "uLibjpegPrivate.h"

using namespace vellumo;

// This machine's libjpeg-turbo (Debian 12: 2.1.5) is in the tested range: the build uses the
// private interfaces, and the self-test passes each time it runs.
TEST(LibjpegPrivate, UsedWithTheTestedLibraryAndItsSelfTestPasses) {
  const long version = LibjpegTurboVersionNumber();
  if (version < 2001000 || version > 2001999) GTEST_SKIP() << "libjpeg-turbo " << version << " is not 2.1.x";
  EXPECT_TRUE(kLibjpegPrivateBuilt);
  for (int run = 0; run < 2; ++run) {
    std::string why = "not cleared";
    EXPECT_TRUE(LibjpegPrivateSelfTest(why)) << why;
    EXPECT_EQ(why, "");
  }
  EXPECT_TRUE(LibjpegPrivateUsable());
}
