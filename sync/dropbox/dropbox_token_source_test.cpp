// The token source against the loopback Dropbox stand-in's token endpoint, through a
// real host's relay.

#include "sync/dropbox/dropbox_token_source.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/app_error.h"
#include "sync/dropbox/dropbox_test_support.h"
#include "sync/dropbox/dropbox_token_endpoint.h"
#include "testing/app_error_matcher.h"

namespace kn::sync {
namespace {

using test::DropboxFolder;
using test::DropboxRelayHost;

// Key under which requestsTo counts token refreshes; the tests read a rising count as a refresh
// and a steady one as an answer from the cache. Faults name the same endpoint as plain
// oauth2/token.
constexpr const char* kTokenRoute = "api /oauth2/token";

class DropboxTokenSourceTest : public ::testing::Test {
 protected:
  explicit DropboxTokenSourceTest(std::chrono::seconds lifetime = std::chrono::seconds(14400))
      : folder(lifetime), relay(folder), refreshToken(folder.server.issueTokens().refreshToken) {}

  // Without a seed the cache starts empty, so the first getAccessToken has to send a request. The
  // clock lambda captures this, so the source must not outlive the fixture.
  DropboxTokenSourceOptions options(std::optional<DropboxAccessToken> seed = std::nullopt) {
    return {.appKey = folder.server.appKey(),
            .refreshToken = refreshToken,
            .accessToken = std::move(seed),
            .fetch = relay.fetch(),
            .now = [this] { return folder.now.load(); },
            .endpoints = folder.endpoints()};
  }

  // Whether the API accepts `token` for a call, as Dropbox's files endpoints would.
  int statusWith(const std::string& token) {
    bridge::FetchInit init;
    init.method = "POST";
    init.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    const std::string body = R"({"path":"/items","limit":1})";
    init.body.assign(body.begin(), body.end());
    return relay.fetch()(folder.server.apiUrl() + "/2/files/list_folder", std::move(init)).status;
  }

