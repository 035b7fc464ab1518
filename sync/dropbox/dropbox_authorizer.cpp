/*
 * Runs one browser consent from start to tokens. An attempt takes a number from generation_, opens
 * the loopback receiver, sends the browser to a page address carrying the state and the hash of a
 * fresh verifier, then waits on a second thread for the code. The code, the verifier and the same
 * redirect address go to the token endpoint. Cancelling or starting another attempt raises
 * generation_, and the older attempt notices at its next comparison. listening_ tells a new
 * attempt whether a receiver needs stopping first.
 */
#include "sync/dropbox/dropbox_authorizer.h"

#include <sodium.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/crypto/crypto_init.h"
#include "sync/dropbox/dropbox_token_endpoint.h"

namespace kn::sync {
namespace {

// 32 random bytes encode to 43 characters, the shortest verifier PKCE accepts.
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 16;

std::string base64Url(const unsigned char* bytes, std::size_t length) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The macro's length counts the NUL that sodium writes: 44 for 32 bytes, trimmed to 43 below.
  std::string text(sodium_base64_ENCODED_LEN(length, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string randomBase64Url(std::size_t length) {
  std::vector<unsigned char> bytes(length);
  randombytes_buf(bytes.data(), bytes.size());
  std::string text = base64Url(bytes.data(), bytes.size());
  // Wipes the raw bytes only; the encoded copy lives on in the returned string.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

DropboxCancelledError cancelledError() { return DropboxCancelledError("dropbox authorization was cancelled"); }

}  // namespace

DropboxPlatform dropboxPlatformThrough(bridge::HostBridge& bridge) {
  return {.oauthBegin = [&bridge](const std::string& state) { return bridge.oauth().begin(state); },
          .oauthWait = [&bridge] { return bridge.oauth().wait(); },
          .oauthCancel = [&bridge] { bridge.oauth().cancel(); },
          .openExternal = [&bridge](const std::string& url) { bridge.openExternal(url); },
          .fetch = fetchThrough(bridge)};
}

std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64Url(digest, sizeof digest);
}

std::string dropboxAuthorizationUrl(const std::string& authorizePage, const std::string& appKey,
                                    const std::string& codeChallenge, const std::string& redirectUri,
                                    const std::string& state) {
  const std::pair<std::string_view, std::string_view> query[] = {{"client_id", appKey},
                                                                 {"response_type", "code"},
                                                                 {"code_challenge", codeChallenge},
                                                                 {"code_challenge_method", "S256"},
                                                                 {"token_access_type", "offline"},
                                                                 {"redirect_uri", redirectUri},
                                                                 {"state", state}};
  std::string url = authorizePage;
  char separator = '?';
  for (const auto& [name, value] : query) {
    url += separator;
    url += bridge::encodeUriComponent(name) + '=' + bridge::encodeUriComponent(value);
    separator = '&';
  }
  return url;
}

DropboxAuthorizer::DropboxAuthorizer(DropboxAuthorizerOptions options) : options_(std::move(options)) {}

DropboxTokens DropboxAuthorizer::authorize() {
  if (!configured()) throw AppError("dropbox app key is not configured");
  const std::uint64_t attempt = ++generation_;
  // True once cancel() or a later authorize() has raised the counter: attempt 1 is cancelled as
  // soon as generation_ reads 2.
  const auto cancelled = [this, attempt] { return generation_.load() != attempt; };
  core::initCrypto();
  const std::string verifier = randomBase64Url(kVerifierBytes);
  const std::string state = randomBase64Url(kStateBytes);
  const DropboxPlatform& platform = options_.platform;
  const auto stopReceiver = [&platform] {
    try {
      platform.oauthCancel();
    } catch (const AppError&) {
      // Nothing is listening any more.
    }
  };
  // An older attempt still waiting holds the receiver; this one supersedes it.
  if (listening_.load() > 0) stopReceiver();

  int port = 0;
  try {
    port = platform.oauthBegin(state);
  } catch (const OAuthPortsBusyError&) {
    throw DropboxPortsBusyError("dropbox redirect ports are busy");
  } catch (const AppError& e) {
    throw AppError(std::string("oauth: ") + e.what());
  }
  ++listening_;
  // A shared_ptr runs its deleter even for a null pointer, so the count falls on every way out, by
  // return or by exception.
  const std::shared_ptr<void> listened(nullptr, [this](void*) { --listening_; });
  // A cancel() that came before the receiver opened had nothing to stop, so the counter is
  // compared again here; otherwise the attempt would go on to open the browser.
  if (cancelled()) {
    stopReceiver();
    throw cancelledError();
  }

  // The token request must repeat this address exactly as the authorization page got it, so both
  // use the one string.
  const std::string redirectUri = "http://localhost:" + std::to_string(port) + "/oauth/dropbox";
  const std::string address = dropboxAuthorizationUrl(options_.endpoints.authorize, options_.appKey,
                                                      pkceChallenge(verifier), redirectUri, state);
  // Listening before the browser opens, so a redirect that comes back at once is taken.
  std::future<std::string> code = std::async(std::launch::async, platform.oauthWait);
  try {
    platform.openExternal(address);
  } catch (const AppError& e) {
    // Ending the receiver lets the waiting thread return; without it code.wait() would last until
    // the receiver's time-out.
    stopReceiver();
    code.wait();
    throw AppError(std::string("could not open the browser: ") + e.what());
  }
  std::string received;
  try {
    // Rethrows here whatever oauthWait threw on its thread. The specific errors are caught before
    // AppError because the first matching handler wins.
    received = code.get();
  } catch (const OAuthTimeoutError&) {
    if (cancelled()) throw cancelledError();
    throw DropboxTimeoutError("dropbox authorization timed out");
  } catch (const OAuthCancelledError&) {
    throw cancelledError();
  } catch (const OAuthAccessDeniedError&) {
    throw cancelledError();
  } catch (const AppError& e) {
    // A superseded wait may fail with some other error; the counter decides that it still reports
    // as cancelled.
    if (cancelled()) throw cancelledError();
    throw AppError(std::string("Dropbox: ") + e.what());
  }
  // Cancelled after the code arrived: the code is not exchanged. The check after the exchange
  // drops tokens that came too late.
  if (cancelled()) throw cancelledError();
  DropboxTokens tokens = exchange(received, verifier, redirectUri);
  if (cancelled()) throw cancelledError();
  return tokens;
}

DropboxTokens DropboxAuthorizer::exchange(const std::string& code, const std::string& verifier,
                                          const std::string& redirectUri) {
  TokenAnswer answer = requestToken(options_.platform.fetch, options_.endpoints.tokenUrl(),
                                    {{"code", code},
                                     {"grant_type", "authorization_code"},
                                     {"code_verifier", verifier},
                                     {"client_id", options_.appKey},
                                     {"redirect_uri", redirectUri}},
                                    now());
  if (!answer.refreshToken) throw ApiError("token_access_type=offline is required", 400, "no_refresh_token");
  return {.accessToken = std::move(answer.accessToken),
          .refreshToken = std::move(*answer.refreshToken),
          .expiresAt = answer.expiresAt,
          .accountId = std::move(answer.accountId)};
}

void DropboxAuthorizer::cancel() {
  // Raised before the receiver is stopped, so a wait that ends because of it already finds the
  // counter changed.
  ++generation_;
  try {
    options_.platform.oauthCancel();
  } catch (const AppError&) {
    // No receiver was listening.
  }
}

std::int64_t DropboxAuthorizer::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kn::sync
