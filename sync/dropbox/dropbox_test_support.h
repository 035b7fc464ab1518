#pragma once
// The Dropbox tests' world: the loopback Dropbox stand-in on a hand-moved clock, and
// hosts whose relay lets Dropbox requests through to it, so every call travels as real
// HTTP through the relay, as in the application.

#include <atomic>
#include <memory>
#include <string>

#include "sync/dropbox/dropbox_target.h"
#include "sync/dropbox/dropbox_token_source.h"
#include "sync/engine/engine_test_support.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::sync::test {

inline constexpr std::int64_t kDropboxStartMs = 1767225600000;  // 2026-01-01 00:00 UTC

struct DropboxFolder {
  explicit DropboxFolder(std::chrono::seconds tokenLifetime = std::chrono::seconds(14400))
      : server(testing::DropboxServerOptions{
            .dataDir = dir.path(), .clock = [this] { return now.load(); }, .accessTokenLifetime = tokenLifetime}) {}

  DropboxEndpoints endpoints() const {
    return {.api = server.apiUrl(), .content = server.contentUrl(), .authorize = server.authorizeUrl()};
  }

  // Lets `commands`' relay reach this server as it would reach Dropbox's two hosts.
  void admitRelay(host::CommandSurface& commands) const { testing::admitDropboxRelay(commands, server); }

  // How many requests reached "host /path" ("api /oauth2/token", "content /2/files/upload").
  long requestsTo(const std::string& route) const {
    long n = 0;
    for (const std::string& request : server.requests()) n += request == route ? 1 : 0;
    return n;
  }

  testing::TempDir dir;
  std::atomic<std::int64_t> now{kDropboxStartMs};
  testing::DropboxServer server;
};

// A host with a booted vault whose relay reaches the folder, and the fetch through it.
struct DropboxRelayHost {
  explicit DropboxRelayHost(const DropboxFolder& folder) {
    folder.admitRelay(host.host.commands());
    host.boot();
    store = core::ItemStore::open(host.bridge.driver());
  }

  Fetch fetch() { return fetchThrough(host.bridge); }

  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store;
};

// A token source for a fresh authorization, and a target over it whose item cache lives
// in the relay host's store, as the account manager builds them.
struct DropboxClient {
  DropboxClient(DropboxFolder& folder, DropboxRelayHost& relay)
      : tokens({.appKey = folder.server.appKey(),
                .refreshToken = folder.server.issueTokens().refreshToken,
                .fetch = relay.fetch(),
                .now = [&folder] { return folder.now.load(); },
                .endpoints = folder.endpoints()}),
        target({.token = [this](bool force) { return tokens.getAccessToken(force); },
                .kv = prefixedStoreKv(*relay.store, "dbx:"),
                .fetch = relay.fetch(),
                .endpoints = folder.endpoints()}),
        api([this](bool force) { return tokens.getAccessToken(force); }, relay.fetch(), folder.endpoints()) {}

  DropboxTokenSource tokens;
  DropboxTarget target;
  DropboxApi api;  // for files the target does not write itself
};

// A device of the engine tests syncing with the folder: its target's item cache lives in
// the device's own store and its requests go through the device's own relay.
struct DropboxDevice {
  explicit DropboxDevice(DropboxFolder& folder, SyncEngineOptions options = {})
      : tokens({.appKey = folder.server.appKey(),
                .refreshToken = folder.server.issueTokens().refreshToken,
                .fetch = lateFetch(),
                .now = [&folder] { return folder.now.load(); },
                .endpoints = folder.endpoints()}),
        target({.token = [this](bool force) { return tokens.getAccessToken(force); },
                .kv = {[this](const std::string& key) { return device->store->getKv("dbx:" + key); },
                       [this](const std::string& key, const std::optional<std::string>& value) {
                         device->store->setKv("dbx:" + key, value);
                       }},
                .fetch = lateFetch(),
                .endpoints = folder.endpoints()}),
        device(std::make_unique<Device>(target, std::move(options))) {
    folder.admitRelay(device->host.host.commands());
  }

  DropboxTokenSource tokens;
  DropboxTarget target;
  std::unique_ptr<Device> device;  // made after the target it syncs through

 private:
  // The device's relay, reached only once the device exists.
  Fetch lateFetch() {
    return [this](const std::string& url, bridge::FetchInit init) {
      return device->host.bridge.fetch(url, std::move(init));
    };
  }
};

}  // namespace kn::sync::test
