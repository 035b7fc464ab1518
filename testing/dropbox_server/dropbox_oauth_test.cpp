/*
 * Drives the authorization page, the token endpoint and a bearer-protected call over HTTP against
 * a running server. The fixture supplies a consent query and an exchange form that succeed, and
 * the table tests alter one field at a time, so a refusal can be pinned on that field. `now` is
 * the server's clock in milliseconds; moving it forward expires codes and tokens without waiting.
 */
#include <sodium.h>

#include <set>
#include <string>
#include <vector>

#include "testing/dropbox_server/dropbox_test_client.h"

namespace kn::testing {
namespace {

// These two must stay a matching pair, as every successful exchange below depends on it; the first
// test checks that they are.
const std::string& verifier = rfcVerifier;
const std::string& challenge = rfcChallenge;
// Nothing has to listen on this port: the tests read the redirect's location and do not follow it.
const std::string redirect = "http://localhost:47821/oauth/dropbox";

// The helpers chain: consentQuery feeds consent, whose code goes into exchangeForm, whose form
// goes to the token endpoint.
class DropboxOAuthTest : public DropboxServerTest {
 protected:
  httplib::Params consentQuery() const {
    // The state holds '/' and '+' so that a missing percent-encoding would show, and offline
    // access makes the exchange return a refresh token too.
    return {{"client_id", server->appKey()},
            {"response_type", "code"},
            {"code_challenge", challenge},
            {"code_challenge_method", "S256"},
            {"token_access_type", "offline"},
            {"redirect_uri", redirect},
            {"state", "st/ate+1"}};
  }

  // The code the page hands to the redirect, after checking where it sends the browser.
  std::string consent(httplib::Params query) {
    const Visit page = visitAuthorization(query);
    EXPECT_EQ(page.status, 302) << page.raw;
    const std::string location = page.location;
    const std::string prefix = redirect + "?code=";
    EXPECT_EQ(location.rfind(prefix, 0), 0u) << location;
    // The code ends at the '&' before the state. A query without a state would leave `end` at npos
    // and make substr throw, so callers keep the state from consentQuery.
    const auto end = location.find('&', prefix.size());
    EXPECT_EQ(location.substr(end), "&state=st%2Fate%2B1");
    return location.substr(prefix.size(), end - prefix.size());
  }

  // The redirect URI and verifier must belong to the consent that produced `code`, since the
  // server compares both with what it stored then.
  httplib::Params exchangeForm(const std::string& code) const {
    return {{"code", code},
            {"grant_type", "authorization_code"},
            {"code_verifier", verifier},
            {"client_id", server->appKey()},
            {"redirect_uri", redirect}};
  }

