/*
 * Checks HostBridge::fetch end to end: each request passes from the bridge through a real host's
 * relay to an HTTP server on the loopback interface, and the answer comes back the same way. The
 * fixture brings up server, host and bridge in that order, because the host's config needs the
 * server's address and the bridge needs the host's commands. Tests then compare either the
 * RelayResponse or the text of the NetworkError.
 */
#include <gtest/gtest.h>

#include "bridge/host_bridge.h"
#include "testing/app_error_matcher.h"
#include "testing/loopback_server.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

// A real host whose API origin is a loopback server, and a bridge over it.
class HostBridgeFetch : public ::testing::Test {
 protected:
  // Routes are registered before the server starts, and its URL goes into the config before the
  // host is built, so the relay accepts requests to it. A destination outside that origin is
  // refused, as the relay failure test shows.
  void SetUp() override {
    httplib::Server& s = server_.server();
    s.Post("/v1/echo", [](const httplib::Request& req, httplib::Response& res) {
      // A success status other than 200 shows that the relay passes on the exact code.
      res.status = 201;
      res.set_header("ETag", "\"r7\"");
      res.set_content(Json{{"body", req.body}, {"auth", req.get_header_value("Authorization")}}.dump(),
                      "application/json");
    });
    s.Get("/v1/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.Get("/v1/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error":{"code":"not_found"}})", "application/json");
    });
    s.Get("/v1/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2048, 'x'), "application/octet-stream");
    });
    server_.start();
    host::HostConfig config = kn::testing::testHostConfig(dir_.path());
    config.apiUrl = server_.url();
    host_ = std::make_unique<host::Host>(config);
    bridge_ = std::make_unique<HostBridge>(host_->commands());
  }

  // Answers the error's text, or a marker that matches no expected text when fetch returned
  // normally. Another exception class is not caught and fails the test by itself.
  std::string networkErrorOf(const std::string& url, FetchInit init = {}) {
    try {
      bridge_->fetch(url, std::move(init));
    } catch (const NetworkError& e) {
      return e.what();
    }
    return "(no NetworkError)";
  }

  // Members are destroyed in reverse order, so the bridge goes before the host whose commands it
  // refers to, and the host before its directory and server.
  kn::testing::LoopbackServer server_;
  kn::testing::TempDir dir_;
  std::unique_ptr<host::Host> host_;
  std::unique_ptr<HostBridge> bridge_;
};

TEST_F(HostBridgeFetch, AnswersStatusHeadersAndBody) {
  FetchInit init;
  init.method = "POST";
  // The header names differ in case here and in the lookups below: the server sends "ETag" and the
  // test finds it as "etag", so lookup must ignore case.
  init.headers = {{"Authorization", "Bearer t0k"}, {"content-type", "application/json"}};
  const std::string sent = R"({"items":[]})";
  init.body.assign(sent.begin(), sent.end());
  const RelayResponse r = bridge_->fetch(server_.url("/v1/echo"), std::move(init));
  EXPECT_EQ(r.status, 201);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.get("etag"), "\"r7\"");
  EXPECT_EQ(r.json(), Json({{"body", sent}, {"auth", "Bearer t0k"}}));
}

TEST_F(HostBridgeFetch, ErrorStatusesAreAnswersNotFailures) {
  const RelayResponse r = bridge_->fetch(server_.url("/v1/missing"));
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json()["error"]["code"], "not_found");
}

TEST_F(HostBridgeFetch, EmptyAnswerHasNoBodyAndNoJson) {
  const RelayResponse r = bridge_->fetch(server_.url("/v1/empty"));
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.arrayBuffer().empty());
  // The empty body is readable as bytes, but parsing it raises an error instead of answering a
  // null value.
  EXPECT_APP_ERROR(r.json(), MalformedDataError, "response body is not json");
}

TEST_F(HostBridgeFetch, NonAsciiMetaReachesTheHost) {
  // Without the escapes the host refuses the meta header itself.
  FetchInit init;
  // Six letters of two UTF-8 bytes each, so the header value holds no ASCII at all.
  init.headers = {{"x-note", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}};
  EXPECT_EQ(bridge_->fetch(server_.url("/v1/empty"), std::move(init)).status, 204);
}

TEST_F(HostBridgeFetch, RelayFailuresBecomeNetworkErrorsWithTheHostsText) {
  EXPECT_EQ(networkErrorOf("https://elsewhere.example/v1/echo"), "request to a host outside the allowlist");
  FetchInit lower;
  // Methods are compared by exact case, so lower-case "get" is refused although the route exists.
  lower.method = "get";
  EXPECT_EQ(networkErrorOf(server_.url("/v1/empty"), std::move(lower)), "method not allowed");
  FetchInit capped;
  // The route sends 2048 bytes. A cap of 2047 fails and a cap of 2048 passes, so the limit is
  // inclusive.
  capped.maxBytes = 2047;
  EXPECT_EQ(networkErrorOf(server_.url("/v1/large"), std::move(capped)), "network: response too large");
  FetchInit exact;
  exact.maxBytes = 2048;
  EXPECT_EQ(bridge_->fetch(server_.url("/v1/large"), std::move(exact)).body.size(), 2048u);

  // A second host with a data directory of its own points at a port where nothing listens, which
  // forces a connection failure on an allowed origin.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kn::testing::unusedLoopbackPort());
  host::HostConfig config = kn::testing::testHostConfig(dir_.path() / "closed");
  config.apiUrl = closed;
  host::Host host(config);
  HostBridge bridge(host.commands());
  FetchInit secret;
  secret.method = "POST";
  secret.headers = {{"authorization", "Bearer sekrit"}};
  try {
    bridge.fetch(closed + "/v1/pull", std::move(secret));
    ADD_FAILURE() << "no NetworkError";
  } catch (const NetworkError& e) {
    // Only the prefix is compared, since the rest depends on how the connection failed. The
    // message must not leak the bearer token, and status stays empty because no HTTP answer
    // arrived.
    EXPECT_EQ(std::string(e.what()).rfind("network: ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find("sekrit"), std::string::npos) << e.what();
    EXPECT_FALSE(e.status);
  }
}

}  // namespace
}  // namespace kn::bridge
