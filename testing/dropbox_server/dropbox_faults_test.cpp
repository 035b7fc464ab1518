#include <chrono>
#include <string>
#include <vector>

#include "testing/dropbox_server/dropbox_test_client.h"

namespace kn::testing {
namespace {

class DropboxFaultsTest : public DropboxServerTest {
 protected:
  // The base fixture is set up first, because the tokens are issued by its server.
  void SetUp() override {
    DropboxServerTest::SetUp();
    tokens = server->issueTokens();
  }
  DropboxAnswer add(const std::string& path, const std::string& bytes) {
    return upload(nlohmann::json{{"path", path}, {"mode", "add"}}.dump(), bytes, tokens.accessToken);
  }
  DropboxAnswer refresh() {
    return tokenRequest(
        {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", server->appKey()}});
  }

  DropboxTokens tokens;
};

TEST_F(DropboxFaultsTest, TooManyRequestsCarriesRetryAfterAndHasNoEffect) {
  // The arguments are the endpoint, the seconds to wait and the number of strikes: two uploads are
  // limited with a wait of 3, and the third goes through.
  server->addFault(DropboxFault::tooManyRequests("files/upload", 3, 2));
  for (int i = 0; i < 2; ++i) {
    const DropboxAnswer limited = add("/items/a", "a");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), "3");
    EXPECT_EQ(limited.header("Content-Type"), "application/json");
    EXPECT_EQ(limited.body.value("error_summary", "").rfind("too_many_requests/", 0), 0u) << limited.raw;
    EXPECT_EQ(limited.body["error"]["retry_after"], 3);
    EXPECT_EQ(limited.body["error"]["reason"][".tag"], "too_many_requests");
  }
  EXPECT_EQ(server->fileContent("/items/a"), std::nullopt);
  EXPECT_EQ(add("/items/a", "a").status, 200);
}

TEST_F(DropboxFaultsTest, FaultStrikesOnlyItsEndpointUntilCleared) {
  struct Case {
    DropboxFault fault;
    int status;
  };
  // A count of -1 keeps the fault active until it is cleared, which is why the refresh is tried
  // twice below.
  const std::vector<Case> cases = {
      {DropboxFault::unavailable("oauth2/token", -1), 503},
      {DropboxFault::tooManyRequests("oauth2/token", 1, -1), 429},
      {{.endpoint = "oauth2/token", .status = 500, .body = "oops", .times = -1}, 500},
  };
  for (const Case& c : cases) {
    server->addFault(c.fault);
    EXPECT_EQ(refresh().status, c.status);
    EXPECT_EQ(refresh().status, c.status);
    // An upload goes to another endpoint and must pass. The status in the path gives each case its
    // own file.
    EXPECT_EQ(add("/items/" + std::to_string(c.status), "x").status, 200);
    server->clearFaults();
    EXPECT_EQ(refresh().status, 200);
  }
}

TEST_F(DropboxFaultsTest, LostAnswerStillStoresTheUpload) {
  server->addFault({.endpoint = "files/upload", .action = DropboxFaultAction::LoseAnswer});
  // Status 0 means that no answer reached the client.
  EXPECT_EQ(add("/items/a", "a").status, 0);
  EXPECT_EQ(server->fileContent("/items/a"), "a");
  const DropboxAnswer again = add("/items/a", "a");
  EXPECT_EQ(again.status, 200) << "the same content again is no conflict";
}

TEST_F(DropboxFaultsTest, DelayedAnswerOutlastsAShortClientTimeoutButIsServed) {
  server->addFault(
      {.endpoint = "files/upload", .action = DropboxFaultAction::Delay, .delay = std::chrono::milliseconds(600)});
  httplib::Client client("127.0.0.1", server->contentPort());
  // The client gives up long before the 600 ms delay ends.
  client.set_read_timeout(0, 100000);  // 100 ms
  const auto late = client.Post(
      "/2/files/upload",
      {{"Authorization", "Bearer " + tokens.accessToken}, {"Dropbox-API-Arg", R"({"path":"/items/a","mode":"add"})"}},
      "a", "application/octet-stream");
  EXPECT_FALSE(late);
  server->stop();  // waits for the request still being served
  EXPECT_EQ(server->fileContent("/items/a"), "a");
}

TEST_F(DropboxFaultsTest, RequestLogNamesHostAndPathInOrder) {
  add("/items/a", "a");
  rpc("files/list_folder", {{"path", "/items"}}, tokens.accessToken);
  refresh();
  // Uploads go to the content host, the other calls to the API host. Issuing tokens in SetUp is a
  // direct call and leaves no entry.
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{"content /2/files/upload", "api /2/files/list_folder", "api /oauth2/token"}));
}

TEST_F(DropboxFaultsTest, StopIsCleanAndFinal) {
  // The ports are noted before the server stops, so that both can be tried afterwards.
  const int api = server->apiPort();
  const int content = server->contentPort();
  server->stop();
  // A second stop must be harmless.
  server->stop();
  for (int port : {api, content}) {
    httplib::Client client("127.0.0.1", port);
    EXPECT_FALSE(client.Post("/2/files/list_folder")) << port;
  }
}

}  // namespace
}  // namespace kn::testing
