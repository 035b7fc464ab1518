/*
 * Runs a CloudServer inside the test process and talks to it over HTTP on 127.0.0.1. SetUp starts
 * one with default limits for each test, on that fixture's own directory. The helpers for signup,
 * login, push and pull build a JSON body and go through `post` to `send`, which turns the reply
 * into a CloudAnswer. Server time is whatever `now` holds, so a test moves time by storing a new
 * value.
 */
#pragma once
// Test side of the loopback cloud server: a server on a temporary directory with a
// settable clock, and plain httplib requests that carry the protocol header.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_server.h"
#include "testing/cloud_server/request_fields.h"
#include "testing/temp_dir.h"

namespace kn::testing {

struct CloudAnswer {
  int status = 0;       // 0: no answer arrived
  nlohmann::json body;  // null when the body is not JSON
  std::string raw;
};

// A proof (authKey, rkAuth) of 32 bytes made from one tag byte.
inline std::string proofOf(char tag) { return toBase64(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(tag))); }

inline const std::string sampleSalt = toBase64(std::vector<std::uint8_t>(16, 7));
// Text that holds JSON, not a JSON object: signupBody sends it as a string field.
inline const std::string sampleEnvelope = R"({"v":2,"box":"sealed"})";

// A random lower-case UUID version 4.
inline std::string newItemId() {
  // 16 random bytes give 32 hex digits; digits 12 and 16 are then overwritten with the version and
  // variant that isItemId demands.
  std::string hex = randomHex(16);
  hex[12] = '4';
  // Maps the random digit's character code to one of four: '5' is 53, 53 % 4 is 1, so it becomes
  // '9'.
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

class CloudServerTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t startMs = 1767225600000;  // 2026-01-01 00:00 UTC

  void SetUp() override { startServer({}); }

  // A test may call this again to restart with other limits; `dir` stays, so stored accounts and
  // items are still there.
  void startServer(CloudLimits limits, bool requireHttps = false) {
    // The old server has to go first: plain assignment would build the new one while the old still
    // had the same database open.
    server.reset();
    CloudServerOptions options;
    options.dataDir = dir.path();
    options.limits = limits;
    options.clock = [this] { return now.load(); };
    options.requireHttps = requireHttps;
    server = std::make_unique<CloudServer>(options);
  }

  // Opens a new client for each call. A method other than POST, PUT or DELETE is sent as GET, and
  // its body is dropped.
  CloudAnswer send(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                   const std::string& contentType, const std::string& token = "", bool protocolHeader = true) {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (protocolHeader) headers.emplace("X-Lanternwood-Protocol", "1");
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string content = body.value_or("");
    httplib::Result result = [&] {
      if (method == "POST") return client.Post(path.c_str(), headers, content, contentType.c_str());
      if (method == "PUT") return client.Put(path.c_str(), headers, content, contentType.c_str());
      // For DELETE a missing body and an empty one differ: only a present body is sent with a
      // content type.
      if (method == "DELETE" && body) return client.Delete(path.c_str(), headers, content, contentType.c_str());
      if (method == "DELETE") return client.Delete(path.c_str(), headers);
      return client.Get(path.c_str(), headers);
    }();
    if (!result) return {};
    // With exceptions off, a body that is not JSON parses to a discarded value, which the next
    // line turns into null.
    nlohmann::json json = nlohmann::json::parse(result->body, nullptr, false);
    if (json.is_discarded()) json = nullptr;
    return {result->status, json, result->body};
  }

  CloudAnswer post(const std::string& path, const nlohmann::json& body, const std::string& token = "") {
    return send("POST", path, body.dump(), "application/json", token);
  }
  CloudAnswer get(const std::string& path, const std::string& token) {
    return send("GET", path, std::nullopt, "", token);
  }

  static nlohmann::json device(const std::string& name = "Windows · 05.03") {
    return {{"name", name}, {"platform", "desktop"}};
  }

  nlohmann::json signupBody(const std::string& email, char password = 'p', char recovery = 'r') {
    return {{"email", email},     {"authKey", proofOf(password)},           {"rkAuth", proofOf(recovery)},
            {"salt", sampleSalt}, {"kdf", {{"ops", 3}, {"mem", 67108864}}}, {"envelope", sampleEnvelope},
            {"device", device()}};
  }

  // Signs up and returns the session token; fails the test on a refusal.
  std::string signUp(const std::string& email = "ann@example.com", char password = 'p') {
    const CloudAnswer answer = post("/v1/auth/signup", signupBody(email, password));
    // EXPECT_EQ records the failure but does not stop, so the caller may go on with an empty
    // token.
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body.value("token", "");
  }

  // Fields in `extra` are added to the body and replace those of the same name.
  CloudAnswer logIn(const std::string& email, char password, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json body = {{"email", email}, {"authKey", proofOf(password)}, {"device", device()}};
    body.update(extra);
    return post("/v1/auth/login", body);
  }

  CloudAnswer push(const std::string& token, const std::string& id, std::int64_t baseRev, const std::string& changeId,
                   const std::string& blob) {
    return post("/v1/push", {{"changes", {{{"id", id}, {"baseRev", baseRev}, {"changeId", changeId}, {"blob", blob}}}}},
                token);
  }

  // The default null cursor counts as absent on the server, so the pull starts from the first
  // change.
  CloudAnswer pull(const std::string& token, const nlohmann::json& cursor = nullptr, int limit = 200) {
    return post("/v1/pull", {{"cursor", cursor}, {"limit", limit}}, token);
  }

  // Members are destroyed in reverse order: the server goes before the clock value and directory
  // it uses.
  TempDir dir;
  // Atomic because the test may change it while the server reads it through the clock.
  std::atomic<std::int64_t> now{startMs};
  std::unique_ptr<CloudServer> server;
};

}  // namespace kn::testing
