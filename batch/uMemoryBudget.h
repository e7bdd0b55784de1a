#pragma once
// How much memory a run's pictures may take when nobody said: the machine's memory and the
// limits a shell (ulimit -v) or a container (its cgroup) sets on the process, read apart from
// the rule that turns them into a budget so that both can be tested.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vellumo {

// Bytes; 0 stands for unknown or no limit.
struct TMemoryLimits {
  std::uint64_t physical = 0;       // the machine's memory
  std::uint64_t addressSpace = 0;   // the address-space limit (RLIMIT_AS)
  std::uint64_t cgroup = 0;         // the tightest memory limit of the process's cgroup and its parents
  std::uint64_t virtualInUse = 0;   // the address space the process takes already
  std::uint64_t residentInUse = 0;  // the memory the process takes already
};

// The tightest memory limit of the cgroup named in `procSelfCgroup` (the text of
// /proc/self/cgroup) and of each of its parents, with the cgroup file systems mounted below
// `cgroupRoot` (normally /sys/fs/cgroup): cgroup v2's memory.max ("max": none) or v1's
// memory/.../memory.limit_in_bytes. A cgroup folder that is not there (a container sees its own
// cgroup as the root) is passed over. 0 when no limit is found.
std::uint64_t CgroupMemoryLimit(const std::string& procSelfCgroup, const std::filesystem::path& cgroupRoot);

// The limits as they stand for this process. Linux reads all of them; elsewhere only the
// machine's memory is known.
TMemoryLimits ReadMemoryLimits();

// The budget in MB: the smallest of half the machine's memory and what the address-space and
// cgroup limits leave once the program itself (what it takes already, and room for its code,
// threads and the encoders' tables) is served. Never below a small floor: a file larger than the
// budget still runs, alone.
std::uint64_t MemoryBudgetMB(const TMemoryLimits& limits);

// Under an address-space limit, glibc's allocator reserves 64 MB of it for each thread's arena
// up front: N workers' arenas alone can fill a limit the budget trusted, and pictures fail for
// want of memory that was never used. This keeps the arenas to a few (a process-wide setting,
// for a program's main before its threads start); elsewhere it does nothing.
void FitAllocatorToAddressSpaceLimit();

}  // namespace vellumo
