/*
 * Checks who may hold a file lock at the same time: two objects in one process, an object and the
 * one it was moved into, and two separate processes. Each fixture test works in a fresh temporary
 * directory, so no lock file carries over to the next. Results are read from the status of Acquire
 * and from held(), and a lock is let go by Release, by acquiring another path or by the end of the
 * process holding it. The naming of lock files is checked on plain strings, without touching the
 * disk.
 */
#include "platform/dos/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

using Mode = FileLock::Mode;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qblockXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    path_ = dir_ + "/PLANS.LCK";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(FileLockTest, HoldersConflictAsReadersAndWritersShould) {
  struct Case {
    Mode first, second;
    bool second_granted;
  };
  const Case cases[] = {{Mode::kExclusive, Mode::kExclusive, false},
                        {Mode::kExclusive, Mode::kShared, false},
                        {Mode::kShared, Mode::kExclusive, false},
                        {Mode::kShared, Mode::kShared, true}};
  for (const Case& c : cases) {
    // Made anew for each case: the locks must be dropped at the end of the loop body, or the
    // exclusive hold of the first case would refuse the first Acquire of the second.
    FileLock a, b;
    ASSERT_TRUE(a.Acquire(path_, c.first).ok());
    Status s = b.Acquire(path_, c.second);
    EXPECT_EQ(s.ok(), c.second_granted);
    if (!c.second_granted) {
      EXPECT_EQ(s.code(), Status::Code::kBusy);
      EXPECT_FALSE(b.held());
    }
  }
}

TEST_F(FileLockTest, ReleasingOrMovingAwayLetsTheNextHolderIn) {
  FileLock a, b;
  ASSERT_TRUE(a.Acquire(path_, Mode::kExclusive).ok());
  // The hold travels with the object: b is still refused while moved has it, although a no longer
  // reports it.
  FileLock moved = std::move(a);
  EXPECT_FALSE(a.held());
  EXPECT_EQ(moved.path(), path_);
  EXPECT_FALSE(b.Acquire(path_, Mode::kExclusive).ok());
  moved.Release();
  EXPECT_TRUE(b.Acquire(path_, Mode::kExclusive).ok());
  // Taking another lock lets go of the first one.
  ASSERT_TRUE(b.Acquire(dir_ + "/OTHER.LCK", Mode::kExclusive).ok());
  // This also shows that an object moved from earlier can take a lock again.
  EXPECT_TRUE(a.Acquire(path_, Mode::kExclusive).ok());
}

TEST_F(FileLockTest, AnotherProcessHoldsTheLockUntilItEnds) {
  // The pipes put the two processes in step: the child reports on ready after trying the lock,
  // then blocks on finish until the parent has made its checks.
  int ready[2], finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FileLock held;
    char c = held.Acquire(path_, Mode::kExclusive).ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(finish[0], &c, 1);
    // _Exit skips the destructor of held and keeps the child from returning into the test runner.
    std::_Exit(0);  // ends without releasing: the kernel lets the lock go
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  FileLock mine;
  Status refused = mine.Acquire(path_, Mode::kShared);
  EXPECT_EQ(refused.code(), Status::Code::kBusy);
  // The refusal names the holder, as the lock file does.
  EXPECT_EQ(FileLock::HolderOf(path_), static_cast<long>(pid));
  EXPECT_NE(refused.message().find("process " + std::to_string(pid)), std::string::npos)
      << refused.message();
  (void)!::write(finish[1], &c, 1);
  // The child is waited for first, since its lock lasts until it has ended and an earlier Acquire
  // could still be refused.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(mine.Acquire(path_, Mode::kExclusive).ok());
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST_F(FileLockTest, AMissingDirectoryIsNotFound) {
  FileLock a;
  EXPECT_EQ(a.Acquire(dir_ + "/nowhere/PLANS.LCK", Mode::kShared).code(), Status::Code::kNotFound);
}

TEST(LockPathTest, TheLockSitsBesideTheTableUnderItsBaseName) {
  EXPECT_EQ(LockPathFor("/data/PLANS.dat"), "/data/PLANS.LCK");
  EXPECT_EQ(LockPathFor("/data/plans"), "/data/plans.LCK");
}

}  // namespace
}  // namespace platform
