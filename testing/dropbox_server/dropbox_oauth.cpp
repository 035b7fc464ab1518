/*
 * Runs the authorization-code grant with PKCE over two SQLite tables. authorize checks the page's
 * query and stores a code row, token redeems that code or a refresh token for a new access token,
 * and authenticate looks up the bearer value on later calls. Lookups hash what the caller
 * presents, since the clear value leaves only in the answer that issued it. Times are milliseconds
 * from options_.clock(), and a code or access token is refused from the instant the clock reaches
 * its expires_at. Refusals are thrown as DropboxRefusal.
 */
#include "testing/dropbox_server/dropbox_oauth.h"

#include <sodium.h>

#include <regex>

#include "testing/cloud_server/cloud_storage.h"
#include "testing/cloud_server/request_fields.h"
#include "testing/dropbox_server/dropbox_refusal.h"

namespace kn::testing {
namespace {

// The constructor runs this on every start; IF NOT EXISTS leaves the rows of an existing database
// in place, so earlier tokens keep working.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS oauth_codes(
  hash TEXT PRIMARY KEY,
  challenge TEXT NOT NULL,
  redirect_uri TEXT NOT NULL,
  offline INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS oauth_tokens(
  hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
)sql";

constexpr const char* accessKind = "access";
constexpr const char* refreshKind = "refresh";
// Fills the NOT NULL expires_at of refresh tokens. refresh looks at revoked alone, so those tokens
// end by revocation, not by time.
constexpr std::int64_t never = INT64_MAX;
constexpr const char* accountId = "dbid:AAC-kestrelnote-test-account";
constexpr const char* scopes =
    "account_info.read files.content.read files.content.write files.metadata.read files.metadata.write";

// The page names every problem but never echoes a secret.
DropboxRefusal pageRefusal(const std::string& message) {
  return DropboxRefusal(400, "text/plain; charset=utf-8", "Error (400): " + message);
}

std::string base64Url(const unsigned char* bytes, std::size_t size) {
  // The encoded length counts the terminating NUL, so the text is cut at it below. A 32-byte
  // digest needs 44 bytes here and leaves 43 characters.
  std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.resize(text.find('\0'));
  return text;
}

// The hash covers the verifier's characters as sent, not any decoded form of them. The result has
// to equal the stored challenge byte for byte, hence the URL-safe alphabet without padding.
std::string s256(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64Url(digest, sizeof digest);
}

// RFC 7636: 43 to 128 characters of the unreserved set, for verifier and challenge alike.
bool isPkceText(const std::string& text) {
  // 43 is also the length of an unpadded base64url SHA-256 digest, so an S256 challenge just
  // reaches the minimum.
  static const std::regex pattern(R"([A-Za-z0-9._~-]{43,128})");
  return std::regex_match(text, pattern);
}

// The loopback redirect the desktop app registers, on whatever port it got.
bool isLoopbackRedirect(const std::string& uri) {
  // The first digit rules out port 0 and leading zeros, and the five-digit limit keeps std::stoi
  // within int. 70000 passes the pattern and fails the comparison with 65535.
  static const std::regex pattern(R"(http://localhost:([1-9][0-9]{0,4})/oauth/dropbox)");
  std::smatch match;
  return std::regex_match(uri, match, pattern) && std::stoi(match[1]) <= 65535;
}

std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for std::isalnum and would give a
  // wrong index into hex. '/' is 0x2F and becomes "%2F"; a space becomes "%20", not '+'.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

DropboxOAuth::DropboxOAuth(SqliteDb& db, const DropboxServerOptions& options) : db_(db), options_(options) {
  db_.exec(schema);
}

// Every failed check throws, so nothing is sent to a redirect URI that has not been accepted.
// `deny` is looked at after all the checks, so a malformed request is a 400 even when the user
// would have refused.
std::string DropboxOAuth::authorize(const FormFields& query, bool deny) {
  // An absent field and an empty one both come back as "". Repeats are caught only for the fields
  // asked for here, whereas token checks its whole form.
  auto field = [&](const char* name) -> std::string {
    if (query.count(name) > 1) throw pageRefusal(std::string("\"") + name + "\" is given more than once");
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  };
  const std::string clientId = field("client_id");
  if (clientId.empty()) throw pageRefusal("\"client_id\" is missing");
  if (clientId != options_.appKey) throw pageRefusal("invalid client_id");
  const std::string redirectUri = field("redirect_uri");
  if (!isLoopbackRedirect(redirectUri)) throw pageRefusal("invalid redirect_uri");
  if (field("response_type") != "code") throw pageRefusal("\"response_type\" must be \"code\"");
  const std::string challenge = field("code_challenge");
  // A desktop app has no client secret, so without PKCE its code could never be exchanged.
  if (!isPkceText(challenge)) throw pageRefusal("\"code_challenge\" is missing or malformed");
  if (field("code_challenge_method") != "S256") throw pageRefusal("\"code_challenge_method\" must be \"S256\"");
  // Leaving this out is accepted and counts as online: only "offline" sets the column that later
  // earns a refresh token.
  const std::string accessType = field("token_access_type");
  if (!accessType.empty() && accessType != "offline" && accessType != "online")
    throw pageRefusal("\"token_access_type\" must be \"offline\" or \"online\"");
  const std::string state = field("state");
  if (state.size() > 500) throw pageRefusal("\"state\" is too long");

  // The state goes back encoded, so "st/ate+1" returns as "st%2Fate%2B1". An empty state adds no
  // parameter at all.
  const std::string stateSuffix = state.empty() ? "" : "&state=" + percentEncode(state);
  if (deny) {
    return redirectUri + "?error=access_denied&error_description=" +
           percentEncode("The user chose not to give your app access to their Dropbox account.") + stateSuffix;
  }
  const std::string code = randomHex(24);
  // The challenge and redirect URI are stored with the code because exchangeCode must compare them
  // with what the client sends later. `used` starts at its default of 0.
  db_.query("INSERT INTO oauth_codes(hash, challenge, redirect_uri, offline, expires_at) VALUES(?, ?, ?, ?, ?)",
            CloudStorage::tokenHash(code), challenge, redirectUri, accessType == "offline" ? 1 : 0,
            options_.clock() + std::chrono::duration_cast<std::chrono::milliseconds>(options_.codeLifetime).count())
      .run();
  return redirectUri + "?code=" + code + stateSuffix;
}

// Repeated fields are refused first, so the later find calls see the one value there is. The
// client is checked before the kind of grant, so a wrong client_id with an unknown grant_type
// answers invalid_client.
nlohmann::json DropboxOAuth::token(const FormFields& form) {
  for (const auto& [name, value] : form) {
    if (form.count(name) > 1) throw oauthError("invalid_request", "\"" + name + "\" is given more than once");
  }
  auto grant = form.find("grant_type");
  if (grant == form.end()) throw oauthError("invalid_request", "No \"grant_type\" given");
  auto client = form.find("client_id");
  if (client == form.end() || client->second != options_.appKey)
    throw oauthError("invalid_client", "Invalid client_id or client_secret");
  if (grant->second == "authorization_code") return exchangeCode(form);
  if (grant->second == "refresh_token") return refresh(form);
  throw oauthError("unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
}

// The code is marked used only once every check has passed, so an attempt with a wrong redirect
// URI or verifier leaves it redeemable until it expires.
nlohmann::json DropboxOAuth::exchangeCode(const FormFields& form) {
  auto value = [&](const char* name) {
    const auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
  };
  const std::string hash = CloudStorage::tokenHash(value("code"));
  auto stored =
      db_.query("SELECT challenge, redirect_uri, offline, expires_at, used FROM oauth_codes WHERE hash = ?", hash);
  // step() has to come first, as the columns exist only on a found row. Unknown, used and expired
  // codes get the same answer, so the client cannot tell them apart.
  if (!stored.step() || stored.integer(4) != 0 || options_.clock() >= stored.integer(3))
    throw oauthError("invalid_grant", "code doesn't exist or has expired");
  if (value("redirect_uri") != stored.text(1)) throw oauthError("invalid_grant", "redirect_uri mismatch");
  const std::string verifier = value("code_verifier");
  if (verifier.empty()) throw oauthError("invalid_request", "No auth function available for given request");
  // The format check precedes the hash, and both failures give the same answer.
  if (!isPkceText(verifier) || s256(verifier) != stored.text(0))
    throw oauthError("invalid_grant", "invalid code verifier");
  const bool offline = stored.integer(2) != 0;
  db_.query("UPDATE oauth_codes SET used = 1 WHERE hash = ?", hash).run();

  nlohmann::json answer = {{"access_token", newAccessToken()},
                           {"token_type", "bearer"},
                           {"expires_in", options_.accessTokenLifetime.count()}};
  if (offline) answer["refresh_token"] = newRefreshToken();
  answer["scope"] = scopes;
  answer["uid"] = "424242";
  answer["account_id"] = accountId;
  return answer;
}

// The refresh token is not replaced: the answer leaves it out and the client goes on using the one
// it has. Matching on kind keeps an access token from being used here.
nlohmann::json DropboxOAuth::refresh(const FormFields& form) {
  const auto given = form.find("refresh_token");
  if (given == form.end()) throw oauthError("invalid_request", "No \"refresh_token\" given");
  const std::string hash = CloudStorage::tokenHash(given->second);
  auto stored = db_.query("SELECT revoked FROM oauth_tokens WHERE hash = ? AND kind = ?", hash, refreshKind);
  if (!stored.step() || stored.integer(0) != 0)
    throw oauthError("invalid_grant", "refresh token is invalid or revoked");
  return {{"access_token", newAccessToken()},
          {"token_type", "bearer"},
          {"expires_in", options_.accessTokenLifetime.count()}};
}

// Gives the same pair as an offline grant, without a consent page or a code.
DropboxTokens DropboxOAuth::issue() {
  std::string refreshToken = newRefreshToken();
  return {newAccessToken(), std::move(refreshToken)};
}

std::string DropboxOAuth::newAccessToken() {
  // Short-lived Dropbox tokens carry this prefix; clients may show or log by it.
  const std::string token = "sl." + randomHex(40);
  // The clock counts milliseconds while expires_in is answered in seconds, so a lifetime of 60
  // adds 60000 to the clock.
  const std::int64_t lifetime =
      std::chrono::duration_cast<std::chrono::milliseconds>(options_.accessTokenLifetime).count();
  db_.query("INSERT INTO oauth_tokens(hash, kind, expires_at) VALUES(?, ?, ?)", CloudStorage::tokenHash(token),
            accessKind, options_.clock() + lifetime)
      .run();
  return token;
}

std::string DropboxOAuth::newRefreshToken() {
  const std::string token = randomHex(32);
  db_.query("INSERT INTO oauth_tokens(hash, kind, expires_at) VALUES(?, ?, ?)", CloudStorage::tokenHash(token),
            refreshKind, never)
      .run();
  return token;
}

void DropboxOAuth::authenticate(const std::string& endpoint, const std::string& authorization) {
  if (authorization.empty())
    throw badRequest(endpoint, "Must provide HTTP header \"Authorization\" or URL parameter \"authorization\".");
  constexpr std::string_view prefix = "Bearer ";
  // The prefix is matched at position 0 and with exact case. Equal sizes mean that no token
  // follows "Bearer ".
  if (authorization.rfind(prefix, 0) != 0 || authorization.size() == prefix.size())
    throw badRequest(endpoint,
                     "Invalid authorization value in HTTP header \"Authorization\". Expecting \"Bearer "
                     "<oauth2-access-token>\".");
  auto stored = db_.query("SELECT expires_at, revoked FROM oauth_tokens WHERE hash = ? AND kind = ?",
                          CloudStorage::tokenHash(authorization.substr(prefix.size())), accessKind);
  // Revocation is tested before expiry, so a token that is both answers invalid_access_token. A
  // refresh token finds no row here because of the kind filter.
  if (!stored.step() || stored.integer(1) != 0) throw authError("invalid_access_token");
  if (options_.clock() >= stored.integer(0)) throw authError("expired_access_token");
}

void DropboxOAuth::expireAccessTokens() {
  // MIN leaves tokens that expired earlier as they are. The current time is enough to expire the
  // rest at once, because authenticate compares with >=.
  db_.query("UPDATE oauth_tokens SET expires_at = MIN(expires_at, ?) WHERE kind = ?", options_.clock(), accessKind)
      .run();
}

// Marks the rows present now. Tokens issued afterwards start with revoked at 0, and codes not yet
// exchanged are untouched.
void DropboxOAuth::revokeRefreshTokens() {
  // Disconnecting the app ends its access tokens too.
  db_.query("UPDATE oauth_tokens SET revoked = 1").run();
}

}  // namespace kn::testing
