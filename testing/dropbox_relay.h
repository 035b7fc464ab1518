#pragma once
// A host's relay reaching the loopback Dropbox stand-in as it would reach Dropbox's API
// and content hosts.

#include <vector>

#include "host/lib/command_surface.h"
#include "host/net/http_relay.h"
#include "testing/dropbox_server/dropbox_server.h"

namespace kn::testing {

inline std::vector<host::RelayOrigin> dropboxRelayOrigins(const DropboxServer& server) {
  return {{"http", "127.0.0.1", server.apiPort()}, {"http", "127.0.0.1", server.contentPort()}};
}

// Re-registers the relay of `commands` so that it lets `server` through; the cloud
// address points nowhere.
inline void admitDropboxRelay(host::CommandSurface& commands, const DropboxServer& server) {
  host::RelayOptions options;
  options.apiUrl = "http://127.0.0.1:9";
  options.dropboxOrigins = dropboxRelayOrigins(server);
  host::registerRelayCommand(commands, std::move(options));
}

}  // namespace kn::testing
