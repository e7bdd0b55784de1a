#include <gtest/gtest.h>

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
