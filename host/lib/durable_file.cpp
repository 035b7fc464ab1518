/*
 * Replaces a file so that its name leads to either the old content or the complete new one, and
 * reads files back under a size limit. writeFileDurably gets a descriptor and a path from
 * openTemp, fills and flushes the file, renames it over the target and then flushes the directory;
 * the guarantee rests on that order. Failed system calls become std::system_error through
 * throwErrno.
 */
#include "host/lib/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kn::host {

namespace {
// Call straight after the failed call, before anything else can change errno.
[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// After another writer renamed the file away, our descriptor may point at its finished
// target: only an inode still reachable under the temporary name may be truncated.
bool stillNamed(int fd, const std::filesystem::path& path) {
  struct stat byFd {
  }, byName{};
  return ::fstat(fd, &byFd) == 0 && ::stat(path.c_str(), &byName) == 0 && byFd.st_ino == byName.st_ino &&
         byFd.st_dev == byName.st_dev;
}

// Opens the temporary file exclusively; a lock on it marks it as taken, so a writer
// that finds it locked picks a name of its own while a stale one is simply reused.
int openTemp(const std::filesystem::path& dir, const std::string& tempName, std::filesystem::path& chosen) {
  chosen = dir / tempName;
  int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // The open above leaves out O_TRUNC because the file may be another writer's; it is emptied only
  // once the lock is held and the name still leads to this inode. The lock lasts until the
  // descriptor closes.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, chosen) && ::ftruncate(fd, 0) == 0) return fd;
  if (fd >= 0) ::close(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    chosen = dir / (tempName + "." + randomHex(8));
    fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throwErrno();
  }
  // Reached only after 16 name collisions, with errno still EEXIST.
  throwErrno();
}
}  // namespace

std::string randomHex(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    got += static_cast<std::size_t>(r);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0xAF becomes "af", so randomHex(8) is 16
  // characters long.
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

void writeFileDurably(const std::filesystem::path& target, const Bytes& bytes, const std::string& tempName) {
  const auto dir = target.parent_path();
  std::filesystem::path temp;
  Fd file{openTemp(dir, tempName, temp)};
  try {
    writeAll(file.fd, bytes.data(), bytes.size());
    // Flushed before the rename, so that after a crash the target's name does not lead to data
    // that never reached the device.
    if (::fsync(file.fd) != 0) throwErrno();
    if (::rename(temp.c_str(), target.c_str()) != 0) throwErrno();
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename itself is only durable once the directory is flushed. A failure here throws
  // although the target already has the new content, and no temporary name is left to remove.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0 || ::fsync(d.fd) != 0) throwErrno();
}

std::optional<Bytes> readWholeFile(const std::filesystem::path& path, std::uint64_t limit) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throwErrno();
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throwErrno();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) throw FileTooLargeError();
  Bytes out;
  out.reserve(static_cast<std::size_t>(size) + 1);
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    if (n == 0) break;
    // out never exceeds limit, so the subtraction cannot wrap: with limit 10 and 8 bytes held, a
    // read of 3 is refused since 3 > 2.
    if (static_cast<std::uint64_t>(n) > limit - out.size()) throw FileTooLargeError();
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

}  // namespace kn::host
