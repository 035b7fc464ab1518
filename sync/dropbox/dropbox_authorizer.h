#pragma once
// Obtains the user's consent for the application's Dropbox folder: the OAuth 2.0
// authorization code flow with PKCE (S256) in the system browser, the redirect taken by
// the host's loopback receiver and the code exchanged for a refresh token and a first
// access token at the token endpoint, through the relay. Neither the verifier, the code
// nor a token ever appears in an error.
//
// Threads: authorize() blocks until the user answers in the browser (at most the
// receiver's time-out); cancel() may be called from any other thread and makes the
// attempt under way end with DropboxCancelledError at its next step. A newer authorize()
// supersedes an older one the same way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/host_bridge.h"
#include "sync/cloud/cloud_fetch.h"
#include "sync/dropbox/dropbox_endpoints.h"

namespace kn::sync {

// What the authorizer needs of the machine. begin answers the loopback port; wait answers
// the redirect's code. Their failures are the bridge's (OAuthPortsBusyError,
// OAuthCancelledError, OAuthTimeoutError, OAuthAccessDeniedError, AppError otherwise).
struct DropboxPlatform {
  std::function<int(const std::string& expectedState)> oauthBegin;
  std::function<std::string()> oauthWait;
  std::function<void()> oauthCancel;
  std::function<void(const std::string& url)> openExternal;
  Fetch fetch;
};

// The receiver, the browser and the relay of `bridge`, which must outlive the result.
DropboxPlatform dropboxPlatformThrough(bridge::HostBridge& bridge);

struct DropboxTokens {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;  // ms
  std::optional<std::string> accountId;
};

struct DropboxAuthorizerOptions {
  std::string appKey = {};  // empty: Dropbox is not available
  DropboxPlatform platform = {};
  DropboxEndpoints endpoints = {};
  std::function<std::int64_t()> now = {};  // ms; the system clock when empty
};

// The page a browser is sent to, with its query in the order Dropbox documents.
std::string dropboxAuthorizationUrl(const std::string& authorizePage, const std::string& appKey,
                                    const std::string& codeChallenge, const std::string& redirectUri,
                                    const std::string& state);
// base64url (no padding) of SHA-256 of the verifier's bytes. Requires initCrypto.
std::string pkceChallenge(const std::string& verifier);

class DropboxAuthorizer {
 public:
  explicit DropboxAuthorizer(DropboxAuthorizerOptions options);
  DropboxAuthorizer(const DropboxAuthorizer&) = delete;
  DropboxAuthorizer& operator=(const DropboxAuthorizer&) = delete;

  bool configured() const { return !options_.appKey.empty(); }

  // AppError "dropbox app key is not configured"; DropboxPortsBusyError, AppError "oauth:
  // {text}" when the receiver cannot start; AppError "could not open the browser: {text}";
  // DropboxCancelledError when the user refused or the attempt was cancelled or
  // superseded; DropboxTimeoutError; AppError "Dropbox: {text}" for another failed wait;
  // the token endpoint's errors, and ApiError 400 "no_refresh_token" when Dropbox
  // granted no offline access.
  DropboxTokens authorize();
  void cancel();

 private:
  DropboxTokens exchange(const std::string& code, const std::string& verifier, const std::string& redirectUri);
  std::int64_t now() const;

  const DropboxAuthorizerOptions options_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> listening_{0};  // attempts whose receiver session is open
};

}  // namespace kn::sync
