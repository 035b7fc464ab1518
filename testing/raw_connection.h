#pragma once
// A plain TCP client for servers that must be judged on exact bytes: it writes what it is
// given, nothing more, and reads until the server closes.

#include <chrono>
#include <string>
#include <string_view>

namespace kn::testing {

enum class Loopback { V4, V6 };

struct RawReply {
  std::string bytes;
  bool closed = false;  // the server closed (or reset) the connection; false: the wait ran out
};

class RawConnection {
 public:
  // Connects to 127.0.0.1 or ::1 on `port`; throws std::runtime_error when that fails.
  explicit RawConnection(int port, Loopback address = Loopback::V4);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the server no longer takes bytes.
  bool send(std::string_view bytes);
  // Ends the stream towards the server; its answer can still be read.
  void finishSending();
  // True when the server has sent something or closed, without consuming it.
  bool answered();
  // Everything the server sends until it closes, waiting at most `limit` in all.
  RawReply readToEnd(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  int fd_ = -1;
};

// True when this machine can listen on ::1.
bool hasIpv6Loopback();

// Holds a listening socket on 127.0.0.1 or ::1 at `port` (0: any free one), as another
// program would; throws std::runtime_error when the port cannot be taken.
class TakenPort {
 public:
  explicit TakenPort(int port = 0, Loopback address = Loopback::V4);
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kn::testing
