#pragma once
// Devices for the account manager's tests: each a real host with its own vault, secrets,
// blob store and loopback receiver, reaching the in-process cloud server and the Dropbox
// stand-in over real HTTP through a relay of its own (so one device can be offline),
// with a scheduler on real timers. A Dropbox authorization goes through the stand-in's
// consent page, which the device's "browser" visits and follows back to its receiver. A
// device can be restarted the way the application starts: store, keys, repository,
// scheduler and manager built again, then `start()`.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/timer_queue.h"
#include "core/crypto/test_support.h"
#include "core/crypto/vault_master_key.h"
#include "sync/accounts/account_manager.h"
#include "testing/cloud_server/cloud_server.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/test_browser.h"
#include "testing/test_host.h"

namespace kn::sync::test {

// The servers (the cloud one and the Dropbox stand-in) and the relay host whose
// allowlist holds their addresses.
struct CloudWorld {
  testing::TempDir serverDir;
  testing::TempDir dropboxDir;
  testing::TempDir relayDir;
  std::unique_ptr<testing::CloudServer> server;
  std::unique_ptr<testing::DropboxServer> dropbox;
  std::unique_ptr<host::Host> relayHost;

  explicit CloudWorld(testing::CloudLimits limits = {}) {
    core::initCrypto();
    testing::CloudServerOptions options;
    options.dataDir = serverDir.path();
    options.limits = limits;
    server = std::make_unique<testing::CloudServer>(options);
    dropbox = std::make_unique<testing::DropboxServer>(testing::DropboxServerOptions{.dataDir = dropboxDir.path()});
    host::HostConfig config = testing::testHostConfig(relayDir.path());
    config.apiUrl = server->baseUrl();
    config.dropboxOrigins = testing::dropboxRelayOrigins(*dropbox);
    relayHost = std::make_unique<host::Host>(config);
  }

  DropboxEndpoints dropboxEndpoints() const {
    return {.api = dropbox->apiUrl(), .content = dropbox->contentUrl(), .authorize = dropbox->authorizeUrl()};
  }
};

struct Device {
  explicit Device(CloudWorld& shared) : world(shared) {
    t.boot();
    open();
  }
  ~Device() { close(); }

  void open() {
    store = core::ItemStore::open(bridge.driver());
    repo = std::make_unique<core::Repository>(
        *store, bridge.blobs(),
        core::deriveVaultKeys(core::openVaultMasterKey(keys, *store, core::NewMasterKey::Store)));
    SyncSchedulerOptions syncOptions;
    syncOptions.countPending = [this] { return static_cast<std::int64_t>(store->listPendingIds().size()); };
    sync = SyncScheduler::create(timers, std::move(syncOptions));
    AccountManagerOptions options;
    options.cloudUrl = [this] { return world.server->baseUrl(); };
    options.device = [] { return bridge::DeviceInfo{"Linux · 01.01", "desktop"}; };
    options.fetch = fetchThrough(relay);
    options.minKdf = core::test::kFastKdf;
    options.kdf = core::test::kFastKdf;
    options.dropbox = {.appKey = dropboxAppKey,
                       .authorize = [this] { return authorizer.authorize(); },
                       .cancelAuthorization = [this] { authorizer.cancel(); },
                       .fetch = fetchThrough(relay),
                       .endpoints = world.dropboxEndpoints()};
    manager = std::make_unique<AccountManager>(AccountServices{*repo, *store, bridge.blobs(), *sync, keys}, options);
  }
  void close() {
    manager.reset();
    if (sync) sync->detach();
    sync.reset();
    repo.reset();
    store.reset();
  }
  // What the application does at its next launch.
  void restart() {
    close();
    open();
    manager->start();
  }

  void setOffline(bool offline) {
    if (offline)
      relayFaults.failCommand("http_request", "network: connection refused");
    else
      relayFaults.heal("http_request");
  }
  // One run that ends; fails the test when no run happened or it failed.
  void syncOnce() {
    const std::optional<SyncReport> report = sync->syncNow().get();
    ASSERT_TRUE(report.has_value()) << sync->status().error.value_or("no run");
  }
  std::size_t liveNotes() { return store->listCurrent(core::ItemType::Note).size(); }
  std::size_t pending() { return store->listPendingIds().size(); }
  std::optional<std::string> secret(const std::string& name) { return t.bridge.secrets().get(name); }
  core::SecretBytes storedMasterKey() { return *keys.readMasterKey(); }
  // The whole connection: consent in the browser, then the folder's vault opened or made.
  DropboxConnected connectDropbox(const std::string& password) {
    manager->startDropbox();
    return manager->finishDropbox(password);
  }

  DropboxPlatform browserPlatform() {
    DropboxPlatform platform = dropboxPlatformThrough(bridge);
    platform.openExternal = [this](const std::string& url) {
      ++browserVisits;
      if (browserAnswers) testing::visitAuthorizationPage(url);
    };
    platform.fetch = fetchThrough(relay);
    return platform;
  }

  CloudWorld& world;
  testing::TestHost t;
  testing::ScriptedInvoker steps{t.faults};
  bridge::HostBridge bridge{steps, nullptr, t.host.config().dataDir.string()};
  testing::ScriptedInvoker relayFaults{world.relayHost->commands()};
  bridge::HostBridge relay{relayFaults};
  core::MasterKeyStore keys{bridge.secrets()};
  std::string dropboxAppKey = world.dropbox->appKey();
  std::atomic<int> browserVisits{0};
  std::atomic<bool> browserAnswers{true};  // false: the user never answers in the browser
  DropboxAuthorizer authorizer{
      {.appKey = dropboxAppKey, .platform = browserPlatform(), .endpoints = world.dropboxEndpoints()}};
  bridge::ThreadTimerQueue timers;
  std::unique_ptr<core::ItemStore> store;
  std::unique_ptr<core::Repository> repo;
  std::shared_ptr<SyncScheduler> sync;
  std::unique_ptr<AccountManager> manager;
};

inline core::ItemId addAttachment(Device& device, std::string_view text) {
  return device.repo->addAttachment(core::test::bytesOf(text), {"text/plain", "a.txt"}).id;
}

// The attachment's plaintext, or "<none>" when its blob is not on the device.
inline std::string attachmentText(Device& device, const core::ItemId& id) {
  const std::optional<core::AttachmentData> data = device.repo->getAttachmentData(id);
  if (!data || !data->data) return "<none>";
  return std::string(data->data->begin(), data->data->end());
}

inline core::BlobId blobOf(Device& device, const core::ItemId& resourceId) {
  return device.repo->get(resourceId).value().blobId;
}

// Waits up to 10 s for what a device's background runs bring about.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kn::sync::test
