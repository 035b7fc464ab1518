/*
 * Checks the vault's two locks against a second holder in the same process, a forked child and a
 * waiting thread. Three tests hold a lock in a temporary directory and probe it while it is held;
 * the last one checks the failure path. Resetting the owning pointer is what releases a lock here,
 * after which a probe or a waiter is expected to get it.
 */
#include "host/lib/vault_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/temp_dir.h"

namespace kn::host {
namespace {

using Purpose = VaultLock::Purpose;

// True when a child process could take `purpose` now. The child only makes system calls:
// nothing that may allocate after fork.
bool freeForAnotherProcess(const std::filesystem::path& dataDir, Purpose purpose) {
  // Built before the fork, so the child finds the finished string and allocates nothing.
  const std::string path = vaultLockPath(dataDir).string();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    // Zeroed because open-file-description locks require l_pid to be 0.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // Byte 0 is the write lock and byte 1 the setup lock. Probing a byte the holder does not lock
    // would report it free.
    range.l_start = purpose == Purpose::Write ? 0 : 1;
    range.l_len = 1;
    // Exit status 0 means the byte was taken. _exit skips the exit handlers and stdio buffers
    // inherited from the parent, and the probe's lock goes when the child ends.
    _exit(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(VaultLock, OneHolderOfEachLockAtATimeInAndAcrossProcesses) {
  testing::TempDir dir;
  for (Purpose purpose : {Purpose::Write, Purpose::Setup}) {
    SCOPED_TRACE(purpose == Purpose::Write ? "write" : "setup");
    auto first = VaultLock::tryAcquire(dir.path(), purpose);
    ASSERT_TRUE(first);
    EXPECT_FALSE(VaultLock::tryAcquire(dir.path(), purpose)) << "a second holder in the same process";
    EXPECT_FALSE(freeForAnotherProcess(dir.path(), purpose));
    const Purpose other = purpose == Purpose::Write ? Purpose::Setup : Purpose::Write;
    EXPECT_TRUE(VaultLock::tryAcquire(dir.path(), other)) << "the two locks are independent";
    first.reset();
    EXPECT_TRUE(freeForAnotherProcess(dir.path(), purpose));
  }
  struct stat info {};
  ASSERT_EQ(::stat(vaultLockPath(dir.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(vaultLockPath(dir.path()).filename(), "kestrelnote.lock");
}

// POSIX record locks of a process vanish when it closes any descriptor of the file;
// the vault's locks must survive the file being opened and closed again.
TEST(VaultLock, SurvivesAnotherDescriptorOfTheFileBeingClosed) {
  testing::TempDir dir;
  auto held = VaultLock::tryAcquire(dir.path());
  ASSERT_TRUE(held);
  for (int i = 0; i < 3; ++i) {
    const int fd = ::open(vaultLockPath(dir.path()).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(VaultLock::tryAcquire(dir.path()));
  }
  EXPECT_FALSE(freeForAnotherProcess(dir.path(), Purpose::Write));
}

TEST(VaultLock, AcquireWaitsForTheHolder) {
  testing::TempDir dir;
  auto held = VaultLock::tryAcquire(dir.path(), Purpose::Setup);
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto lock = VaultLock::acquire(dir.path(), Purpose::Setup);
    got = lock != nullptr;
  });
  // A slow waiter can hide a faulty acquire here, but cannot fail a correct one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got) << "took a held lock";
  // Must come before the join: the waiter blocks until this lock is free.
  held.reset();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(VaultLock, AMissingDataDirectoryIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(VaultLock::tryAcquire(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace kn::host