  // Declaration order matters: relay is built from folder, and refreshToken comes from folder's
  // server, so folder has to be initialised first.
  DropboxFolder folder;
  DropboxRelayHost relay;
  std::string refreshToken;
};

TEST_F(DropboxTokenSourceTest, RefreshesOnceAndKeepsTheTokenUntilTheLastMinute) {
  DropboxTokenSource source(options());
  const std::string first = source.getAccessToken();
  EXPECT_NE(statusWith(first), 401);
  EXPECT_EQ(folder.requestsTo(kTokenRoute), 1);

  // Issued at the start with 14400 s to live: valid until 60 s before that.
  struct Step {
    std::int64_t at;  // ms after the start
    bool force;
    long refreshes;  // token requests so far
  };
  // The margin is 60000 ms, so the first token is served at 14339999, with 60001 ms left, and
  // replaced at 14340000, with exactly 60000 left. The replacement runs for another 14400 s, so
  // one millisecond later it comes from the cache, and only force brings the third request.
  const Step steps[] = {
      {0, false, 1},
      {14400000 - 60001, false, 1},
      {14400000 - 60000, false, 2},
      {14400000 - 59999, false, 2},
      {14400000 - 59999, true, 3},
  };
  std::string last = first;
  for (const Step& step : steps) {
    folder.now = test::kDropboxStartMs + step.at;
    const std::string token = source.getAccessToken(step.force);
    EXPECT_EQ(folder.requestsTo(kTokenRoute), step.refreshes) << "at " << step.at << (step.force ? " forced" : "");
    if (folder.requestsTo(kTokenRoute) > 1) {
      EXPECT_NE(token, first) << "a refresh yields a new token";
    }
    last = token;
  }
  EXPECT_NE(statusWith(last), 401);
}

TEST_F(DropboxTokenSourceTest, SeededTokenServesWithoutARequest) {
  // The seed has 120000 ms left at the start, twice the margin. Moving the clock on by 60000
  // leaves exactly 60000, which already counts as expiring.
  DropboxTokenSource source(options(DropboxAccessToken{"seeded", test::kDropboxStartMs + 120000}));
  EXPECT_EQ(source.getAccessToken(), "seeded");
  EXPECT_EQ(folder.requestsTo(kTokenRoute), 0);
  folder.now = test::kDropboxStartMs + 60000;
  EXPECT_NE(source.getAccessToken(), "seeded");
  EXPECT_EQ(folder.requestsTo(kTokenRoute), 1);
}

TEST_F(DropboxTokenSourceTest, ConcurrentCallersShareOneRefresh) {
  // With 30000 ms left the old token is inside the margin, so unforced callers need a refresh as
  // well as forced ones.
  DropboxTokenSource source(options(DropboxAccessToken{"old", test::kDropboxStartMs + 30000}));
  // The answer waits, so that every caller arrives while the one request is under way.
  folder.server.addFault({.endpoint = "oauth2/token",
                          .action = testing::DropboxFaultAction::Delay,
                          .delay = std::chrono::milliseconds(300)});
  std::vector<std::string> tokens(4);
  std::vector<std::thread> callers;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    // Callers 1 and 3 force, 0 and 2 do not, so both kinds must join the same request. Each thread
    // writes only its own element of a vector sized beforehand, and the joins come before the
    // reads, so no lock is needed.
    callers.emplace_back([&, k] { tokens[k] = source.getAccessToken(k % 2 == 1); });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(folder.requestsTo(kTokenRoute), 1);
  for (const std::string& token : tokens) {
    EXPECT_EQ(token, tokens[0]);
    EXPECT_NE(token, "old");
  }
}

TEST_F(DropboxTokenSourceTest, RefusalsAndFailuresAreTheirKindsAndNeverQuoteTheRefreshToken) {
  struct Case {
    const char* what;
    std::function<void(DropboxFolder&)> arrange;
    const char* kind;
    std::string message;
    // Empty where the error carries no HTTP status: a 200 answer lacking a token, and an
    // unreachable server.
    std::optional<int> status;  // NetworkError's or ApiError's
    std::string code;           // ApiError's
  };
  const auto fault = [](int status, std::string body, std::string type = "text/plain; charset=utf-8") {
    // Captures by value because the lambda runs later, in the loop, when fault's parameters are
    // gone.
    return [=](DropboxFolder& f) {
      f.server.addFault({.endpoint = "oauth2/token", .status = status, .contentType = type, .body = body});
    };
  };
  // 408, 429 and 503 are reported as busy and 500 as a server error, all as NetworkError, while
  // the 400 and 401 refusals become ApiError. An empty refusal body leaves "error" as the code.
  const Case cases[] = {
      {"revoked", [](DropboxFolder& f) { f.server.revokeRefreshTokens(); }, "ApiError",
       "refresh token is invalid or revoked", 400, "invalid_grant"},
      {"rate limited", fault(429, "too many"), "NetworkError", "dropbox busy 429", 429, ""},
      {"unavailable", fault(503, "down"), "NetworkError", "dropbox busy 503", 503, ""},
      {"request time-out", fault(408, "slow"), "NetworkError", "dropbox busy 408", 408, ""},
      {"server failure", fault(500, "oops"), "NetworkError", "dropbox server error 500", 500, ""},
      {"refusal without a body", fault(401, ""), "ApiError", "dropbox oauth2/token refused: error", 401, "error"},
      {"success without a token", fault(200, R"({"token_type":"bearer"})", "application/json"), "NetworkError",
       "bad oauth2/token response", std::nullopt, ""},
      {"unreachable", [](DropboxFolder& f) { f.server.stop(); }, "NetworkError", "network error: dropbox oauth2/token",
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own server, since a revocation or a stopped server would otherwise carry
    // over into the next one.
    DropboxFolder fresh;
    DropboxRelayHost host(fresh);
    const std::string refresh = fresh.server.issueTokens().refreshToken;
    DropboxTokenSource source({.appKey = fresh.server.appKey(),
                               .refreshToken = refresh,
                               .fetch = host.fetch(),
                               .now = [&fresh] { return fresh.now.load(); },
                               .endpoints = fresh.endpoints()});
    // Runs after the refresh token is issued and the source is built, so that revocation hits an
    // existing token and stopping the server comes after its endpoints were read.
    c.arrange(fresh);
    try {
      source.getAccessToken();
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_STREQ(e.name(), c.kind) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(std::string(e.what()).find(refresh), std::string::npos);
      if (const auto* api = dynamic_cast<const ApiError*>(&e)) {
        EXPECT_EQ(api->status, c.status);
        EXPECT_EQ(api->code, c.code);
      } else if (const auto* network = dynamic_cast<const NetworkError*>(&e)) {
        EXPECT_EQ(network->status, c.status);
      }
    }
  }
}

TEST_F(DropboxTokenSourceTest, FailedRefreshKeepsTheCachedTokenForUnforcedCalls) {
  // An hour of life left keeps the seed outside the margin, so only the forced calls go to the
  // server. The fault is used up by the first of them, which lets the last call succeed.
  DropboxTokenSource source(options(DropboxAccessToken{"kept", test::kDropboxStartMs + 3600000}));
  folder.server.addFault(testing::DropboxFault::unavailable("oauth2/token"));
  EXPECT_APP_ERROR(source.getAccessToken(true), NetworkError, "dropbox busy 503");
  EXPECT_EQ(source.getAccessToken(), "kept");
  // A failed refresh is not remembered as one under way.
  EXPECT_NE(source.getAccessToken(true), "kept");
}

class DropboxTokenLifetimeTest : public DropboxTokenSourceTest {
 protected:
  DropboxTokenLifetimeTest() : DropboxTokenSourceTest(std::chrono::seconds(0)) {}
};

TEST_F(DropboxTokenLifetimeTest, NoLifetimeMeansFourHours) {
  // Calls requestToken directly because getAccessToken returns just the token text, not its
  // expiry. With the server's lifetime set to 0, the expiry must still be 14400 s after the time
  // passed in.
  const TokenAnswer answer = requestToken(
      relay.fetch(), folder.server.tokenUrl(),
      {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", folder.server.appKey()}},
      test::kDropboxStartMs);
  EXPECT_EQ(answer.expiresAt, test::kDropboxStartMs + 14400000);
  EXPECT_FALSE(answer.accessToken.empty());
}

TEST(DropboxTokenEndpoint, FormFieldsArePercentEncoded) {
  // A space becomes %20 rather than a plus sign, and a literal plus becomes %2B, since form
  // decoders read a bare plus as a space. The é is encoded as its two UTF-8 bytes, while ~ and _
  // stay as they are.
  EXPECT_EQ(formEncode({{"grant_type", "refresh_token"},
                        {"redirect_uri", "http://localhost:47821/oauth/dropbox"},
                        {"x y", "a+b=c&d~é"}}),
            "grant_type=refresh_token&redirect_uri=http%3A%2F%2Flocalhost%3A47821%2Foauth%2Fdropbox&"
            "x%20y=a%2Bb%3Dc%26d~%C3%A9");
  EXPECT_EQ(formEncode({}), "");
}

}  // namespace
}  // namespace kn::sync
