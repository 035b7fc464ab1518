#pragma once
// One request to Dropbox's OAuth token endpoint through the relay: the code exchange of
// the authorization and the refreshes of the token source both take this road.
// Failures are NetworkError (no answer: "network error: dropbox oauth2/token"; 429, 503,
// 408: "dropbox busy {status}"; 500 and above: "dropbox server error {status}"; a success
// without a text access_token: "bad oauth2/token response") or ApiError with Dropbox's
// `error` code (for example "invalid_grant" for a revoked refresh token). No error text
// carries a field that was sent.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/cloud/cloud_fetch.h"

namespace kn::sync {

// Assumed when Dropbox names no lifetime (or 0).
inline constexpr std::int64_t kDropboxDefaultTokenLifetimeSec = 14400;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// name=value pairs, each percent-encoded (all but A-Z a-z 0-9 - . _ ~), joined by "&".
std::string formEncode(const FormFields& fields);

struct TokenAnswer {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::int64_t expiresAt = 0;  // ms: the request's time + expires_in (or the default)
  std::optional<std::string> accountId;
};

// POSTs `fields` form-encoded to `tokenUrl`; `requestedAt` is the time the request is sent.
TokenAnswer requestToken(const Fetch& fetch, const std::string& tokenUrl, const FormFields& fields,
                         std::int64_t requestedAt);

}  // namespace kn::sync
