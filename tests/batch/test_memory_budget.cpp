// The default memory budget: the limits of the machine, the shell and the container, read from
// a cgroup tree made here, and the rule that turns them into megabytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestUtil.h"
#include "uBatchRun.h"
#include "uMemoryBudget.h"

namespace fs = std::filesystem;
using namespace vellumo;
using vellumo::test::TempDir;

namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(MemoryBudget, ReadsTheTightestCgroupLimitOfTheProcessAndItsParents) {
  const struct {
    const char* what;
    std::string procSelfCgroup;
    std::vector<std::pair<std::string, std::string>> files;  // below the cgroup root
    std::uint64_t limit;
  } cases[] = {
      {"v2 without a limit", "0::/app.slice/job.scope\n", {{"app.slice/job.scope/memory.max", "max\n"}}, 0},
      {"v2 with one", "0::/app.slice/job.scope\n", {{"app.slice/job.scope/memory.max", "536870912\n"}}, 512 * kMB},
      {"v2, a parent's is tighter", "0::/app.slice/job.scope\n",
       {{"app.slice/job.scope/memory.max", "max\n"}, {"app.slice/memory.max", "268435456\n"}}, 256 * kMB},
      // A container with its own cgroup namespace names its cgroup "/".
      {"v2 in a container", "0::/\n", {{"memory.max", "1073741824\n"}}, 1024 * kMB},
      // Without one, it names the host's folder, which it does not see: its own is the root.
      {"v2, the folder named is not there", "0::/kubepods/pod1/abc\n", {{"memory.max", "402653184\n"}}, 384 * kMB},
      {"v1", "12:pids:/\n4:memory:/docker/abc\n1:cpu,cpuacct:/\n0::/\n",
       {{"memory/docker/abc/memory.limit_in_bytes", "805306368\n"}}, 768 * kMB},
      {"v1 joined with another controller", "4:cpu,memory:/job\n", {{"memory/job/memory.limit_in_bytes", "104857600"}},
       100 * kMB},
      {"v1 without a limit", "4:memory:/\n", {{"memory/memory.limit_in_bytes", "9223372036854771712\n"}}, 0},
      {"hybrid: v1's memory, v2 without the controller", "4:memory:/a\n0::/a\n",
       {{"memory/a/memory.limit_in_bytes", "209715200\n"}, {"unified/a/cgroup.procs", "1\n"}}, 200 * kMB},
      {"nothing readable", "0::/a\n", {{"a/memory.max", "lots\n"}}, 0},
      {"no cgroup at all", "", {}, 0},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& [name, text] : c.files) Put(root / name, text);
    EXPECT_EQ(CgroupMemoryLimit(c.procSelfCgroup, root.path()), c.limit) << c.what;
  }
}

TEST(MemoryBudget, IsTheSmallestOfHalfTheMemoryAndWhatEachLimitLeavesTheProgram) {
  const std::uint64_t GB = 1024 * kMB;
  const struct {
    const char* what;
    TMemoryLimits limits;
    std::uint64_t budgetMB;
  } cases[] = {
      {"no limit: half the memory", {16 * GB, 0, 0, 50 * kMB, 20 * kMB}, 8192},
      {"memory not known", {0, 0, 0, 0, 0}, 1024},
      // ulimit -v 450000: what the process does not take already, less its headroom.
      {"address space", {16 * GB, 450 * kMB, 0, 100 * kMB, 20 * kMB}, 450 - 100 - 128},
      {"cgroup memory.max", {16 * GB, 0, 2 * GB, 300 * kMB, 40 * kMB}, 2048 - 40 - 128},
      {"the tighter of both", {16 * GB, 1 * GB, 512 * kMB, 100 * kMB, 40 * kMB}, 512 - 40 - 128},
      {"a generous limit leaves half the memory", {8 * GB, 64 * GB, 32 * GB, 100 * kMB, 40 * kMB}, 4096},
      // Less than the program needs: files run one at a time.
      {"a limit tighter than the program", {16 * GB, 150 * kMB, 0, 100 * kMB, 20 * kMB}, 32},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryBudgetMB(c.limits), c.budgetMB) << c.what;
}

TEST(MemoryBudget, TheDefaultFollowsThisProcesssLimits) {
  const TMemoryLimits limits = ReadMemoryLimits();
  EXPECT_GT(limits.physical, 0u);
  // What the process takes moves a little between the two readings.
  EXPECT_NEAR(static_cast<double>(DefaultMemoryBudgetMB()), static_cast<double>(MemoryBudgetMB(limits)), 16);
  EXPECT_LE(DefaultMemoryBudgetMB(), limits.physical / 2 / kMB);
}
