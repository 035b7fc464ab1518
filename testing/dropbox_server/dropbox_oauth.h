#pragma once
// The stand-in's OAuth side: the authorization page's decision, the token endpoint
// (authorization code with PKCE S256, refresh) and the bearer check of every API call.
// Codes and tokens are kept only as hashes in the server's database. Not thread-safe:
// the server serialises every use.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "testing/cloud_server/sqlite_db.h"
#include "testing/dropbox_server/dropbox_server.h"

namespace kn::testing {

using FormFields = std::multimap<std::string, std::string>;

class DropboxOAuth {
 public:
  DropboxOAuth(SqliteDb& db, const DropboxServerOptions& options);

  // The address the authorization page redirects to: the redirect URI with a code and
  // the state, or with error=access_denied when `deny`. A request Dropbox would not
  // redirect (unknown app, unregistered redirect URI, no PKCE) is a 400 refusal.
  std::string authorize(const FormFields& query, bool deny);
  // The token endpoint's answer for `form`; refusals in its own JSON form.
  nlohmann::json token(const FormFields& form);
  DropboxTokens issue();
  // Checks the Authorization header of a call to `endpoint`: 400 when missing or not a
  // bearer value, 401 invalid_access_token or expired_access_token.
  void authenticate(const std::string& endpoint, const std::string& authorization);

  void expireAccessTokens();
  void revokeRefreshTokens();

 private:
  nlohmann::json exchangeCode(const FormFields& form);
  nlohmann::json refresh(const FormFields& form);
  std::string newAccessToken();
  std::string newRefreshToken();

  SqliteDb& db_;
  const DropboxServerOptions& options_;
};

}  // namespace kn::testing
