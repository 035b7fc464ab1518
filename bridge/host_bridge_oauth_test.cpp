/*
 * Runs the bridge's OAuth members against the real loopback receiver, with the test playing the
 * browser over a raw socket. A flow goes from begin, which opens the port, through a redirect or a
 * cancel, to wait, which answers the code or raises the typed error.
 */
#include <gtest/gtest.h>

#include <future>

#include "bridge/host_bridge.h"
#include "host/lib/command_surface.h"
#include "host/net/oauth_receiver.h"
#include "testing/app_error_matcher.h"
#include "testing/loopback_server.h"
#include "testing/raw_connection.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

using kn::testing::RawConnection;

// Must pass the host's state check, which refuses "too-short" below.
const std::string kState = "bridge-oauth-state-0123456789";

// The real receiver behind a command surface, on a port of the test's choosing.
struct OAuthHost {
  // The commands are registered after the bridge member is built; that works because the bridge
  // keeps only a reference to the surface and looks commands up when called.
  explicit OAuthHost(std::vector<std::uint16_t> ports) : receiver({.ports = std::move(ports)}) {
    host::registerOAuthCommands(surface, receiver);
  }
  host::OAuthReceiver receiver;
  host::CommandSurface surface;
  HostBridge bridge{surface};
};

std::uint16_t freePort() { return std::uint16_t(kn::testing::unusedLoopbackPort()); }

// Sends one redirect as a browser would, reads until the connection closes, and answers the status
// line without its line break.
std::string statusOfRedirect(int port, const std::string& query) {
  RawConnection c(port);
  c.send("GET /oauth/dropbox?" + query + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
  const std::string bytes = c.readToEnd().bytes;
  return bytes.substr(0, bytes.find("\r\n"));
}

TEST(HostBridgeOAuth, BeginAnswersThePortAndWaitTheRedirectsCode) {
  const std::uint16_t port = freePort();
  OAuthHost h({port});
  EXPECT_NO_THROW(h.bridge.oauth().cancel()) << "harmless with nothing pending";
  EXPECT_EQ(h.bridge.oauth().begin(kState), port);
  // wait blocks, so it runs on its own thread while this one delivers the redirect. begin has
  // already returned, so the port is open by then.
  auto code = std::async(std::launch::async, [&] { return h.bridge.oauth().wait(); });
  EXPECT_EQ(statusOfRedirect(port, "state=" + kState + "&code=bridged-code"), "HTTP/1.1 200 OK");
  EXPECT_EQ(code.get(), "bridged-code");
}

TEST(HostBridgeOAuth, FailuresCarryTheHostsText) {
  const std::uint16_t port = freePort();
  OAuthHost h({port});
  // A refused begin leaves nothing pending, so the next one succeeds instead of failing with
  // "busy".
  EXPECT_APP_ERROR(h.bridge.oauth().begin("too-short"), AppError, "bad state");

  h.bridge.oauth().begin(kState);
  EXPECT_APP_ERROR(h.bridge.oauth().begin(kState), AppError, "busy");
  h.bridge.oauth().cancel();
  // The outcome is kept for a wait that comes later; here the cancel, and below the redirect,
  // happen first.
  EXPECT_APP_ERROR(h.bridge.oauth().wait(), OAuthCancelledError, "cancelled");

  h.bridge.oauth().begin(kState);
  EXPECT_EQ(statusOfRedirect(port, "state=" + kState + "&error=access_denied"), "HTTP/1.1 200 OK");
  EXPECT_APP_ERROR(h.bridge.oauth().wait(), OAuthAccessDeniedError, "access_denied");

  // The only port offered is already held, so begin has none left to try.
  kn::testing::TakenPort taken;
  OAuthHost crowded({std::uint16_t(taken.port())});
  EXPECT_APP_ERROR(crowded.bridge.oauth().begin(kState), OAuthPortsBusyError, "ports busy");
}

}  // namespace
}  // namespace kn::bridge
