#pragma once
// The services of one run, composed once at start-up in a fixed order.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "bridge/host_bridge.h"
#include "bridge/timer_queue.h"
#include "core/vault/opened_vault.h"
#include "i18n/language.h"
#include "sync/accounts/account_manager.h"
#include "sync/accounts/account_wiring.h"
#include "sync/scheduler/sync_scheduler.h"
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

// The opened vault (boot info, lock, store, master key store, repository) and the sync
// side over it. The vault lock is held for the whole run, so kestrelnote-cli does not
// write meanwhile; null when no lock was asked for.
struct AppServices : core::OpenedVault {
  explicit AppServices(bridge::HostBridge& bridge) : platform(bridge) {}
  // Detaches the scheduler first: a run in progress still uses the store and the blobs.
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // The interface language, which conflict copies and sync error texts follow as well.
  void setLanguage(i18n::Language next);
  i18n::Language language() const { return language_.load(); }

  bridge::HostBridge& platform;
  AppHooks hooks;
  // A run holds the thread of the scheduler's timer queue, so the scheduler has a queue
  // of its own; null when start-up was handed one.
  std::unique_ptr<bridge::TimerQueue> ownTimers;
  std::shared_ptr<sync::SyncScheduler> sync;
  std::unique_ptr<sync::AccountManager> accounts;

 private:
  std::atomic<i18n::Language> language_{i18n::Language::En};
};

// What start-up can be handed instead of its real-time defaults (tests).
struct SyncSetup {
  bridge::TimerQueue* timers = nullptr;  // null: a thread timer queue of the services' own
  // Of new key envelopes and the weakest a sign-in accepts; none: the default set.
  std::optional<core::KdfParams> kdf{};
  // Changes the accounts' wiring before the manager is built (tests: a Dropbox app, its
  // servers and a browser of their own); empty: the build's.
  std::function<void(sync::AccountWiring&)> adjustWiring{};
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
std::unique_ptr<AppServices> bootServices(bridge::HostBridge& platform, const VaultLockStep& lock = {},
                                          const SyncSetup& setup = {});

}  // namespace kn::ui
