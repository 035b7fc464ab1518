// The authorization over the real parts: the host's loopback receiver on a free port,
// the relay to the Dropbox stand-in, and a "browser" that visits the stand-in's consent
// page and follows its redirect back to the receiver.

#include "sync/dropbox/dropbox_authorizer.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/crypto/crypto_init.h"
#include "core/crypto/test_support.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/row_name.h"
#include "testing/test_browser.h"
#include "testing/test_host.h"

namespace kn::sync {
namespace {

constexpr std::int64_t kNow = 1767225600000;

TEST(DropboxAuthorizationUrlTest, ListsTheQueryInDropboxsOrder) {
  // The space becomes %20 and the redirect address's ':' and '/' become %3A and %2F, while '-' and
  // '_' stay as they are.
  EXPECT_EQ(dropboxAuthorizationUrl("https://www.dropbox.com/oauth2/authorize", "app key", "chal-lenge_",
                                    "http://localhost:47821/oauth/dropbox", "st_ate-1"),
            "https://www.dropbox.com/oauth2/authorize?client_id=app%20key&response_type=code&code_challenge="
            "chal-lenge_&code_challenge_method=S256&token_access_type=offline&redirect_uri=http%3A%2F%2Flocalhost%"
            "3A47821%2Foauth%2Fdropbox&state=st_ate-1");
}

TEST(DropboxAuthorizationUrlTest, TheChallengeIsTheUnpaddedBase64UrlSha256OfTheVerifier) {
  core::initCrypto();
  // The example pair of RFC 7636.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

class DropboxAuthorizerTest : public ::testing::Test {
 public:
  DropboxAuthorizerTest() { core::initCrypto(); }

  host::HostConfig relayConfig() {
    host::HostConfig config = testing::testHostConfig(relayDir.path());
    config.dropboxOrigins = testing::dropboxRelayOrigins(*server);
    return config;
  }

  // The browser opens the page unless told it cannot; every address it was sent is kept.
  DropboxAuthorizerOptions options() {
    DropboxPlatform platform = dropboxPlatformThrough(device.bridge);
    // Replaces only the fetch, so a fault set on relayFaults hits the token request and leaves the
    // receiver alone.
    platform.fetch = fetchThrough(relay);
    platform.openExternal = [this](const std::string& url) {
      opened.push_back(url);
      if (browserFails) throw AppError("no browser here");
      if (browserVisits) visit = testing::visitAuthorizationPage(url);
    };
    return {
        .appKey = server->appKey(),
        .platform = std::move(platform),
        .endpoints = {.api = server->apiUrl(), .content = server->contentUrl(), .authorize = server->authorizeUrl()},
        .now = [] { return kNow; }};
  }

  // Members are built in this order, and the order matters: relayConfig() needs relayDir and the
  // running server, and each link of the relay chain is built from the one before it.
  testing::TempDir serverDir;
  testing::TempDir relayDir;
  std::unique_ptr<testing::DropboxServer> server =
      std::make_unique<testing::DropboxServer>(testing::DropboxServerOptions{.dataDir = serverDir.path()});
  host::Host relayHost{relayConfig()};
  testing::ScriptedInvoker relayFaults{relayHost.commands()};
  bridge::HostBridge relay{relayFaults};
  testing::TestHost device;
  std::vector<std::string> opened;
  bool browserVisits = true;
  bool browserFails = false;
  testing::BrowserVisit visit;
};

TEST_F(DropboxAuthorizerTest, ConsentInTheBrowserGivesARefreshTokenThatTheStandInHonours) {
  DropboxAuthorizer authorizer(options());
  EXPECT_TRUE(authorizer.configured());
  const DropboxTokens tokens = authorizer.authorize();
  // 302 is the consent page sending the browser back, 200 the receiver's answer to that redirect.
  EXPECT_EQ(visit.pageStatus, 302);
  EXPECT_EQ(visit.receiverStatus, 200);
  EXPECT_FALSE(tokens.accessToken.empty());
  EXPECT_FALSE(tokens.refreshToken.empty());
  EXPECT_TRUE(tokens.accountId && !tokens.accountId->empty());
  // Four hours on the fixed clock: 14400 seconds become 14400000 ms, giving 1767240000000.
  EXPECT_EQ(tokens.expiresAt, kNow + 14400 * 1000);

  ASSERT_EQ(opened.size(), 1u);
  const std::string prefix =
      server->authorizeUrl() + "?client_id=" + server->appKey() + "&response_type=code&code_challenge=";
  EXPECT_EQ(opened[0].rfind(prefix, 0), 0u) << opened[0];
  const std::string port = std::to_string(device.host.config().oauthPorts.at(0));
  EXPECT_NE(
      opened[0].find("&code_challenge_method=S256&token_access_type=offline&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                     port + "%2Foauth%2Fdropbox&state="),
      std::string::npos)
      << opened[0];
  for (const std::string& secret : {tokens.accessToken, tokens.refreshToken})
    EXPECT_EQ(opened[0].find(secret), std::string::npos);

  // Two attempts never share a verifier or a state.
  const DropboxTokens again = authorizer.authorize();
  ASSERT_EQ(opened.size(), 2u);
  // The app key and the other fixed parameters repeat, so a difference must come from the
  // challenge, the state or the port.
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_NE(again.refreshToken, tokens.refreshToken);
}

// One way for authorize() to fail: arrange sets it up on the fixture, and the error must match
// errorClass by name and message word for word.
struct Outcome {
  const char* name;
  std::function<void(DropboxAuthorizerTest&)> arrange;
  const char* errorClass;
  const char* message;
};

class DropboxAuthorizerOutcomeTest : public DropboxAuthorizerTest, public ::testing::WithParamInterface<Outcome> {};

// The second half undoes every arrangement a row could have made, not just its own, and a full
// authorization must then succeed. A row that arranges something new needs its undoing added
// there.
TEST_P(DropboxAuthorizerOutcomeTest, FailsWithItsKind) {
  GetParam().arrange(*this);
  DropboxAuthorizer authorizer(options());
  try {
    authorizer.authorize();
    // FAIL returns from the test at once, so a missing error also skips the retry below.
    FAIL() << "no error";
  } catch (const AppError& e) {
    // The handler takes derived classes too, so the name is compared to tell a NetworkError from a
    // plain AppError.
    EXPECT_STREQ(e.name(), GetParam().errorClass) << e.what();
    EXPECT_STREQ(e.what(), GetParam().message);
  }
  // The receiver is free again for the next attempt.
  server->denyAuthorizations(false);
  server->clearFaults();
  relayFaults.heal("http_request");
  browserFails = false;
  browserVisits = true;
  EXPECT_FALSE(DropboxAuthorizer(options()).authorize().refreshToken.empty());
}

testing::DropboxFault tokenAnswer(int status, std::string body, std::string type = "application/json") {
  return {.endpoint = "oauth2/token", .status = status, .contentType = std::move(type), .body = std::move(body)};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DropboxAuthorizerOutcomeTest,
    ::testing::Values(
        Outcome{"UserRefuses", [](auto& rig) { rig.server->denyAuthorizations(true); }, "DropboxCancelledError",
                "dropbox authorization was cancelled"},
        Outcome{"NoBrowser", [](auto& rig) { rig.browserFails = true; }, "AppError",
                "could not open the browser: no browser here"},
        Outcome{"TokenEndpointOffline",
                [](auto& rig) { rig.relayFaults.failCommand("http_request", "network: connection refused"); },
                "NetworkError", "network error: dropbox oauth2/token"},
        Outcome{"TokenEndpointBusy", [](auto& rig) { rig.server->addFault(tokenAnswer(429, "busy", "text/plain")); },
                "NetworkError", "dropbox busy 429"},
        Outcome{"TokenEndpointFailing", [](auto& rig) { rig.server->addFault(tokenAnswer(500, "oops", "text/plain")); },
                "NetworkError", "dropbox server error 500"},
        Outcome{"CodeRefused",
                [](auto& rig) {
                  // The refusal's error_description, not its code invalid_grant, becomes the
                  // ApiError's message.
                  rig.server->addFault(tokenAnswer(
                      400, R"({"error":"invalid_grant","error_description":"code doesn'rig exist or has expired"})"));
                },
                "ApiError", "code doesn'rig exist or has expired"},
        Outcome{"NoAccessToken",
                [](auto& rig) { rig.server->addFault(tokenAnswer(200, R"({"token_type":"bearer"})")); }, "NetworkError",
                "bad oauth2/token response"},
        Outcome{"NoRefreshToken",
                [](auto& rig) { rig.server->addFault(tokenAnswer(200, R"({"access_token":"a","expires_in":14400})")); },
                "ApiError", "token_access_type=offline is required"}),
    kn::testing::RowName());

TEST_F(DropboxAuthorizerTest, ALifetimeOfZeroOrNoneCountsAsFourHours) {
  // The first body has a zero lifetime and the second none at all; the second also carries a
  // numeric account id.
  for (const char* body : {R"({"access_token":"a","refresh_token":"r","expires_in":0})",
                           R"({"access_token":"a","refresh_token":"r","account_id":7})"}) {
    server->addFault(tokenAnswer(200, body));
    const DropboxTokens tokens = DropboxAuthorizer(options()).authorize();
    EXPECT_EQ(tokens.expiresAt, kNow + 14400000) << body;
    EXPECT_FALSE(tokens.accountId) << "an account id that is not text is none";
  }
}

TEST_F(DropboxAuthorizerTest, CancelEndsAWaitingAuthorization) {
  browserVisits = false;  // the user never answers
  DropboxAuthorizer authorizer(options());
  // authorize() blocks this thread, so another one cancels. It waits for the page to have been
  // requested first, so that the attempt is past opening its receiver.
  std::thread canceller([&] {
    while (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    authorizer.cancel();
  });
  EXPECT_APP_ERROR(authorizer.authorize(), DropboxCancelledError, "dropbox authorization was cancelled");
  canceller.join();
  // The same authorizer is used again: the new attempt takes a new number, so the earlier cancel
  // does not count against it.
  browserVisits = true;
  EXPECT_FALSE(authorizer.authorize().refreshToken.empty()) << "a cancelled attempt does not stop the next";
}

TEST_F(DropboxAuthorizerTest, ANewerAttemptSupersedesOneThatWaits) {
  DropboxAuthorizerOptions patient = options();
  std::atomic<int> pages{0};
  // The user leaves the first page unanswered and answers the second.
  patient.platform.openExternal = [&pages](const std::string& url) {
    // The first call only raises the count to 1 and returns; the second gets 2 and follows the
    // redirect, which delivers the code to the newer attempt.
    if (++pages > 1) testing::visitAuthorizationPage(url);
  };
  DropboxAuthorizer authorizer(patient);
  std::thread older(
      [&] { EXPECT_APP_ERROR(authorizer.authorize(), DropboxCancelledError, "dropbox authorization was cancelled"); });
  while (pages == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Errors are caught here because leaving the scope with older still joinable would end the
  // process through std::terminate.
  try {
    EXPECT_FALSE(authorizer.authorize().refreshToken.empty());
  } catch (const AppError& e) {
    ADD_FAILURE() << e.name() << ": " << e.what();
    authorizer.cancel();  // or the older attempt waits out the receiver's lifetime
  }
  older.join();
  // Both attempts got as far as the browser, so the older one was cut off after its page was
  // opened rather than before.
  EXPECT_EQ(pages, 2);
}

TEST_F(DropboxAuthorizerTest, TakenPortsAndAMissingAppKeyRefuseAtOnce) {
  testing::TempDir busyDir;
  host::HostConfig config = testing::testHostConfig(busyDir.path());
  config.oauthPorts = {static_cast<std::uint16_t>(server->apiPort())};
  host::Host busyHost(config);
  bridge::HostBridge busyBridge(busyHost.commands());
  DropboxAuthorizerOptions busy = options();
  busy.platform = dropboxPlatformThrough(busyBridge);
  EXPECT_APP_ERROR(DropboxAuthorizer(busy).authorize(), DropboxPortsBusyError, "dropbox redirect ports are busy");

  // The key is checked before anything else, so neither receiver nor browser is touched.
  DropboxAuthorizerOptions keyless = options();
  keyless.appKey.clear();
  DropboxAuthorizer authorizer(keyless);
  EXPECT_FALSE(authorizer.configured());
  EXPECT_APP_ERROR(authorizer.authorize(), AppError, "dropbox app key is not configured");
  // Speaks for the keyless attempt only; the busy one uses its own platform and never records
  // here.
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace kn::sync
