#pragma once
// The advisory lock that keeps the app and the command-line tool from writing the vault
// at the same time: an exclusive flock(2) on the database file, held while a process
// may write. It creates nothing in the data directory.

#include <filesystem>
#include <memory>

namespace kn::host {

// The database file the lock is taken on.
std::filesystem::path vaultLockPath(const std::filesystem::path& dataDir);

class VaultLock {
 public:
  // Takes the lock without waiting; none when another process holds it. The database
  // file must exist (take the lock after boot). Throws std::runtime_error when the file
  // cannot be opened.
  //
  // Keep the lock until the database connection is closed: closing this descriptor
  // earlier is harmless for flock, but the lock exists to cover the whole time of writing.
  static std::unique_ptr<VaultLock> tryAcquire(const std::filesystem::path& dataDir);

  ~VaultLock();
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;

 private:
  explicit VaultLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kn::host
