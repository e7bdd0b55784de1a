#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <functional>

#include "TestUtil.h"
#include "uFileUtil.h"

using namespace vellumo;
using namespace vellumo::test;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small tmpfs at `where`, for faults only a real file system produces. Needs root.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& where, const char* options) : fWhere(where) {
    fs::create_directories(where);
    fMounted = ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
  }
  ~TmpfsMount() {
    if (fMounted) ::umount2(fWhere.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }
  bool RemountReadOnly() {
    return ::mount("tmpfs", fWhere.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path fWhere;
  bool fMounted = false;
};

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : fOld(::umask(mask)) {}
  ~UmaskScope() { ::umask(fOld); }

 private:
  mode_t fOld;
};

const TBytes kOld(3000, 0x11);
const TBytes kNew(200000, 0x22);

}  // namespace

TEST(WriteFileAtomic, NewFileGetsDefaultPermissionsAndNoTempIsLeft) {
  TempDir dir;
  UmaskScope mask(022);
  WriteFileAtomic(dir / "a.jpg", kNew);
  EXPECT_EQ(ReadFile(dir / "a.jpg"), kNew);
  EXPECT_EQ(ModeOf(dir / "a.jpg"), 0644u);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(WriteFileAtomic, ReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  WriteFile(dir / "a.jpg", kOld);
  ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), 0640), 0);
  WriteFileAtomic(dir / "a.jpg", kNew);
  EXPECT_EQ(ReadFile(dir / "a.jpg"), kNew);
  EXPECT_EQ(ModeOf(dir / "a.jpg"), 0640u);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(WriteFileAtomic, ReplacedFileKeepsItsOwnerAndGroupWhereTheProcessMaySetThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  TempDir dir;
  WriteFile(dir / "a.jpg", kOld);
  ASSERT_EQ(::chown((dir / "a.jpg").c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), 04754), 0);
  WriteFileAtomic(dir / "a.jpg", kNew);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 04754u);
}

// A file nobody may write stays as it is, also for a process that could write it anyway.
TEST(WriteFileAtomic, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  WriteFile(dir / "a.jpg", kOld);
  ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), 0444), 0);
  try {
    WriteFileAtomic(dir / "a.jpg", kNew);
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(dir / "a.jpg"), kOld);
  EXPECT_EQ(ModeOf(dir / "a.jpg"), 0444u);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(WriteFileAtomic, WritesThroughASymlinkToItsFile) {
  TempDir dir;
  WriteFile(dir / "real.jpg", kOld);
  fs::create_symlink(dir / "real.jpg", dir / "link.jpg");
  WriteFileAtomic(dir / "link.jpg", kNew);
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(ReadFile(dir / "real.jpg"), kNew);
}

// Each failure leaves the previous file as it was, leaves no temporary file and says which path.
TEST(WriteFileAtomic, FailuresLeaveThePreviousFileIntact) {
  struct Case {
    const char* name;
    // Prepares `folder` holding the previous a.jpg; returns false to skip the case here.
    std::function<bool(const fs::path& folder, std::unique_ptr<TmpfsMount>& mount)> prepare;
  };
  const Case cases[] = {
      {"read-only folder",
       [](const fs::path& folder, std::unique_ptr<TmpfsMount>& mount) {
         if (::geteuid() == 0) {  // root ignores permission bits: use a read-only file system
           mount = std::make_unique<TmpfsMount>(folder, "size=1m");
           if (!mount->Mounted()) return false;
           WriteFile(folder / "a.jpg", kOld);
           return mount->RemountReadOnly();
         }
         fs::create_directories(folder);
         WriteFile(folder / "a.jpg", kOld);
         return ::chmod(folder.c_str(), 0555) == 0;
       }},
      {"full disk",
       [](const fs::path& folder, std::unique_ptr<TmpfsMount>& mount) {
         mount = std::make_unique<TmpfsMount>(folder, "size=64k");
         if (!mount->Mounted()) return false;
         WriteFile(folder / "a.jpg", kOld);
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir / "target";
    std::unique_ptr<TmpfsMount> mount;
    if (!c.prepare(folder, mount)) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and tmpfs\n";
      continue;
    }
    try {
      WriteFileAtomic(folder / "a.jpg", kNew);
      ADD_FAILURE() << "no failure reported";
    } catch (const EFileError& e) {
      EXPECT_NE(std::string(e.what()).find((folder / "a.jpg").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(folder / "a.jpg"), kOld);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"a.jpg"});
    ::chmod(folder.c_str(), 0755);
  }
}

TEST(WriteFileAtomic, TargetThatIsAFolderIsLeftAlone) {
  TempDir dir;
  fs::create_directory(dir / "a.jpg");
  WriteFile(dir / "a.jpg" / "inside", kOld);
  EXPECT_THROW(WriteFileAtomic(dir / "a.jpg", kNew), EFileError);
  EXPECT_TRUE(fs::is_directory(dir / "a.jpg"));
  EXPECT_EQ(ReadFile(dir / "a.jpg" / "inside"), kOld);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(FileUtil, Utf8PathsRoundTripAndReadErrorsNameThePath) {
  TempDir dir;
  const std::string name = "Br\xC3\xBC" "cke \xE2\x82\xAC.jpg";  // "Brücke €.jpg"
  const fs::path path = dir.path() / PathFromUtf8(name);
  EXPECT_EQ(PathToUtf8(path.filename()), name);
  WriteFileAtomic(path, kOld);
  EXPECT_EQ(ReadFileBytes(path), kOld);

  WriteFile(dir / "empty.jpg", {});
  EXPECT_TRUE(ReadFileBytes(dir / "empty.jpg").empty());
  try {
    ReadFileBytes(dir / "missing.jpg");
    ADD_FAILURE() << "no failure reported";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "missing.jpg").string()), std::string::npos) << e.what();
  }
}
