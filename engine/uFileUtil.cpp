#include "uFileUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vellumo {

namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& path, const std::string& reason) {
  throw EFileError(what + " " + PathToUtf8(path) + ": " + reason);
}

// A name for the temporary file that no other writer (thread or process) picks at the same time.
std::string TempName(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 rng{std::random_device{}() ^
                                static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", static_cast<unsigned>(rng()), counter++ & 0xffffu);
  return "." + PathToUtf8(target.filename()) + suffix;
}

}  // namespace

#ifdef _WIN32

namespace {

std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.')) text.pop_back();
  return PathToUtf8(fs::path(text));
}

}  // namespace

void WriteFileAtomic(const fs::path& target, const void* data, std::size_t size) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) ThrowFileError("Cannot write", target, "Is a directory");
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder / PathFromUtf8(TempName(target));
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) ThrowFileError("Cannot create a temporary file for", target, LastErrorText());
  auto fail = [&](const char* what) {
    const std::string reason = LastErrorText();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(temp.c_str());
    ThrowFileError(what, target, reason);
  };
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) fail("Cannot write");
    p += written;
    size -= written;
  }
  if (!FlushFileBuffers(h)) fail("Cannot flush");
  if (!CloseHandle(h)) {
    h = INVALID_HANDLE_VALUE;
    fail("Cannot close");
  }
  h = INVALID_HANDLE_VALUE;
  // ReplaceFileW keeps the replaced file's attributes and security descriptor.
  BOOL ok = fs::exists(target, ec)
                ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                : MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!ok) fail("Cannot replace");
}

TBytes ReadFileBytes(const fs::path& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) ThrowFileError("Cannot read", path, std::strerror(errno));
  TBytes bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) ThrowFileError("Cannot read", path, "read error");
  return bytes;
}

#else  // POSIX

namespace {

// Removes the temporary file unless the rename has taken it over.
struct TempFile {
  fs::path path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// Whether an existing file may be replaced. A file that nobody may write (no write bit at all)
// was write-protected by its user and stays as it is, also for a privileged process that could
// write it anyway; otherwise the process's own rights decide, as for writing the file in place.
// A rename needs only the folder's permission, so without this a read-only file would go.
bool MayReplace(const fs::path& target, const struct stat& existing, std::string& reason) {
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    reason = "the file is read-only";
    return false;
  }
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

void WriteFileAtomic(const fs::path& requested, const void* data, std::size_t size) {
  // Writing "over" a symbolic link replaces the file it points to, not the link.
  fs::path target = requested;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) ThrowFileError("Cannot write", target, std::strerror(EISDIR));
  std::string refused;
  if (exists && !MayReplace(target, existing, refused)) ThrowFileError("Cannot replace", target, refused);

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TempFile temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / PathFromUtf8(TempName(target));
    // 0666 lets the process umask decide a new file's permissions, as for any file we create.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp.path = candidate;
      temp.fd = fd;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (temp.fd < 0) ThrowFileError("Cannot create a temporary file for", target, std::strerror(errno));

  auto fail = [&](const char* what, int error) { ThrowFileError(what, target, std::strerror(error)); };

  if (exists) {
    // The replacement takes over the replaced file's owner and group where the process may set
    // them: only a privileged process may give a file away, but any process may keep the group
    // when it belongs to it. The permission bits always, set last because a change of owner
    // clears the set-user-ID and set-group-ID bits.
    if (::fchown(temp.fd, existing.st_uid, existing.st_gid) != 0) {
      (void)::fchown(temp.fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    if (::fchmod(temp.fd, existing.st_mode & 07777) != 0) fail("Cannot set permissions of", errno);
  }

  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(temp.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write", errno);
    }
    if (n == 0) fail("Cannot write", ENOSPC);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd) != 0) fail("Cannot flush", errno);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) fail("Cannot close", errno);
  if (::rename(temp.path.c_str(), target.c_str()) != 0) fail("Cannot replace", errno);
  temp.keep = true;

  // Make the rename itself durable; the data is already safe, so a failure here changes nothing.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

TBytes ReadFileBytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("Cannot read", path, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowFileError("Cannot read", path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) ThrowFileError("Cannot read", path, std::strerror(EISDIR));

  TBytes bytes(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t filled = 0;
  std::uint8_t more[65536];  // the file may be longer than it was a moment ago
  for (;;) {
    const bool intoBuffer = filled < bytes.size();
    const ssize_t n = intoBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                 : ::read(fd, more, sizeof more);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot read", path, std::strerror(errno));
    }
    if (n == 0) break;
    if (!intoBuffer) bytes.insert(bytes.end(), more, more + n);
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

#endif

fs::path PathFromUtf8(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::size_t FileNameStart(const std::string& path) {
#ifdef _WIN32
  const auto pos = path.find_last_of("\\/:");
#else
  const auto pos = path.find_last_of('/');
#endif
  return pos == std::string::npos ? 0 : pos + 1;
}

std::string IncludeTrailingDelimiter(const std::string& path) {
#ifdef _WIN32
  const bool ends = !path.empty() && (path.back() == '\\' || path.back() == '/');
  const char delimiter = '\\';
#else
  const bool ends = !path.empty() && path.back() == '/';
  const char delimiter = '/';
#endif
  return ends ? path : path + delimiter;
}

}  // namespace vellumo
