#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

constexpr TTempFileKind kKinds[] = {TTempFileKind::Any, TTempFileKind::Named};
const char* KindName(TTempFileKind kind) { return kind == TTempFileKind::Any ? "unnamed temporary" : "named temporary"; }

void WriteWith(TTempFileKind kind, const fs::path& target, const TBytes& bytes) {
  TAtomicFile file(target, kind);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace

TEST(WriteFileAtomic, NewFileGetsDefaultPermissionsAndNoTempIsLeft) {
  for (TTempFileKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    UmaskScope mask(022);
    WriteWith(kind, dir / "a.jpg", kNew);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), kNew);
    EXPECT_EQ(ModeOf(dir / "a.jpg"), 0644u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
  }
}

TEST(WriteFileAtomic, ReplacedFileKeepsItsPermissionBits) {
  for (TTempFileKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFile(dir / "a.jpg", kOld);
    ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), 0640), 0);
    WriteWith(kind, dir / "a.jpg", kNew);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), kNew);
    EXPECT_EQ(ModeOf(dir / "a.jpg"), 0640u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.jpg"});
  }
}

// The temporary name does not grow with the target's, so every name the system allows can be
// written, new or replaced.
TEST(WriteFileAtomic, NamesUpToTheSystemsLimitAreWritten) {
  for (TTempFileKind kind : kKinds) {
    for (std::size_t length : {238u, 250u, 255u}) {
      SCOPED_TRACE(std::string(KindName(kind)) + ", " + std::to_string(length) + " bytes");
      TempDir dir;
      const std::string name = std::string(length - 4, 'n') + ".jpg";
      WriteWith(kind, dir / name, kOld);
      WriteWith(kind, dir / name, kNew);
      EXPECT_EQ(ReadFile(dir / name), kNew);
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
    }
  }
}

// A writer killed between writing and putting the file in place: the unnamed temporary file
// leaves nothing; a named one stays until the next write into that folder removes it. A live
// writer's temporary file is never taken from it.
TEST(WriteFileAtomic, AWriterKilledBeforeTheRenameLeavesNothingBehind) {
  // Starts a child that writes `bytes` for `target` and waits; returns its pid and the pipes.
  struct Child {
    pid_t pid = -1;
    int go = -1;  // write a byte: the child commits and exits
  };
  auto start = [](TTempFileKind kind, const fs::path& target) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {  // never returns into the test runner
      try {
        TAtomicFile file(target, kind);
        file.Write(kNew.data(), kNew.size());
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        if (::read(go[0], &c, 1) != 1) ::_exit(3);
        file.Commit();
      } catch (...) {
        ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(ready[1]);  // a child that dies early then ends the read instead of blocking it
    ::close(go[0]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    child.go = go[1];
    return child;
  };
  for (TTempFileKind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    const std::vector<std::string> whileWriting =
        kind == TTempFileKind::Any ? std::vector<std::string>{"a.jpg"} : std::vector<std::string>{"a.jpg", "temp"};
    auto listing = [](const fs::path& dir) {  // temporary names shown as "temp"
      std::vector<std::string> names = Listing(dir);
      for (std::string& n : names)
        if (IsAtomicTempName(n)) n = "temp";
      std::sort(names.begin(), names.end());
      return names;
    };

    TempDir dir;
    WriteFile(dir / "a.jpg", kOld);
    Child killed = start(kind, dir / "a.jpg");
    EXPECT_EQ(listing(dir.path()), whileWriting);
    ::kill(killed.pid, SIGKILL);
    ::waitpid(killed.pid, nullptr, 0);
    ::close(killed.go);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), kOld);
    WriteFileAtomic(dir / "b.jpg", kOld);  // the next write into the folder clears up
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));

    TempDir other;
    WriteFile(other / "a.jpg", kOld);
    Child alive = start(kind, other / "a.jpg");
    WriteFileAtomic(other / "b.jpg", kOld);  // clears up, but not what a live writer holds
    char c = 1;
    EXPECT_EQ(::write(alive.go, &c, 1), 1);
    int status = -1;
    ::waitpid(alive.pid, &status, 0);
    ::close(alive.go);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(other / "a.jpg"), kNew);
    EXPECT_EQ(listing(other.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  }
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
  for (const auto& c : cases) for (TTempFileKind kind : kKinds) {
    SCOPED_TRACE(std::string(c.name) + ", " + KindName(kind));
    TempDir dir;
    const fs::path folder = dir / "target";
    std::unique_ptr<TmpfsMount> mount;
    if (!c.prepare(folder, mount)) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and tmpfs\n";
      continue;
    }
    try {
      WriteWith(kind, folder / "a.jpg", kNew);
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
