#include "host/lib/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kn::host {

std::filesystem::path vaultLockPath(const std::filesystem::path& dataDir) { return dataDir / "kestrelnote.db"; }

std::unique_ptr<VaultLock> VaultLock::tryAcquire(const std::filesystem::path& dataDir) {
  const std::filesystem::path path = vaultLockPath(dataDir);
  // Read-only and without O_CREAT: the lock never makes or changes a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("vault lock: " + std::string(std::strerror(errno)));
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw std::runtime_error("vault lock: " + std::string(std::strerror(error)));
  }
  return std::unique_ptr<VaultLock>(new VaultLock(fd));
}

VaultLock::~VaultLock() { ::close(fd_); }

}  // namespace kn::host
