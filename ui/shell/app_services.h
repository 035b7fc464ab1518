#pragma once
// The services of one run, composed once at start-up in a fixed order.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "bridge/host_bridge.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "ui/shell/vault_lock_wait.h"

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
  // Held for the whole run, so kestrelnote-cli does not write meanwhile; null when no
  // lock was asked for.
  std::shared_ptr<void> vaultLock;
  std::unique_ptr<core::ItemStore> store;
  std::unique_ptr<core::Repository> repo;
  AppHooks hooks;
  // The sync scheduler, the Dropbox authorizer and the account manager join here when
  // they exist. Until then there is no account: nothing syncs and the trash is purged
  // at every start.
};

// How start-up takes the vault lock once the database is open; without an attempt no
// lock is taken.
struct VaultLockStep {
  VaultLockAttempt attempt;
  std::function<void()> onWaiting;  // on the booting thread, once, while the tool holds it
  std::stop_token stop;             // a stop while waiting fails the start with "cancelled"
};

// Composes the services; any failure is thrown as it is. Blocks (database, keyring,
// key derivation, waiting for the vault lock): call it off the GUI thread.
std::unique_ptr<AppServices> bootServices(bridge::HostBridge& platform, const VaultLockStep& lock = {});

}  // namespace kn::ui
