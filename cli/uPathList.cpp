#include "uPathList.h"

#include <fstream>
#include <iostream>
#include <istream>
#include <stdexcept>

#include "uFileUtil.h"

namespace vellumo::cli {

std::vector<std::string> ReadPathList(std::istream& in, bool nulSeparated, const std::string& name) {
  std::vector<std::string> paths;
  std::string entry;
  const char separator = nulSeparated ? '\0' : '\n';
  while (std::getline(in, entry, separator)) {
    if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    // No path holds a NUL: read as lines, a `find -print0` list would be one long "path" that
    // names the last file while the engine opens the first.
    if (entry.find('\0') != std::string::npos) {
      throw EPathListError("the list " + name +
                           " holds NUL characters, which no path can hold: for a NUL-separated "
                           "list (find -print0) give -0");
    }
    if (!entry.empty()) paths.push_back(entry);
  }
  return paths;
}

std::vector<std::string> ReadPathListFrom(const std::string& name, bool nulSeparated) {
  if (name == "-") {
    std::vector<std::string> paths = ReadPathList(std::cin, nulSeparated, "on standard input");
    if (std::cin.bad()) throw std::runtime_error("standard input cannot be read");
    return paths;
  }
  std::ifstream in(PathFromUtf8(name), std::ios::binary);
  if (!in) throw std::runtime_error("the list " + name + " cannot be read");
  std::vector<std::string> paths = ReadPathList(in, nulSeparated, name);
  if (in.bad()) throw std::runtime_error("the list " + name + " cannot be read");
  return paths;
}

}  // namespace vellumo::cli
