/*
 * Creates the store's directory and wraps flock(2) on a file inside it, so the directory must
 * exist before a lock is taken. Failures are thrown as std::system_error naming the path.
 */
#include "host/secrets/secret_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kn::host {

namespace {
[[noreturn]] void throwErrno(int err, const std::filesystem::path& path) {
  throw std::system_error(err, std::generic_category(), path.string());
}
}  // namespace

void ensureSecretDir(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path());
  // EEXIST counts as success, so two processes creating it at once both go on.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno, dir);
}

SecretDirLock::SecretDirLock(const std::filesystem::path& dir) {
  const auto path = dir / kSecretLockFileName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throwErrno(errno, path);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close() may change errno.
    int err = errno;
    ::close(fd_);
    throwErrno(err, path);
  }
}

SecretDirLock::~SecretDirLock() { ::close(fd_); }

}  // namespace kn::host
