#include "testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kn::testing {

LoopbackServer::~LoopbackServer() {
  // Nothing to stop when start() was never called or failed to bind. Past this point the join is
  // required, since destroying a joinable thread terminates the process.
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

void LoopbackServer::start() {
  // Binding before the thread starts means port_ is already set when url() is used and a failure
  // is thrown to the caller.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no loopback port to bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() before the loop runs would be lost and leave the thread listening.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  // The zeroed sin_port asks the kernel for a free port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no loopback port to bind");
  return ntohs(addr.sin_port);
}

UnansweredLoopbackPort::UnansweredLoopbackPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(listener_, 0) != 0)
    throw std::runtime_error("no loopback port to listen on");
  port_ = ntohs(addr.sin_port);
  // A backlog of 0 still queues one connection; a few more make sure the queue is full.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a blocking connect would hang the constructor once the queue is full.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    // The descriptors are kept open so that their connections go on filling the queue until
    // destruction.
    queued_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
  for (int fd : queued_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace kn::testing
