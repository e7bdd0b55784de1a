#pragma once
// Standard output shared with other processes (xargs -P puts many runs on one pipe or file):
// what is put in is kept until a flush, which hands it to the file descriptor in one write. A
// line flushed whole therefore reaches the pipe whole, never in stdio's 4 KB pieces that another
// process's line can come between.

#include <streambuf>
#include <string>

namespace vellumo::cli {

class TWholeWritesBuf : public std::streambuf {
 public:
  explicit TWholeWritesBuf(int AFd) : fFd(AFd) {}
  ~TWholeWritesBuf() override;
  TWholeWritesBuf(const TWholeWritesBuf&) = delete;
  TWholeWritesBuf& operator=(const TWholeWritesBuf&) = delete;

 protected:
  int_type overflow(int_type ACh) override;
  std::streamsize xsputn(const char* AText, std::streamsize ACount) override;
  // One write for all that is pending (more only when the system takes part of it).
  int sync() override;

 private:
  int fFd;
  std::string fPending;
};

}  // namespace vellumo::cli
