/*
 * Opens stream sockets on the loopback interface, one kind that connects and one that binds and
 * listens. Both get their address from the same helper and own one descriptor from constructor to
 * destructor. A constructor that throws closes the descriptor itself, since no destructor runs for
 * an object that was never finished. Bytes that answered notices stay queued in the socket for
 * readToEnd.
 */
#include "testing/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kn::testing {

namespace {

// A loopback address of the family with `port`, ready for bind or connect.
socklen_t loopbackAddress(Loopback address, int port, sockaddr_storage& storage) {
  storage = {};
  if (address == Loopback::V4) {
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof a;
  }
  auto& a = reinterpret_cast<sockaddr_in6&>(storage);
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(std::uint16_t(port));
  a.sin6_addr = in6addr_loopback;
  return sizeof a;
}

int family(Loopback address) { return address == Loopback::V4 ? AF_INET : AF_INET6; }

}  // namespace

RawConnection::RawConnection(int port, Loopback address) {
  fd_ = ::socket(family(address), SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage addr;
  const socklen_t len = loopbackAddress(address, port, addr);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to loopback port " + std::to_string(port));
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take fewer bytes than offered: if 4 of 10 go out, the loop offers the other
    // 6. Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
    // end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

void RawConnection::finishSending() { ::shutdown(fd_, SHUT_WR); }

bool RawConnection::answered() {
  pollfd p{fd_, POLLIN, 0};
  // The zero timeout makes poll return at once, so this never waits for the server.
  return ::poll(&p, 1, 0) > 0;
}

RawReply RawConnection::readToEnd(std::chrono::milliseconds limit) {
  RawReply reply;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // One deadline covers the whole loop: with a limit of 100 ms and 30 spent, the next poll waits
    // at most 70. A server that trickles bytes cannot stretch it.
    if (left.count() <= 0) return reply;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reply.closed = true;
      return reply;
    }
    reply.bytes.append(chunk, std::size_t(n));
  }
}

bool hasIpv6Loopback() {
  try {
    TakenPort probe(0, Loopback::V6);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TakenPort::TakenPort(int port, Loopback address) {
  fd_ = ::socket(family(address), SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Keeps the socket off IPv4, so it holds the port for ::1 alone.
  if (fd_ >= 0 && address == Loopback::V6) {
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  sockaddr_storage addr;
  socklen_t len = loopbackAddress(address, port, addr);
  // getsockname comes after bind because only then is the port known when 0 was asked for.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot take loopback port " + std::to_string(port));
  }
  port_ = address == Loopback::V4 ? ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
}

TakenPort::~TakenPort() { ::close(fd_); }

}  // namespace kn::testing
