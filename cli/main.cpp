#include <iostream>
#include <string>
#include <vector>

#include "uCli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vellumo::cli::Run(args, std::cout, std::cerr);
}
