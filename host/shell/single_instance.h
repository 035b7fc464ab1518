#pragma once
// One running Kestrelnote per user and vault. The first launch listens on a local
// socket; a later launch connects, writes "activate", one "open <path>" line per file it
// was given and an empty line, and exits. The hand-over needs no answer, so it completes
// while the running instance's GUI thread is busy: the kernel queues the connection and
// its bytes until that instance's event loop reads them. Both ends check that the other
// runs as the same user, and the paths that arrive are checked again as untrusted.

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

class QLocalServer;

namespace kn::host {

// The directory for the instance socket: `xdgRuntimeDir` when it is an absolute path to
// a directory of this user that nobody else can write, else "kestrelnote-<uid>" under
// `tempDir`, created with mode 0700. An existing fallback directory must be a real
// directory owned by this user; a looser mode is tightened.
// Throws std::runtime_error when no such directory can be had.
std::filesystem::path instanceRuntimeDir(const std::string& xdgRuntimeDir, const std::filesystem::path& tempDir);

// The socket path of one service and data directory inside `runtimeDir`. Both are hashed
// into the name (a local socket path holds at most 107 bytes); equivalent spellings of
// the data directory ("/a/b", "/a/./b/") name the same socket.
std::filesystem::path instanceSocketPath(const std::filesystem::path& runtimeDir, const std::string& service,
                                         const std::filesystem::path& dataDir);

// True when the process at the other end of the connected local socket `fd` runs as
// `uid` (for a listener: ran as `uid` when it started listening).
bool peerHasUid(int fd, uid_t uid);

// What the running instance grants the connections it reads.
struct InstanceLimits {
  // A launch writes its one line at once; a connection silent this long is dropped.
  std::chrono::milliseconds idleTimeout{2000};
  // Connections read at the same time; any more are closed unread.
  int maxOpen = 16;
};

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, HandedOver };

  // Delivers "activate" to the instance listening at `socketPath`, or, when none answers,
  // removes a stale socket file and listens there with user-only access. The check and
  // the listen are serialised by a lock file beside the socket, so two launches at once
  // never both become primary. A listener of another user gets nothing and keeps its
  // socket: this launch then runs as primary without listening. Needs a
  // QCoreApplication; call on its thread.
  // Throws std::runtime_error when neither hand-over nor listening works.
  explicit SingleInstance(const std::filesystem::path& socketPath, InstanceLimits limits = {},
                          QObject* parent = nullptr);
  // The same, handing `filesToOpen` over too; only acceptable opened files are sent.
  SingleInstance(const std::filesystem::path& socketPath, const std::vector<std::filesystem::path>& filesToOpen,
                 InstanceLimits limits = {}, QObject* parent = nullptr);

  Role role() const { return role_; }

 signals:
  // A later launch asked for the window; emitted on this object's thread.
  void activateRequested();
  // A later launch was given these files; emitted after activateRequested, only with
  // acceptable opened files, never empty.
  void filesOpenRequested(const std::vector<std::filesystem::path>& files);

 private:
  void acceptPending();

  Role role_ = Role::Primary;
  InstanceLimits limits_;
  int openPeers_ = 0;
  QLocalServer* server_ = nullptr;
};

}  // namespace kn::host