  // Used as a probe: the status tells whether the server accepts the token.
  DropboxAnswer whoAmI(const std::string& token) { return rpc("users/get_current_account", nullptr, token); }
};

TEST_F(DropboxOAuthTest, ChallengeFromTheRfcExampleMatchesItsVerifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Hashes with libsodium directly, not through the server, so a mistake in the server's own S256
  // could not hide a mismatched pair.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The 32-byte digest encodes to 43 characters plus a NUL, which fits.
  char text[64];
  sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  EXPECT_EQ(text, challenge);
}

TEST_F(DropboxOAuthTest, CodeWithItsVerifierGivesTokensThatCallTheApiAndRefresh) {
  const DropboxAnswer granted = tokenRequest(exchangeForm(consent(consentQuery())));
  ASSERT_EQ(granted.status, 200) << granted.raw;
  EXPECT_EQ(granted.body["token_type"], "bearer");
  // In seconds: four hours, the lifetime when the test sets none.
  EXPECT_EQ(granted.body["expires_in"], 14400);
  EXPECT_TRUE(granted.body["account_id"].is_string());
  const std::string access = granted.body.value("access_token", "");
  const std::string refreshToken = granted.body.value("refresh_token", "");
  ASSERT_FALSE(refreshToken.empty());
  EXPECT_EQ(whoAmI(access).status, 200);

  const DropboxAnswer refreshed =
      tokenRequest({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", server->appKey()}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
  // Refreshing does not hand out a new refresh token, so a client must keep the first one.
  EXPECT_FALSE(refreshed.body.contains("refresh_token"));
  const std::string second = refreshed.body.value("access_token", "");
  EXPECT_NE(second, access);
  EXPECT_EQ(whoAmI(second).status, 200);
}

TEST_F(DropboxOAuthTest, OnlineAccessGrantsNoRefreshToken) {
  httplib::Params query = consentQuery();
  // Params is a multimap: without the erase, emplace would add a second value and the page would
  // refuse the repeated field.
  query.erase("token_access_type");
  query.emplace("token_access_type", "online");
  const DropboxAnswer granted = tokenRequest(exchangeForm(consent(query)));
  ASSERT_EQ(granted.status, 200) << granted.raw;
  EXPECT_TRUE(granted.body.contains("access_token"));
  EXPECT_FALSE(granted.body.contains("refresh_token"));
}

TEST_F(DropboxOAuthTest, PageRefusesWithoutRedirectingWhatDropboxWouldNotRedirect) {
  struct Case {
    const char* name;
    const char* field;
    const char* value;  // nullptr: the field is left out
  };
  // Each row spoils one field of a good query. The port 70000 has five digits, so it gets past the
  // pattern and is caught by the range check.
  const std::vector<Case> cases = {
      {"another app", "client_id", "someone-else"},
      {"no app", "client_id", nullptr},
      {"numeric loopback host", "redirect_uri", "http://127.0.0.1:47821/oauth/dropbox"},
      {"other path", "redirect_uri", "http://localhost:47821/oauth/other"},
      {"https redirect", "redirect_uri", "https://localhost:47821/oauth/dropbox"},
      {"no port", "redirect_uri", "http://localhost/oauth/dropbox"},
      {"port out of range", "redirect_uri", "http://localhost:70000/oauth/dropbox"},
      {"implicit grant", "response_type", "token"},
      {"no challenge", "code_challenge", nullptr},
      {"short challenge", "code_challenge", "abc"},
      {"plain method", "code_challenge_method", "plain"},
      {"unknown access type", "token_access_type", "forever"},
  };
  for (const Case& c : cases) {
    httplib::Params query = consentQuery();
    query.erase(c.field);
    if (c.value) query.emplace(c.field, c.value);
    const Visit page = visitAuthorization(query);
    EXPECT_EQ(page.status, 400) << c.name;
    // An empty location matters as much as the status: the browser must not be sent to an address
    // from a refused request.
    EXPECT_TRUE(page.location.empty()) << c.name;
  }
  // The state is otherwise free text, so only the repetition can cause this refusal.
  httplib::Params doubled = consentQuery();
  doubled.emplace("state", "second");
  EXPECT_EQ(visitAuthorization(doubled).status, 400);
}

TEST_F(DropboxOAuthTest, DeniedConsentRedirectsWithAccessDeniedAndTheState) {
  server->denyAuthorizations(true);
  const Visit page = visitAuthorization(consentQuery());
  EXPECT_EQ(page.status, 302);
  const std::string location = page.location;
  EXPECT_EQ(location.rfind(redirect + "?error=access_denied&error_description=", 0), 0u) << location;
  EXPECT_NE(location.find("&state=st%2Fate%2B1"), std::string::npos) << location;
  // A denied redirect must not carry a code next to the error.
  EXPECT_EQ(location.find("code="), std::string::npos);

  // Denial is a switch on the server, not a property of the app, so consent works again once it is
  // off.
  server->denyAuthorizations(false);
  EXPECT_FALSE(consent(consentQuery()).empty());
}

TEST_F(DropboxOAuthTest, TokenEndpointRefusalsTable) {
  struct Case {
    const char* name;
    const char* field;
    const char* value;  // nullptr: the field is left out
    const char* error;
  };
  // The wrong verifier has 43 permitted characters, so it passes the format check and fails on its
  // hash. The other redirect is itself a valid loopback address and differs only in its port,
  // which shows that the comparison with the stored one is exact.
  const std::vector<Case> cases = {
      {"wrong verifier", "code_verifier", "Xbjftjez4cvp-mb92k27uhbuju1p1r_ww1gfwfoejxk", "invalid_grant"},
      {"no verifier", "code_verifier", nullptr, "invalid_request"},
      {"other redirect", "redirect_uri", "http://localhost:47822/oauth/dropbox", "invalid_grant"},
      {"other app", "client_id", "someone-else", "invalid_client"},
      {"no app", "client_id", nullptr, "invalid_client"},
      {"unknown code", "code", "0123456789abcdef", "invalid_grant"},
      {"unknown grant", "grant_type", "password", "unsupported_grant_type"},
      {"no grant", "grant_type", nullptr, "invalid_request"},
  };
  for (const Case& c : cases) {
    // A new code for each row keeps the cases independent of each other.
    httplib::Params form = exchangeForm(consent(consentQuery()));
    form.erase(c.field);
    if (c.value) form.emplace(c.field, c.value);
    const DropboxAnswer refused = tokenRequest(form);
    EXPECT_EQ(refused.status, 400) << c.name;
    EXPECT_EQ(refused.body.value("error", ""), c.error) << c.name << ": " << refused.raw;
    EXPECT_TRUE(refused.body["error_description"].is_string()) << c.name;
    // Refusals may end up in logs, so the verifier must not be echoed in them.
    EXPECT_EQ(refused.raw.find(verifier), std::string::npos) << c.name;
  }
}

TEST_F(DropboxOAuthTest, CodeIsSingleUseAndExpires) {
  const httplib::Params form = exchangeForm(consent(consentQuery()));
  EXPECT_EQ(tokenRequest(form).status, 200);
  // The very same form succeeded just before, so the used mark alone causes this refusal.
  EXPECT_EQ(tokenRequest(form).body.value("error", ""), "invalid_grant");

  const httplib::Params late = exchangeForm(consent(consentQuery()));
  // Ten minutes on the server's clock; expiry includes the exact moment, so a lifetime of 600
  // seconds is already over here.
  now += 600 * 1000;
  EXPECT_EQ(tokenRequest(late).body.value("error", ""), "invalid_grant");
}

TEST_F(DropboxOAuthTest, TokenEndpointTakesOnlyAForm) {
  // Posted with a bare client because tokenRequest takes form parameters and this body has to be
  // JSON.
  httplib::Client client("127.0.0.1", server->apiPort());
  const nlohmann::json asJson = {{"grant_type", "refresh_token"}, {"client_id", server->appKey()}};
  const DropboxAnswer refused = answerOf(client.Post("/oauth2/token", asJson.dump(), "application/json"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.value("error", ""), "invalid_request");
}

TEST_F(DropboxOAuthTest, BearerChecksTable) {
  const DropboxTokens tokens = server->issueTokens();
  struct Case {
    const char* name;
    // nullopt sends no header at all, which is a different case from a header with an empty bearer
    // value.
    std::optional<std::string> authorization;
    int status;
    const char* summaryPrefix;  // for 401 answers; 400 ones are plain text
  };
  // The refresh token row is a genuine, live token of the wrong kind; it must look just as unknown
  // as an invented one.
  const std::vector<Case> cases = {
      {"valid", "Bearer " + tokens.accessToken, 200, ""},
      {"missing", std::nullopt, 400, ""},
      {"not bearer", "Basic " + tokens.accessToken, 400, ""},
      {"empty bearer", "Bearer ", 400, ""},
      {"unknown", "Bearer sl.unknown", 401, "invalid_access_token/"},
      {"refresh token used as access", "Bearer " + tokens.refreshToken, 401, "invalid_access_token/"},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.authorization) headers.emplace("Authorization", *c.authorization);
    const DropboxAnswer answer = post(server->apiPort(), "/2/users/get_current_account", headers, "");
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.raw;
    if (c.status == 401) {
      EXPECT_EQ(answer.body.value("error_summary", "").rfind(c.summaryPrefix, 0), 0u) << c.name;
    }
    if (c.status == 400) {
      // A null body here means that the answer held no JSON.
      EXPECT_TRUE(answer.body.is_null()) << c.name << " must be plain text";
      EXPECT_EQ(answer.raw.find(tokens.accessToken), std::string::npos) << c.name;
    }
  }
}

TEST_F(DropboxOAuthTest, AccessTokensExpireAfterTheirLifetimeOrWhenTold) {
  // Replaces the default server with one whose access tokens last 60 seconds.
  startServer(std::chrono::seconds(60));
  const DropboxTokens tokens = server->issueTokens();
  now += 59 * 1000;
  EXPECT_EQ(whoAmI(tokens.accessToken).status, 200);
  // Now exactly 60 seconds after issue. The 59-second call passed, so this pins the boundary: a
  // token is dead at its expiry time, not just after it.
  now += 1000;
  const DropboxAnswer expired = whoAmI(tokens.accessToken);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"][".tag"], "expired_access_token");
  EXPECT_EQ(expired.body.value("error_summary", "").rfind("expired_access_token/", 0), 0u) << expired.raw;

  // The refresh token outlives the access token it was issued with.
  const DropboxAnswer refreshed = tokenRequest(
      {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", server->appKey()}});
  EXPECT_EQ(refreshed.body["expires_in"], 60);
  const std::string fresh = refreshed.body.value("access_token", "");
  EXPECT_EQ(whoAmI(fresh).status, 200);
  // The clock does not move here; the stored expiry is pulled back to the present instead.
  server->expireAccessTokens();
  EXPECT_EQ(whoAmI(fresh).body["error"][".tag"], "expired_access_token");
}

TEST_F(DropboxOAuthTest, RevokedRefreshTokenIsRefusedAndItsAccessEnds) {
  const DropboxTokens tokens = server->issueTokens();
  server->revokeRefreshTokens();
  const DropboxAnswer refused = tokenRequest(
      {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", server->appKey()}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.value("error", ""), "invalid_grant");
  EXPECT_EQ(refused.raw.find(tokens.refreshToken), std::string::npos);
  // Revocation covers both kinds of token, and it reports the access token as invalid, not as
  // expired.
  EXPECT_EQ(whoAmI(tokens.accessToken).body["error"][".tag"], "invalid_access_token");
}

TEST_F(DropboxOAuthTest, TokensSurviveARestartOnTheSameData) {
  const DropboxTokens tokens = server->issueTokens();
  // The second server opens the database that the first one filled, so the token hashes are still
  // found.
  startServer();
  EXPECT_EQ(whoAmI(tokens.accessToken).status, 200);
  EXPECT_EQ(
      tokenRequest(
          {{"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}, {"client_id", server->appKey()}})
          .status,
      200);
}

TEST_F(DropboxOAuthTest, ErrorSummariesEndWithAVaryingNumberOfDots) {
  std::set<std::string> summaries;
  // The dot count steps through 1 to 4 in turn, so six calls see more than one length wherever the
  // counter stood at the start.
  for (int i = 0; i < 6; ++i) summaries.insert(whoAmI("sl.unknown").body.value("error_summary", ""));
  EXPECT_GT(summaries.size(), 1u);
  for (const std::string& summary : summaries) {
    EXPECT_EQ(summary.rfind("invalid_access_token/.", 0), 0u) << summary;
    // Nothing but dots may follow the slash, up to the end of the text.
    EXPECT_EQ(summary.find_first_not_of('.', std::string("invalid_access_token/").size()), std::string::npos);
  }
}

}  // namespace
}  // namespace kn::testing
