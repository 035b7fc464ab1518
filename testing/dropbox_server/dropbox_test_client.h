#pragma once
// Test side of the Dropbox stand-in: a server on a temporary directory with a settable
// clock, and plain httplib requests shaped like the three Dropbox call styles, the
// token endpoint and a browser's visit to the authorization page.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "testing/dropbox_server/dropbox_server.h"
#include "testing/raw_connection.h"
#include "testing/temp_dir.h"

namespace kn::testing {

struct DropboxAnswer {
  int status = 0;       // 0: no answer arrived
  nlohmann::json body;  // null when the body is not JSON
  std::string raw;
  httplib::Headers headers;
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  // The JSON of the Dropbox-API-Result header, null when absent or not JSON.
  nlohmann::json result() const {
    const nlohmann::json parsed = nlohmann::json::parse(header("Dropbox-API-Result"), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
  }
};

// What a browser sees on the authorization page at `port`: the status and the redirect
// target exactly as sent (httplib's client would decode the escapes in Location).
struct Visit {
  int status = 0;
  std::string location;
  std::string raw;
};

inline Visit visitAuthorizationPage(int port, const httplib::Params& query) {
  RawConnection connection(port);
  connection.send("GET " + httplib::append_query_params("/oauth2/authorize", query) +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  Visit visit;
  visit.raw = connection.readToEnd().bytes;
  if (visit.raw.rfind("HTTP/1.1 ", 0) == 0) visit.status = std::stoi(visit.raw.substr(9, 3));
  const auto at = visit.raw.find("\r\nLocation: ");
  if (at != std::string::npos) {
    const auto begin = at + 12;
    visit.location = visit.raw.substr(begin, visit.raw.find("\r\n", begin) - begin);
  }
  return visit;
}

// RFC 7636's example verifier (appendix B) and its S256 challenge.
inline const std::string rfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline const std::string rfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

class DropboxServerTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t startMs = 1767225600000;  // 2026-01-01 00:00 UTC

  void SetUp() override { startServer(); }

  void startServer(std::chrono::seconds tokenLifetime = std::chrono::seconds(14400)) {
    server.reset();
    DropboxServerOptions options;
    options.dataDir = dir.path();
    options.clock = [this] { return now.load(); };
    options.accessTokenLifetime = tokenLifetime;
    server = std::make_unique<DropboxServer>(options);
  }

  static DropboxAnswer answerOf(const httplib::Result& result) {
    if (!result) return {};
    nlohmann::json json = nlohmann::json::parse(result->body, nullptr, false);
    if (json.is_discarded()) json = nullptr;
    return {result->status, json, result->body, result->headers};
  }

  // A POST to the API or content port with exactly `headers` (no Content-Type unless
  // one is named there).
  DropboxAnswer post(int port, const std::string& path, httplib::Headers headers, const std::string& body) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    std::string type;
    if (const auto found = headers.find("Content-Type"); found != headers.end()) {
      type = found->second;
      headers.erase(found);
    }
    if (type.empty() && body.empty()) return answerOf(client.Post(path.c_str(), headers));
    return answerOf(client.Post(path.c_str(), headers, body, type.c_str()));
  }

  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  DropboxAnswer rpc(const std::string& endpoint, const nlohmann::json& arg, const std::string& token) {
    httplib::Headers headers = bearer(token);
    headers.emplace("Content-Type", "application/json");
    return post(server->apiPort(), "/2/" + endpoint, headers, arg.dump());
  }
  // `arg` goes into Dropbox-API-Arg as written, so tests control its bytes.
  DropboxAnswer upload(const std::string& arg, const std::string& bytes, const std::string& token) {
    httplib::Headers headers = bearer(token);
    headers.emplace("Dropbox-API-Arg", arg);
    headers.emplace("Content-Type", "application/octet-stream");
    return post(server->contentPort(), "/2/files/upload", headers, bytes);
  }
  DropboxAnswer download(const std::string& arg, const std::string& token) {
    httplib::Headers headers = bearer(token);
    headers.emplace("Dropbox-API-Arg", arg);
    return post(server->contentPort(), "/2/files/download", headers, "");
  }

  DropboxAnswer tokenRequest(const httplib::Params& form) {
    httplib::Client client("127.0.0.1", server->apiPort());
    return answerOf(client.Post("/oauth2/token", form));
  }

  Visit visitAuthorization(const httplib::Params& query) { return visitAuthorizationPage(server->apiPort(), query); }

  TempDir dir;
  std::atomic<std::int64_t> now{startMs};
  std::unique_ptr<DropboxServer> server;
};

}  // namespace kn::testing
