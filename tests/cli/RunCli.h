#pragma once
// The command line run in this process, its output caught: what every in-process test of it calls.

#include <sstream>
#include <string>
#include <vector>

#include "uCli.h"

namespace vellumo::test {

inline int RunCli(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::ostringstream o, e;
  const int status = vellumo::cli::Run(args, o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return status;
}

}  // namespace vellumo::test
