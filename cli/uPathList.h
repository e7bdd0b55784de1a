#pragma once
// Lists of paths handed to vellumo-cli by a script (--files-from).

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::cli {

// A list that cannot be taken as it was asked to be read (a usage error, not a failure).
class EPathListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One path a line (a carriage return before the line break is dropped), or with `nulSeparated`
// one path per NUL-ended piece, as `find -print0` writes them. Empty entries are passed over.
// A line that holds a NUL throws EPathListError (saying to give -0); `name` names the list in
// that message.
std::vector<std::string> ReadPathList(std::istream& in, bool nulSeparated, const std::string& name = "given");

// The list in the file `name`, or on standard input for "-". Throws std::runtime_error when
// the file cannot be read, EPathListError as ReadPathList does.
std::vector<std::string> ReadPathListFrom(const std::string& name, bool nulSeparated);

}  // namespace vellumo::cli
