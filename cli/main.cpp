#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "uCli.h"
#include "uMemoryBudget.h"
#include "uWholeWrites.h"

int main(int argc, char** argv) {
  vellumo::FitAllocatorToAddressSpaceLimit();
  // Each line the run prints leaves in one write (see uWholeWrites.h).
  vellumo::cli::TWholeWritesBuf outBuf(1);
  std::ostream out(&outBuf);
  // Out of memory outside the files' work (listing a huge folder, say) ends the run with a
  // message and status 1, not with an abort.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = vellumo::cli::Run(args, out, std::cerr, true);
    out.flush();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "vellumo-cli: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "vellumo-cli: unknown failure\n";
  }
  return 1;
}
