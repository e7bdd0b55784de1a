// Configure-time check: the engine's self-test of libjpeg's private interfaces, run against the
// library the build is about to use (cmake/LibjpegPrivate.cmake reads what it prints).
#include <cstdio>
#include <string>

#include "uLibjpegPrivate.h"

int main() {
  std::printf("version %ld\n", vellumo::LibjpegTurboVersionNumber());
  std::string why;
  if (!vellumo::LibjpegPrivateSelfTest(why)) {
    std::printf("failed: %s\n", why.c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
