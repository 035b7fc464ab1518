#pragma once
// A loopback stand-in for Dropbox: the API v2 file endpoints a sync folder needs, the
// OAuth token endpoint and an authorization page that consents at once and redirects
// to http://localhost:{port}/oauth/dropbox. It is as strict as the real service about
// what it accepts; state lives in dropbox.db under the data directory, so revisions,
// deleted-file memory, tokens and list cursors survive a restart.
//
// In a test:
//   DropboxServer server({.dataDir = dir.path()});    // binds and serves at once
//   server.apiUrl()      rpc endpoints (/2/files/list_folder, …) and /oauth2/token
//   server.contentUrl()  /2/files/upload and /2/files/download (another port, as the
//                        real content host is another host)
//   server.authorizeUrl() the consent page; denyAuthorizations(true) makes it refuse
//   server.issueTokens() a fresh {access, refresh} pair without the browser round
//   server.expireAccessTokens(), revokeRefreshTokens(), resetCursors()
//   server.addFault(DropboxFault::tooManyRequests("files/upload", 3))
//   server.writeFile(path, bytes), deleteFile(path): another device's changes
// Through the host's relay: HostConfig::dropboxOrigins = {{"http", "127.0.0.1",
// server.apiPort()}, {"http", "127.0.0.1", server.contentPort()}}.
// The destructor stops cleanly. Every member is thread-safe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/cloud_server/cloud_options.h"

namespace kn::testing {

struct DropboxServerOptions {
  std::filesystem::path dataDir;  // must exist; holds dropbox.db
  std::string appKey = "kn-test-app-key";
  int apiPort = 0;      // 0: an ephemeral port
  int contentPort = 0;  // 0: an ephemeral port
  CloudClock clock = systemNowMs;
  std::chrono::seconds accessTokenLifetime{14400};  // the token endpoint's "expires_in"
  std::chrono::seconds codeLifetime{600};
};

enum class DropboxFaultAction {
  Delay,       // wait, then serve the request normally
  LoseAnswer,  // serve and commit the request, then drop the connection mid-answer
  Answer,      // answer with `status`, `headers` and `body` without any effect
};

struct DropboxFault {
  std::string endpoint{};  // "files/upload", "oauth2/token", …; empty: any request
  DropboxFaultAction action = DropboxFaultAction::Answer;
  std::chrono::milliseconds delay{0};
  int status = 503;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  int times = 1;  // how many requests it strikes; negative: every one until clearFaults()

  // 429 with Retry-After and Dropbox's too_many_requests body.
  static DropboxFault tooManyRequests(std::string endpoint, int retryAfterSeconds, int times = 1);
  // 503 with a plain-text body, as Dropbox answers when it is unavailable.
  static DropboxFault unavailable(std::string endpoint, int times = 1);
};

struct DropboxTokens {
  std::string accessToken;
  std::string refreshToken;
};

class DropboxServer {
 public:
  // Throws std::runtime_error when the database cannot be opened or a port bound.
  explicit DropboxServer(DropboxServerOptions options);
  ~DropboxServer();
  DropboxServer(const DropboxServer&) = delete;
  DropboxServer& operator=(const DropboxServer&) = delete;

  int apiPort() const;
  int contentPort() const;
  // "http://127.0.0.1:{apiPort}", "http://127.0.0.1:{contentPort}"
  std::string apiUrl() const;
  std::string contentUrl() const;
  // apiUrl() + "/oauth2/authorize" and apiUrl() + "/oauth2/token"
  std::string authorizeUrl() const;
  std::string tokenUrl() const;
  const std::string& appKey() const;
  // Stops listening and waits for the serving threads; further calls do nothing.
  void stop();

  // An access token and an offline refresh token, as a completed authorization gives.
  DropboxTokens issueTokens();
  // Every access token issued so far answers expired_access_token from now on.
  void expireAccessTokens();
  // Every refresh token issued so far is refused with invalid_grant (the user
  // disconnected the app).
  void revokeRefreshTokens();
  // The authorization page redirects with error=access_denied while `deny` holds.
  void denyAuthorizations(bool deny);
  // Every list_folder cursor issued so far answers reset.
  void resetCursors();

  // Direct access to the stored files, as another device or the Dropbox website would
  // change them. Paths are Dropbox paths ("/items/…"), compared without case.
  void writeFile(const std::string& path, const std::string& bytes);
  void deleteFile(const std::string& path);
  std::optional<std::string> fileContent(const std::string& path) const;

  void addFault(DropboxFault fault);
  void clearFaults();
  // "host /path" of every request received, in order, refused ones included; host is
  // "api" or "content".
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kn::testing
