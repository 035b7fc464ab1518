#pragma once
// An HTTP server on 127.0.0.1 and a free port, for tests of the host's outgoing calls.
// Add routes to server() before start(); it listens on its own thread until destroyed.
// Handlers that block must be released before that, or destruction waits for them.

#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

namespace kn::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  httplib::Server& server() { return server_; }
  // Binds and returns once the server accepts connections; throws std::runtime_error
  // when no port can be bound.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by `path`.
  std::string url(const std::string& path = "") const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unusedLoopbackPort();

// A port on 127.0.0.1 whose listener never accepts and whose queue is already full, so
// the kernel drops new connection attempts: connecting there only ever times out.
class UnansweredLoopbackPort {
 public:
  UnansweredLoopbackPort();
  UnansweredLoopbackPort(const UnansweredLoopbackPort&) = delete;
  UnansweredLoopbackPort& operator=(const UnansweredLoopbackPort&) = delete;
  ~UnansweredLoopbackPort();
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> queued_;
  int port_ = 0;
};

}  // namespace kn::testing
