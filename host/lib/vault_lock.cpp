/*
 * Claims a vault by locking one byte of a file in the data directory for as long as the VaultLock
 * lives. take serves both entry points: tryAcquire returns null when the byte is already held,
 * acquire waits for it. Closing the descriptor releases the lock, and the file stays behind.
 */
#include "host/lib/vault_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kn::host {

std::filesystem::path vaultLockPath(const std::filesystem::path& dataDir) { return dataDir / "kestrelnote.lock"; }

std::unique_ptr<VaultLock> VaultLock::take(const std::filesystem::path& dataDir, Purpose purpose, bool wait) {
  const std::filesystem::path path = vaultLockPath(dataDir);
  auto fail = [&path](int error) {
    return std::runtime_error("vault lock: " + path.string() + ": " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw fail(errno);
  ::fchmod(fd, 0600);  // made by an earlier version, or under another umask
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  // Write uses byte 0 and the other purpose byte 1, so holders of different purposes do not block
  // each other.
  range.l_start = purpose == Purpose::Write ? 0 : 1;
  range.l_len = 1;
  int rc = 0;
  do {
    // The lock belongs to this open file description, so a second take in the same process
    // conflicts as well.
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first because close may change errno.
    const int error = errno;
    ::close(fd);
    if (!wait && (error == EAGAIN || error == EACCES)) return nullptr;
    throw fail(error);
  }
  return std::unique_ptr<VaultLock>(new VaultLock(fd));
}

std::unique_ptr<VaultLock> VaultLock::tryAcquire(const std::filesystem::path& dataDir, Purpose purpose) {
  return take(dataDir, purpose, false);
}

std::unique_ptr<VaultLock> VaultLock::acquire(const std::filesystem::path& dataDir, Purpose purpose) {
  return take(dataDir, purpose, true);
}

VaultLock::~VaultLock() { ::close(fd_); }

}  // namespace kn::host
