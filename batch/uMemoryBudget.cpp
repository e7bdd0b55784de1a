#include "uMemoryBudget.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fs = std::filesystem;

namespace vellumo {

namespace {

constexpr std::uint64_t kMB = 1024 * 1024;
// What the program takes beside the pictures it counts: libraries' own allocations, encoder
// tables, the workers' stacks, the allocator's slack.
constexpr std::uint64_t kHeadroom = 128 * kMB;
// A budget is never smaller than this; a larger file runs alone.
constexpr std::uint64_t kFloorMB = 32;

// The first line of a small file, or empty when it cannot be read.
std::string FirstLine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A limit file's number; 0 for "max", a missing file or anything else.
std::uint64_t LimitIn(const fs::path& path) {
  const std::string text = FirstLine(path);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The tightest limit in the files named `file` in `folder` (a cgroup's path, "/" first) and its
// parents below `mount`.
std::uint64_t TightestUp(const fs::path& mount, std::string folder, const char* file) {
  std::uint64_t tightest = 0;
  for (;;) {
    const std::uint64_t limit = LimitIn(mount / fs::path(folder).relative_path() / file);
    if (limit > 0 && (tightest == 0 || limit < tightest)) tightest = limit;
    if (folder.empty() || folder == "/") break;
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
  }
  return tightest;
}

std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// What a limit leaves for the pictures once the program's own share is taken off it.
std::uint64_t Room(std::uint64_t limit, std::uint64_t inUse) {
  const std::uint64_t taken = inUse + kHeadroom;
  return limit > taken ? limit - taken : 0;
}

}  // namespace

std::uint64_t CgroupMemoryLimit(const std::string& procSelfCgroup, const fs::path& cgroupRoot) {
  std::uint64_t tightest = 0;
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"; the path may itself hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      tightest = Smaller(tightest, TightestUp(cgroupRoot, path, "memory.max"));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") {
        // v1 calls no limit a number near 2^63, which is no limit either.
        const std::uint64_t limit = TightestUp(cgroupRoot / "memory", path, "memory.limit_in_bytes");
        if (limit < (std::uint64_t{1} << 60)) tightest = Smaller(tightest, limit);
      }
    }
  }
  return tightest;
}

TMemoryLimits ReadMemoryLimits() {
  TMemoryLimits limits;
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) limits.physical = status.ullTotalPhys;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) {
    limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
#endif
#ifdef __linux__
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    limits.addressSpace = static_cast<std::uint64_t>(as.rlim_cur);
  }
  std::ifstream cgroup("/proc/self/cgroup", std::ios::binary);
  std::ostringstream text;
  text << cgroup.rdbuf();
  limits.cgroup = CgroupMemoryLimit(text.str(), "/sys/fs/cgroup");
  // Pages of address space and of resident memory the process takes now.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (pageSize > 0 && statm >> size >> resident) {
    limits.virtualInUse = size * static_cast<std::uint64_t>(pageSize);
    limits.residentInUse = resident * static_cast<std::uint64_t>(pageSize);
  }
#endif
  return limits;
}

std::uint64_t MemoryBudgetMB(const TMemoryLimits& limits) {
  // Not known: a modest gigabyte.
  std::uint64_t budget = limits.physical > 0 ? limits.physical / 2 : 1024 * kMB;
  if (limits.addressSpace > 0) budget = std::min(budget, Room(limits.addressSpace, limits.virtualInUse));
  if (limits.cgroup > 0) budget = std::min(budget, Room(limits.cgroup, limits.residentInUse));
  return std::max(kFloorMB, budget / kMB);
}

void FitAllocatorToAddressSpaceLimit() {
#if defined(__linux__) && defined(__GLIBC__)
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace vellumo
