#include "uFileUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vellumo {

namespace {

constexpr char kTempPrefix[] = ".vellumo-";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTempDigits = 12;

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& path, const std::string& reason) {
  throw EFileError(what + " " + PathToUtf8(path) + ": " + reason, reason);
}

// A short temporary name that fits beside any target name and that no other writer (thread or
// process) picks at the same time.
std::string TempName() {
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   (static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))
                                    << 1)};
  char digits[24];
  std::snprintf(digits, sizeof digits, "%012llx",
                static_cast<unsigned long long>(rng() & ((std::uint64_t{1} << (4 * kTempDigits)) - 1)));
  return std::string(kTempPrefix) + digits + kTempSuffix;
}

fs::path FolderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// Removes what a crashed writer left in a folder, once per folder and process: scanning a large
// folder before every write would cost more than the leftovers.
void RemoveAbandonedTemps(const fs::path& folder);

void RemoveAbandonedTempsOnce(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<fs::path> done;
  std::error_code ec;
  fs::path key = fs::weakly_canonical(folder, ec);
  if (ec) key = folder;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(key).second) return;
  }
  RemoveAbandonedTemps(folder);
}

}  // namespace

bool IsAtomicTempName(const std::string& name) {
  const std::size_t prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
  if (name.size() != prefix + kTempDigits + suffix) return false;
  if (name.compare(0, prefix, kTempPrefix) != 0 || name.compare(prefix + kTempDigits, suffix, kTempSuffix) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix),
                     name.begin() + static_cast<std::ptrdiff_t>(prefix + kTempDigits),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void WriteFileAtomic(const fs::path& target, const void* data, std::size_t size) {
  TAtomicFile file(target);
  file.Write(data, size);
  file.Commit();
}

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

// A temporary file that a live writer holds is opened without sharing, so deleting it fails;
// only the files of writers that are gone can be deleted.
void RemoveAbandonedTemps(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsAtomicTempName(PathToUtf8(it->path().filename()))) DeleteFileW(it->path().c_str());
  }
}

}  // namespace

struct TAtomicFile::TState {
  fs::path target;
  fs::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool committed = false;

  // Also runs when the constructor fails half-way.
  ~TState() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!committed && !temp.empty()) DeleteFileW(temp.c_str());
  }
};

TAtomicFile::TAtomicFile(const fs::path& target, TTempFileKind) : fState(std::make_unique<TState>()) {
  fState->target = target;
  std::error_code ec;
  if (fs::is_directory(target, ec)) ThrowFileError("Cannot write", target, "Is a directory");
  const fs::path folder = FolderOf(target);
  RemoveAbandonedTempsOnce(folder);
  for (int attempt = 0; attempt < 100 && fState->handle == INVALID_HANDLE_VALUE; ++attempt) {
    fState->temp = folder / PathFromUtf8(TempName());
    fState->handle =
        CreateFileW(fState->temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fState->handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (fState->handle == INVALID_HANDLE_VALUE) {
    const std::string reason = LastErrorText();
    fState->temp.clear();
    ThrowFileError("Cannot create a temporary file for", target, reason);
  }
}

TAtomicFile::~TAtomicFile() = default;

bool TAtomicFile::TempHasName() const { return true; }

void TAtomicFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(fState->handle, p, chunk, &written, nullptr) || written == 0)
      ThrowFileError("Cannot write", fState->target, LastErrorText());
    p += written;
    size -= written;
  }
}

void TAtomicFile::Commit() {
  if (!FlushFileBuffers(fState->handle)) ThrowFileError("Cannot flush", fState->target, LastErrorText());
  const HANDLE h = fState->handle;
  fState->handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) ThrowFileError("Cannot close", fState->target, LastErrorText());
  std::error_code ec;
  // ReplaceFileW keeps the replaced file's attributes and security descriptor.
  const BOOL ok = fs::exists(fState->target, ec)
                      ? ReplaceFileW(fState->target.c_str(), fState->temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                      : MoveFileExW(fState->temp.c_str(), fState->target.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!ok) ThrowFileError("Cannot replace", fState->target, LastErrorText());
  fState->committed = true;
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

struct stat StatOf(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  return st;
}

// A live writer holds a lock on its temporary file; the lock goes with the process, so a file
// that can be locked belongs to nobody.
void RemoveAbandonedTemps(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirfd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsAtomicTempName(entry->d_name)) continue;
    const int fd = ::openat(dirfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    const struct stat opened = StatOf(fd);
    struct stat named {};
    if (S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev) {
      ::unlinkat(dirfd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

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

struct TAtomicFile::TState {
  fs::path target;      // symbolic links resolved
  fs::path folder;
  fs::path temp;        // empty while the file has no name
  int fd = -1;
  bool exists = false;  // a file to replace
  struct stat existing {};
  bool committed = false;

  // Also runs when the constructor fails half-way.
  ~TState() {
    if (!committed && !temp.empty()) ::unlink(temp.c_str());
    if (fd >= 0) ::close(fd);
  }

  void OpenNamed();
  void LinkIn();
  void CopyToNamed();
};

void TAtomicFile::TState::OpenNamed() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / TempName();
    // 0666 lets the process umask decide a new file's permissions, as for any file we create.
    const int opened = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (opened < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    // Locked before anything is written; a cleaner that removed it in the moment before the lock
    // leaves it without a link, and we start again.
    if (::flock(opened, LOCK_EX) == 0 && StatOf(opened).st_nlink > 0) {
      fd = opened;
      temp = candidate;
      return;
    }
    ::close(opened);
  }
  errno = EEXIST;
}

// Gives the unnamed file a name: the target itself when there is none yet, else a temporary name
// that is then renamed over the target (the file is complete and locked by then).
void TAtomicFile::TState::LinkIn() {
#ifdef __linux__
  auto link = [&](const fs::path& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc, AT_EMPTY_PATH does the same for a privileged process.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  };
  if (!exists && link(target)) return;
  if (errno != EEXIST && errno != ENOENT && errno != EPERM && errno != EACCES && !exists)
    ThrowFileError("Cannot write", target, std::strerror(errno));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / TempName();
    if (link(candidate)) {
      temp = candidate;
      return;
    }
    if (errno != EEXIST) break;
  }
#endif
  // The file system or a missing /proc does not let us link: write the data once more, named.
  CopyToNamed();
}

void TAtomicFile::TState::CopyToNamed() {
  const int unnamed = fd;
  fd = -1;
  OpenNamed();
  if (fd < 0) {
    const int error = errno;
    ::close(unnamed);
    ThrowFileError("Cannot create a temporary file for", target, std::strerror(error));
  }
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(unnamed, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(unnamed);
      ThrowFileError("Cannot write", target, std::strerror(error));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int error = w < 0 ? errno : ENOSPC;
        ::close(unnamed);
        ThrowFileError("Cannot write", target, std::strerror(error));
      }
      done += w;
    }
    offset += n;
  }
  ::close(unnamed);
  if (::fsync(fd) != 0) ThrowFileError("Cannot flush", target, std::strerror(errno));
}

