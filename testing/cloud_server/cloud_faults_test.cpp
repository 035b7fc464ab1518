/*
 * Drives a running cloud server through injected faults and compares what the client sees with
 * what the server kept. The fault tests sign up first, add a fault, send requests that strike it,
 * then read the state back with a pull or a repeated request. Two further tests cover the request
 * log and stopping.
 */
#include <chrono>

#include "testing/cloud_server/cloud_test_client.h"

namespace kn::testing {
namespace {

using CloudFaults = CloudServerTest;

TEST_F(CloudFaults, AnsweredFaultHasNoEffectAndStrikesAsOftenAsAsked) {
  const std::string token = signUp();
  const std::string id = newItemId();
  // The two loop passes use this fault up, so the push after the loop is served. Cursor "0" in
  // between shows that neither refused push took a change number.
  server->addFault({.method = "POST",
                    .path = "/v1/push",
                    .action = FaultAction::Answer,
                    .status = 503,
                    .body = {{"error", "maintenance"}, {"message", "down"}},
                    .times = 2});
  for (int i = 0; i < 2; ++i) {
    const CloudAnswer refused = push(token, id, 0, "c1", "x");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body["error"], "maintenance");
  }
  EXPECT_EQ(pull(token).body["cursor"], "0");
  EXPECT_EQ(push(token, id, 0, "c1", "x").body["results"][0]["rev"], 1);
}

TEST_F(CloudFaults, TooManyRequestsWithoutACodeMatchesOnlyItsPathPrefix) {
  const std::string token = signUp();
  // A negative count is not decremented, so the second blob request is struck too, until
  // clearFaults(). With no body given, the answer is the default {}.
  server->addFault({.method = "", .path = "/v1/blobs/", .action = FaultAction::Answer, .status = 429, .times = -1});
  const CloudAnswer limited = send("GET", "/v1/blobs/" + std::string(64, 'a'), std::nullopt, "", token);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, nlohmann::json::object());
  EXPECT_EQ(pull(token).status, 200);
  EXPECT_EQ(send("GET", "/v1/blobs/" + std::string(64, 'a'), std::nullopt, "", token).status, 429);
  server->clearFaults();
  EXPECT_EQ(send("GET", "/v1/blobs/" + std::string(64, 'a'), std::nullopt, "", token).status, 404);
}

TEST_F(CloudFaults, LostAnswerStillCommitsAndTheRetryGetsTheSameRevision) {
  const std::string token = signUp();
  const std::string id = newItemId();
  server->addFault({.method = "", .path = "/v1/push", .action = FaultAction::LoseAnswer});
  EXPECT_EQ(push(token, id, 0, "c1", "x").status, 0);
  EXPECT_EQ(pull(token).body["items"][0]["rev"], 1);
  // The item is already at revision 1, so base 0 is stale; the repeated change id "c1" is what
  // gets this accepted instead of reported as a conflict.
  EXPECT_EQ(push(token, id, 0, "c1", "x").body["results"][0],
            (nlohmann::json{{"id", id}, {"status", "accepted"}, {"rev", 1}}));
}

TEST_F(CloudFaults, DelayedAnswerOutlastsAShortClientTimeoutButIsServed) {
  const std::string token = signUp();
  server->addFault({.method = "",
                    .path = "/v1/auth/prelogin",
                    .action = FaultAction::Delay,
                    .delay = std::chrono::milliseconds(600)});
  httplib::Client client("127.0.0.1", server->port());
  // The client gives up long before the 600 ms delay ends. The fault strikes once by default, so
  // the second prelogin is not delayed.
  client.set_read_timeout(0, 100000);  // 100 ms
  const auto late = client.Post("/v1/auth/prelogin", {{"X-Lanternwood-Protocol", "1"}},
                                R"({"email":"ann@example.com"})", "application/json");
  EXPECT_FALSE(late);
  EXPECT_EQ(post("/v1/auth/prelogin", {{"email", "ann@example.com"}}).status, 200);
}

TEST_F(CloudFaults, RequestLogListsEveryCallInOrder) {
  const std::string token = signUp();
  pull(token);
  // The truncated JSON is refused but still logged, because logging comes before the request is
  // checked.
  send("POST", "/v1/pull", "{", "application/json", token);
  EXPECT_EQ(server->requests(), (std::vector<std::string>{"POST /v1/auth/signup", "POST /v1/pull", "POST /v1/pull"}));
}

TEST_F(CloudFaults, StopIsCleanAndFinal) {
  const int port = server->port();
  server->stop();
  server->stop();
  httplib::Client client("127.0.0.1", port);
  EXPECT_FALSE(client.Get("/v1/keys"));
}

}  // namespace
}  // namespace kn::testing
