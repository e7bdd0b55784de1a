#pragma once
// Lists of paths handed to vellumo-cli by a script (--files-from).

#include <iosfwd>
#include <string>
#include <vector>

namespace vellumo::cli {

// One path a line (a carriage return before the line break is dropped), or with `nulSeparated`
// one path per NUL-ended piece, as `find -print0` writes them. Empty entries are passed over.
std::vector<std::string> ReadPathList(std::istream& in, bool nulSeparated);

// The list in the file `name`, or on standard input for "-". Throws std::runtime_error when
// the file cannot be read.
std::vector<std::string> ReadPathListFrom(const std::string& name, bool nulSeparated);

}  // namespace vellumo::cli
