/*
 * Assembles the host: the constructor prepares the directories, opens the stores, then registers
 * each command group on one CommandSurface together with what it works on. Members are built in
 * the order the class declares them, and database_ needs state_, secrets_ and blobs_ to exist
 * before it.
 */
#include "host/lib/host.h"

#include <stdexcept>

#include "host/files/file_commands.h"
#include "host/net/http_relay.h"
#include "host/net/update_check.h"

namespace kn::host {

namespace {
// Only this user may list or read the vault's files (their contents are encrypted, but
// not their names, sizes and times).
std::filesystem::path makePrivateDirectories(const std::filesystem::path& dir, bool create) {
  // Without create the path is returned unchecked, so a missing directory goes unnoticed here.
  if (!create) return dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return dir;
}
}  // namespace

// The inner makePrivateDirectories call handles dataDir before the outer one makes blobs/, so
// owner-only permissions are requested for both.
Host::Host(HostConfig config, std::unique_ptr<SecretStore> secrets)
    : config_(std::move(config)),
      secrets_(secrets ? std::move(secrets) : openSecretStore(config_)),
      blobs_(makePrivateDirectories(makePrivateDirectories(config_.dataDir, config_.createVault) / "blobs",
                                    config_.createVault)),
      database_(config_, state_.database, *secrets_, blobs_),
      oauth_({.ports = config_.oauthPorts}) {
  state_.dataDir = config_.dataDir;
  state_.blobsDir = config_.dataDir / "blobs";
  registerDatabaseCommands(commands_, database_, state_.database);
  registerSecretCommands(commands_, *secrets_);
  registerBlobCommands(commands_, blobs_);
  registerFileReadCommands(commands_, state_.attachments, state_.imports);
  registerRelayCommand(commands_, {.apiUrl = config_.apiUrl, .dropboxOrigins = config_.dropboxOrigins});
  registerUpdateCommand(commands_, {config_.updateUrl.value_or(defaultUpdateDocumentUrl())});
  registerOAuthCommands(commands_, oauth_);
}

}  // namespace kn::host