TAtomicFile::TAtomicFile(const fs::path& requested, TTempFileKind kind) : fState(std::make_unique<TState>()) {
  TState& s = *fState;
  // Writing "over" a symbolic link replaces the file it points to, not the link.
  s.target = requested;
  std::error_code ec;
  if (fs::is_symlink(s.target, ec)) {
    fs::path resolved = fs::weakly_canonical(s.target, ec);
    if (!ec) s.target = resolved;
  }
  s.exists = ::stat(s.target.c_str(), &s.existing) == 0;
  if (s.exists && S_ISDIR(s.existing.st_mode)) ThrowFileError("Cannot write", s.target, std::strerror(EISDIR));
  std::string refused;
  if (s.exists && !MayReplace(s.target, s.existing, refused)) ThrowFileError("Cannot replace", s.target, refused);
  s.folder = FolderOf(s.target);
  RemoveAbandonedTempsOnce(s.folder);

#ifdef O_TMPFILE
  if (kind == TTempFileKind::Any) {
    s.fd = ::open(s.folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (s.fd >= 0) ::flock(s.fd, LOCK_EX);  // held on the file through the names it gets later
  }
#else
  (void)kind;
#endif
  if (s.fd < 0) s.OpenNamed();
  if (s.fd < 0) ThrowFileError("Cannot create a temporary file for", s.target, std::strerror(errno));

  if (s.exists) {
    // The replacement takes over the replaced file's owner and group where the process may set
    // them: only a privileged process may give a file away, but any process may keep the group
    // when it belongs to it. The permission bits always, set last because a change of owner
    // clears the set-user-ID and set-group-ID bits.
    if (::fchown(s.fd, s.existing.st_uid, s.existing.st_gid) != 0) {
      (void)::fchown(s.fd, static_cast<uid_t>(-1), s.existing.st_gid);
    }
    if (::fchmod(s.fd, s.existing.st_mode & 07777) != 0)
      ThrowFileError("Cannot set permissions of", s.target, std::strerror(errno));
  }
}

TAtomicFile::~TAtomicFile() = default;

bool TAtomicFile::TempHasName() const { return !fState->temp.empty(); }

void TAtomicFile::Write(const void* data, std::size_t size) {
  TState& s = *fState;
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(s.fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot write", s.target, std::strerror(errno));
    }
    if (n == 0) ThrowFileError("Cannot write", s.target, std::strerror(ENOSPC));
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TAtomicFile::Commit() {
  TState& s = *fState;
  if (::fsync(s.fd) != 0) ThrowFileError("Cannot flush", s.target, std::strerror(errno));
  if (s.temp.empty()) s.LinkIn();
  if (!s.temp.empty() && ::rename(s.temp.c_str(), s.target.c_str()) != 0)
    ThrowFileError("Cannot replace", s.target, std::strerror(errno));
  s.committed = true;
  // The file keeps its lock until here, so no cleaner takes it between its naming and the rename.
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) {
    // The data was flushed before the rename; a late close error changes nothing on disk.
  }
  // Make the rename itself durable; the data is already safe, so a failure here changes nothing.
  const int dirfd = ::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool SameExistingFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
}

void CreateFolders(const std::string& folder) {
  if (folder.empty()) return;
  const std::filesystem::path path = PathFromUtf8(folder);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  std::filesystem::create_directories(path, ec);
  if (ec) throw EFileError("Cannot create folder " + folder + ": " + ec.message(), ec.message());
}

}  // namespace vellumo
