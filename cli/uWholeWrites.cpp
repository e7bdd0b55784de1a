#include "uWholeWrites.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vellumo::cli {

namespace {

// Output that nobody flushes is written once it grows this large.
constexpr std::size_t kMaxPending = std::size_t{1} << 20;

}  // namespace

TWholeWritesBuf::~TWholeWritesBuf() { sync(); }

TWholeWritesBuf::int_type TWholeWritesBuf::overflow(int_type ACh) {
  if (traits_type::eq_int_type(ACh, traits_type::eof())) return traits_type::not_eof(ACh);
  fPending.push_back(traits_type::to_char_type(ACh));
  if (fPending.size() >= kMaxPending && sync() != 0) return traits_type::eof();
  return ACh;
}

std::streamsize TWholeWritesBuf::xsputn(const char* AText, std::streamsize ACount) {
  fPending.append(AText, static_cast<std::size_t>(ACount));
  if (fPending.size() >= kMaxPending && sync() != 0) return 0;
  return ACount;
}

int TWholeWritesBuf::sync() {
  std::size_t done = 0;
  while (done < fPending.size()) {
#ifdef _WIN32
    const int n = ::_write(fFd, fPending.data() + done, static_cast<unsigned>(fPending.size() - done));
#else
    const ssize_t n = ::write(fFd, fPending.data() + done, fPending.size() - done);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fPending.clear();  // a closed pipe: what was not taken is gone, as with stdio
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  fPending.clear();
  return 0;
}

}  // namespace vellumo::cli
