#pragma once
// The services of one run, composed once at start-up in a fixed order.

#include <functional>
#include <memory>
#include <mutex>

#include "bridge/host_bridge.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"

namespace kn::ui {

// Callbacks the sync side calls; placeholders that do nothing until the application
// context installs its own. Thread-safe.
class AppHooks {
 public:
  using Applied = std::function<void()>;
  using Conflict = std::function<void(int count)>;

  void install(Applied onApplied, Conflict onConflict);
  void restorePlaceholders() { install({}, {}); }
  void applied();
  void conflict(int count);

 private:
  std::mutex mutex_;
  Applied onApplied_;
  Conflict onConflict_;
};

struct AppServices {
  explicit AppServices(bridge::HostBridge& platform) : platform(platform) {}

  bridge::HostBridge& platform;
  bridge::BootInfo info;
  std::unique_ptr<core::ItemStore> store;
  std::unique_ptr<core::Repository> repo;
  AppHooks hooks;
  // The sync scheduler, the Dropbox authorizer and the account manager join here when
  // they exist. Until then there is no account: nothing syncs and the trash is purged
  // at every start.
};

// Composes the services; any failure is thrown as it is. Blocks (database, keyring,
// key derivation): call it off the GUI thread.
std::unique_ptr<AppServices> bootServices(bridge::HostBridge& platform);

}  // namespace kn::ui
