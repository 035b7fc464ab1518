#include "host/lib/vault_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "testing/temp_dir.h"

namespace kn::host {
namespace {

// flock is per open file description, so a second acquire in the same process stands
// in for another process; a child process checks the real case.
TEST(VaultLock, OneHolderAtATimeAndReleasedOnDestruction) {
  testing::TempDir dir;
  EXPECT_THROW(VaultLock::tryAcquire(dir.path()), std::runtime_error);  // no database yet
  std::ofstream(vaultLockPath(dir.path())) << "db";
  auto first = VaultLock::tryAcquire(dir.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(VaultLock::tryAcquire(dir.path()));
  // The child only makes system calls: nothing that may allocate after fork.
  const std::string path = vaultLockPath(dir.path()).string();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process got the lock";
  first.reset();
  EXPECT_TRUE(VaultLock::tryAcquire(dir.path()));
}

}  // namespace
}  // namespace kn::host
