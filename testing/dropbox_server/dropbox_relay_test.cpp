// The stand-in reached the way the app reaches Dropbox: through the host's HTTP relay,
// which must deliver each call style in a form the stand-in, like Dropbox, accepts.

#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "host/lib/host.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_test_client.h"
#include "testing/test_host.h"

namespace kn::testing {
namespace {

// Puts a host and its bridge between the test and the server. The members are destroyed in reverse
// order, so the bridge goes before the host whose commands it was given, and the host before its
// directory.
class DropboxRelayTest : public DropboxServerTest {
 protected:
  void SetUp() override {
    DropboxServerTest::SetUp();
    tokens = server->issueTokens();
    host::HostConfig config = testHostConfig(hostDir.path());
    // The origins come from the running server, so this follows the base SetUp, and it precedes
    // the host, which takes the config when it is built.
    config.dropboxOrigins = testing::dropboxRelayOrigins(*server);
    host = std::make_unique<host::Host>(config);
    bridge = std::make_unique<bridge::HostBridge>(host->commands());
  }

  static bridge::FetchInit post(host::Headers headers, const std::string& body) {
    bridge::FetchInit init;
    init.method = "POST";
    init.headers = std::move(headers);
    init.body = host::Bytes(body.begin(), body.end());
    return init;
  }
  // Adds the bearer header that the API calls need; the caller supplies only what differs between
  // call styles.
  bridge::RelayResponse call(const std::string& url, host::Headers headers, const std::string& body) {
    headers.emplace("authorization", "Bearer " + tokens.accessToken);
    return bridge->fetch(url, post(std::move(headers), body));
  }
  static std::string text(const bridge::RelayResponse& response) {
    return std::string(response.body.begin(), response.body.end());
  }

  TempDir hostDir;
  DropboxTokens tokens;
  std::unique_ptr<host::Host> host;
  std::unique_ptr<bridge::HostBridge> bridge;
};

TEST_F(DropboxRelayTest, EachCallStyleArrivesAsDropboxExpectsIt) {
  const std::string arg = R"({"path":"/items/\u043f","mode":{".tag":"add"},"autorename":false,"mute":true})";
  const auto stored = call(server->contentUrl() + "/2/files/upload",
                           {{"dropbox-api-arg", arg}, {"content-type", "application/octet-stream"}}, "bytes");
  ASSERT_EQ(stored.status, 200) << text(stored);

  const auto fetched =
      call(server->contentUrl() + "/2/files/download", {{"dropbox-api-arg", R"({"path":"/items/\u043f"})"}}, "");
  ASSERT_EQ(fetched.status, 200) << text(fetched);
  EXPECT_EQ(text(fetched), "bytes");
  // A download's body is the file itself, so its metadata travels in a header. The same rev as the
  // upload's shows that the relay passes that header back.
  const auto result = nlohmann::json::parse(fetched.headers.get("dropbox-api-result").value_or("null"));
  EXPECT_EQ(result["rev"], stored.json()["rev"]);

  const auto listed = call(server->apiUrl() + "/2/files/list_folder", {{"content-type", "application/json"}},
                           R"({"path":"/items","recursive":false,"include_deleted":false,"limit":200})");
  ASSERT_EQ(listed.status, 200) << text(listed);
  // The host directory and server start out fresh, so the upload above is the only entry.
  EXPECT_EQ(listed.json()["entries"].size(), 1u);

  const std::string form =
      "grant_type=refresh_token&refresh_token=" + tokens.refreshToken + "&client_id=" + server->appKey();
  // Goes to fetch directly, since `call` would add a bearer header and a token request identifies
  // itself through its form.
  const auto refreshed =
      bridge->fetch(server->tokenUrl(), post({{"content-type", "application/x-www-form-urlencoded"}}, form));
  EXPECT_EQ(refreshed.status, 200);
  EXPECT_TRUE(refreshed.json()["access_token"].is_string());
}

TEST_F(DropboxRelayTest, DownloadWithAContentTypeIsRefusedAfterTheRelay) {
  // Written straight to the server so that the file exists and cannot be the reason for the
  // refusal.
  server->writeFile("/items/a", "a");
  const auto refused = call(server->contentUrl() + "/2/files/download",
                            {{"dropbox-api-arg", R"({"path":"/items/a"})"}, {"content-type", "text/plain"}}, "");
  EXPECT_EQ(refused.status, 400);
  // The text must name the header, which tells this 400 apart from one with another cause.
  EXPECT_NE(text(refused).find("Content-Type"), std::string::npos) << text(refused);
}

}  // namespace
}  // namespace kn::testing
