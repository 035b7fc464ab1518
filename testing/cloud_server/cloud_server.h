#pragma once
// A loopback Kestrelnote Cloud server for tests and for running by hand: the whole /v1/
// HTTP/JSON protocol over its own SQLite file, strict about what it accepts (the protocol
// header, content types, field types, limits), with faults a test can inject per request.
// The constructor binds and starts serving; the destructor stops cleanly. Every member
// is thread-safe.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_options.h"

namespace kn::testing {

enum class FaultAction {
  Delay,       // wait, then serve the request normally
  LoseAnswer,  // serve and commit the request, then drop the connection mid-answer
  Answer,      // answer with `status` and `body` without any effect (5xx, 429, …)
};

struct ServerFault {
  std::string method;  // empty: any method
  std::string path;    // a prefix of the request path; empty: any path
  FaultAction action = FaultAction::Answer;
  std::chrono::milliseconds delay{0};
  int status = 503;
  nlohmann::json body = nlohmann::json::object();
  int times = 1;  // how many requests it strikes; negative: every one until clearFaults()
};

struct CloudServerOptions {
  std::filesystem::path dataDir;  // must exist; holds cloud.db
  CloudLimits limits;
  CloudClock clock = systemNowMs;
  int port = 0;  // 0: an ephemeral port
  // Stands for a server reached over plain HTTP that insists on HTTPS.
  bool requireHttps = false;
};

class CloudServer {
 public:
  // Throws std::runtime_error when the database cannot be opened or the port bound.
  explicit CloudServer(CloudServerOptions options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}"
  std::string baseUrl() const;
  // Stops listening and waits for the serving thread; further calls do nothing.
  void stop();

  void addFault(ServerFault fault);
  void clearFaults();
  // "METHOD /path" of every request received, in order, refused ones included.
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kn::testing
