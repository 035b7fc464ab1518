#include "host/shell/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "host/files/opened_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kn::host {

namespace {

constexpr char kActivate[] = "activate";
constexpr char kOpen[] = "open ";
constexpr int kHandOverTimeoutMs = 2000;
// Room for every file a launch may hand over at its longest, and as much again of lines
// that are dropped; anything longer is not ours.
constexpr qint64 kMaxRequestBytes = 2 * qint64(kMaxOpenedFiles) * qint64(kMaxOpenedPathBytes + sizeof kOpen) + 64;

QByteArray encodeRequest(const std::vector<std::filesystem::path>& files) {
  QByteArray request = QByteArray(kActivate) + '\n';
  for (const auto& file : files) request += kOpen + QByteArray::fromStdString(file.native()) + '\n';
  return request + '\n';
}

struct HandOver {
  bool activate = false;
  std::vector<std::filesystem::path> files;  // acceptable opened files only
};

// The lines of `received` up to the empty line that ends a request, or up to its last
// whole line when the peer hung up before that.
HandOver decodeRequest(const QByteArray& received) {
  qsizetype end = received.indexOf("\n\n");
  if (end < 0) end = received.lastIndexOf('\n');
  HandOver request;
  if (end < 0) return request;
  const QList<QByteArray> lines = received.first(end).split('\n');
  if (lines.front() != kActivate) return request;
  request.activate = true;
  std::vector<std::filesystem::path> paths;
  for (const QByteArray& line : lines.mid(1)) {
    if (line.startsWith(kOpen)) paths.emplace_back(line.mid(qsizetype(std::strlen(kOpen))).toStdString());
  }
  request.files = acceptableOpenedFiles(paths);
  return request;
}

std::runtime_error systemError(const std::string& what, const std::filesystem::path& path) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

std::filesystem::path normalDataDir(const std::filesystem::path& dataDir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(dataDir, ec), ec);
  if (ec) p = std::filesystem::absolute(dataDir).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Holds an exclusive flock for its lifetime; the kernel drops it if the process dies.
class InstanceLock {
 public:
  explicit InstanceLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw systemError("cannot open", path);
    int rc;
    do rc = ::flock(fd_, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      auto error = systemError("cannot lock", path);
      ::close(fd_);
      throw error;
    }
  }
  ~InstanceLock() { ::close(fd_); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int fd_ = -1;
};

enum class Listener { None, Ours, Foreign };

// Who listens at `path`; the request is written only to a listener of this user.
Listener handOver(const QString& path, const std::vector<std::filesystem::path>& files) {
  QLocalSocket socket;
  socket.connectToServer(path, QIODevice::WriteOnly);
  if (!socket.waitForConnected(kHandOverTimeoutMs)) {
    if (socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError)
      return Listener::None;
    throw std::runtime_error("cannot reach the running instance: " + socket.errorString().toStdString());
  }
  if (!peerHasUid(int(socket.socketDescriptor()), ::geteuid())) {
    socket.abort();
    return Listener::Foreign;
  }
  socket.write(encodeRequest(files));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs))
      throw std::runtime_error("cannot reach the running instance: " + socket.errorString().toStdString());
  }
  socket.disconnectFromServer();
  return Listener::Ours;
}

}  // namespace

bool peerHasUid(int fd, uid_t uid) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == uid;
}

std::filesystem::path instanceRuntimeDir(const std::string& xdgRuntimeDir, const std::filesystem::path& tempDir) {
  const uid_t uid = ::geteuid();
  // Where others may create files they could squat the socket and lock names.
  struct stat xdg {};
  if (!xdgRuntimeDir.empty() && xdgRuntimeDir.front() == '/' && ::stat(xdgRuntimeDir.c_str(), &xdg) == 0 &&
      S_ISDIR(xdg.st_mode) && xdg.st_uid == uid && (xdg.st_mode & 022) == 0)
    return xdgRuntimeDir;
  std::filesystem::path dir = tempDir / ("kestrelnote-" + std::to_string(uid));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw systemError("cannot create", dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) throw systemError("cannot inspect", dir);
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
    throw std::runtime_error(dir.string() + " is not a private directory of this user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) throw systemError("cannot restrict", dir);
  return dir;
}

std::filesystem::path instanceSocketPath(const std::filesystem::path& runtimeDir, const std::string& service,
                                         const std::filesystem::path& dataDir) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(service.data(), qsizetype(service.size())));
  hash.addData(QByteArrayView("\0", 1));
  const std::string dir = normalDataDir(dataDir).string();
  hash.addData(QByteArrayView(dir.data(), qsizetype(dir.size())));
  return runtimeDir / ("kestrelnote-" + hash.result().left(16).toHex().toStdString());
}

SingleInstance::SingleInstance(const std::filesystem::path& socketPath, InstanceLimits limits, QObject* parent)
    : SingleInstance(socketPath, {}, limits, parent) {}

SingleInstance::SingleInstance(const std::filesystem::path& socketPath,
                               const std::vector<std::filesystem::path>& filesToOpen, InstanceLimits limits,
                               QObject* parent)
    : QObject(parent), limits_(limits) {
  const QString path = QString::fromStdString(socketPath.string());
  InstanceLock lock(socketPath.string() + ".lock");
  switch (handOver(path, acceptableOpenedFiles(filesToOpen))) {
    case Listener::Ours:
      role_ = Role::HandedOver;
      return;
    case Listener::Foreign:
      return;  // neither our window nor their socket is theirs to take
    case Listener::None:
      break;
  }
  // Nobody answered, so a socket file left here belongs to a run that crashed.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path))
    throw std::runtime_error("cannot listen on " + socketPath.string() + ": " + server_->errorString().toStdString());
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
}

void SingleInstance::acceptPending() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    // A file system that ignores the socket's mode lets other users in, and a flood of
    // idle connections must not hold descriptors: both are closed unread.
    if (openPeers_ >= limits_.maxOpen || !peerHasUid(int(peer->socketDescriptor()), ::geteuid())) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    ++openPeers_;
    auto* deadline = new QTimer(peer);
    deadline->setSingleShot(true);
    auto finish = [this, peer, deadline](bool answered) {
      deadline->stop();
      disconnect(peer, nullptr, this, nullptr);
      disconnect(deadline, nullptr, this, nullptr);
      if (answered)
        peer->disconnectFromServer();
      else
        peer->abort();
      peer->deleteLater();
      --openPeers_;
    };
    // The peer may have written and gone before we got here: its bytes are still
    // readable, so the request is read on data, on disconnect and right now. It ends at
    // an empty line, or where the peer hung up.
    auto readRequest = [this, peer, finish] {
      const qint64 available = peer->bytesAvailable();
      if (available > kMaxRequestBytes) {
        finish(false);
        return;
      }
      const QByteArray received = peer->peek(available);
      if (!received.contains("\n\n") && peer->state() == QLocalSocket::ConnectedState) return;
      finish(true);
      const HandOver request = decodeRequest(received);
      if (!request.activate) return;
      emit activateRequested();
      if (!request.files.empty()) emit filesOpenRequested(request.files);
    };
    connect(peer, &QLocalSocket::readyRead, this, readRequest);
    connect(peer, &QLocalSocket::disconnected, this, readRequest);
    connect(deadline, &QTimer::timeout, this, [finish] { finish(false); });
    deadline->start(limits_.idleTimeout);
    readRequest();
  }
}

}  // namespace kn::host
