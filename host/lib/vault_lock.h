#pragma once
// Advisory locks between the processes that open one vault (the app and the command-line
// tool), taken on `kestrelnote.lock` in the data directory, never on the database: on
// Linux, closing any descriptor of a file drops every POSIX lock the process holds on
// it, SQLite's own included, so nothing but SQLite may open the database.
//
// Two independent locks live on the file (open-file-description locks on separate
// bytes): the write lock, held while a process may write the vault, and the setup lock,
// held only while boot checks for and creates the database key and file. Each is owned
// by its VaultLock object, so two holders in one process exclude each other too.

#include <filesystem>
#include <memory>

namespace kn::host {

// The lock file in `dataDir`.
std::filesystem::path vaultLockPath(const std::filesystem::path& dataDir);

class VaultLock {
 public:
  enum class Purpose { Write, Setup };

  // Takes the lock without waiting; null when another holder has it. Creates the lock
  // file (mode 0600) when missing; the data directory must exist. Throws
  // std::runtime_error when the file cannot be opened or locked.
  static std::unique_ptr<VaultLock> tryAcquire(const std::filesystem::path& dataDir, Purpose purpose = Purpose::Write);
  // Waits until the lock is free. Same failures as tryAcquire.
  static std::unique_ptr<VaultLock> acquire(const std::filesystem::path& dataDir, Purpose purpose);

  ~VaultLock();
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;

 private:
  explicit VaultLock(int fd) : fd_(fd) {}
  static std::unique_ptr<VaultLock> take(const std::filesystem::path& dataDir, Purpose purpose, bool wait);
  int fd_;
};

}  // namespace kn::host
