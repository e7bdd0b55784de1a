#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "uCli.h"
#include "uMemoryBudget.h"

int main(int argc, char** argv) {
  vellumo::FitAllocatorToAddressSpaceLimit();
  // Out of memory outside the files' work (listing a huge folder, say) ends the run with a
  // message and status 1, not with an abort.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vellumo::cli::Run(args, std::cout, std::cerr, true);
  } catch (const std::exception& e) {
    std::cerr << "vellumo-cli: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "vellumo-cli: unknown failure\n";
  }
  return 1;
}
