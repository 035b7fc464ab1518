#pragma once
// Keeps a short-lived Dropbox access token fresh from the long-lived refresh token, for
// the Dropbox target. The refresh token is handed in by the account manager, which keeps
// it in the secret store; access tokens live only in this object's memory. Thread-safe:
// concurrent callers share one refresh request.

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "sync/cloud/cloud_fetch.h"
#include "sync/dropbox/dropbox_endpoints.h"

namespace kn::sync {

// A cached token is refreshed this long before it expires.
inline constexpr std::int64_t kDropboxRefreshMarginMs = 60000;

struct DropboxAccessToken {
  std::string accessToken;
  std::int64_t expiresAt = 0;  // ms since the epoch
};

struct DropboxTokenSourceOptions {
  std::string appKey{};
  std::string refreshToken{};
  // Seeds the cache, for example with the token a fresh authorization just granted.
  std::optional<DropboxAccessToken> accessToken{};
  Fetch fetch{};
  std::function<std::int64_t()> now = {};  // ms; the system clock when empty
  DropboxEndpoints endpoints = {};
};

class DropboxTokenSource {
 public:
  explicit DropboxTokenSource(DropboxTokenSourceOptions options);
  DropboxTokenSource(const DropboxTokenSource&) = delete;
  DropboxTokenSource& operator=(const DropboxTokenSource&) = delete;

  // The cached token unless `force` or it expires within the refresh margin; otherwise a
  // refreshed one (joining a refresh already under way). Raises the token endpoint's
  // errors (dropbox_token_endpoint.h); a failed refresh leaves the cache as it was.
  std::string getAccessToken(bool force = false);

 private:
  std::int64_t now() const;
  // One request to the token endpoint; touches no state.
  DropboxAccessToken refresh() const;

  const DropboxTokenSourceOptions options_;
  std::mutex mutex_;
  std::optional<DropboxAccessToken> cached_;    // guarded by mutex_
  std::shared_future<std::string> refreshing_;  // guarded by mutex_; valid while a refresh runs
};

}  // namespace kn::sync
