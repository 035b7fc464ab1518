#pragma once
// The private directory of the file secret store: its file names, its creation and the
// lock that serialises every writer in it.

#include <filesystem>

namespace kn::host {

inline constexpr const char* kSecretFileName = "secrets.json";
inline constexpr const char* kSecretLockFileName = "secrets.lock";
// Records which backend the automatic choice picked.
inline constexpr const char* kSecretBackendRecordName = "backend";

// Creates the directory with mode 0700 (parents as usual) when it is missing.
// Throws std::system_error.
void ensureSecretDir(const std::filesystem::path& dir);

// An exclusive flock(2) on the directory's lock file, held for the object's lifetime. It
// serialises processes and separately opened descriptors; threads of one store still
// need a mutex of their own.
class SecretDirLock {
 public:
  // Blocks until the lock is held. Throws std::system_error.
  explicit SecretDirLock(const std::filesystem::path& dir);
  ~SecretDirLock();
  SecretDirLock(const SecretDirLock&) = delete;
  SecretDirLock& operator=(const SecretDirLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kn::host
