#include "ui/shell/app_services.h"

#include "bridge/app_error.h"
#include "sync/accounts/account_wiring.h"
#include "ui/shell/notifying_engine.h"

namespace kn::ui {

void AppHooks::install(Applied onApplied, Conflict onConflict) {
  std::lock_guard lock(mutex_);
  onApplied_ = std::move(onApplied);
  onConflict_ = std::move(onConflict);
}

void AppHooks::applied() {
  Applied call;
  {
    std::lock_guard lock(mutex_);
    call = onApplied_;
  }
  if (call) call();
}

void AppHooks::conflict(int count) {
  Conflict call;
  {
    std::lock_guard lock(mutex_);
    call = onConflict_;
  }
  if (call) call(count);
}

AppServices::~AppServices() {
  accounts.reset();
  if (sync) sync->detach();
}

void AppServices::setLanguage(i18n::Language next) {
  language_.store(next);
  if (repo) repo->setLanguage(next);
}

std::unique_ptr<AppServices> bootServices(bridge::HostBridge& platform, const VaultLockStep& lock,
                                          const SyncSetup& setup) {
  auto services = std::make_unique<AppServices>(platform);
  AppServices& s = *services;
  // The vault, made on the first run. kestrelnote-cli may be in the middle of a long
  // import: wait for it once the database is open, then keep the lock.
  core::VaultOpening opening{.creation = core::VaultCreation::FirstRun};
  if (lock.attempt) {
    opening.lock = [&lock] {
      std::shared_ptr<void> held = waitForVaultLock(lock.attempt, lock.onWaiting, lock.stop);
      if (!held) throw AppError("cancelled");
      return held;
    };
  }
  static_cast<core::OpenedVault&>(s) = core::openVault(platform, opening);
  const auto language = [&s] { return s.language(); };
  // The scheduler; purging expired trash after each run writes tombstones it pushes.
  bridge::TimerQueue* timers = setup.timers;
  if (!timers) {
    services->ownTimers = std::make_unique<bridge::ThreadTimerQueue>();
    timers = services->ownTimers.get();
  }
  services->sync = sync::SyncScheduler::create(
      *timers, {.onApplied = [&s] { s.hooks.applied(); },
                .countPending = [&s] { return static_cast<std::int64_t>(s.store->listPendingIds().size()); },
                .afterSync = [&s] { return s.repo->purgeExpired(); },
                .language = language});
  // The account manager (with the build's Dropbox app, if any); its engines tell the
  // interface about conflict copies.
  sync::AccountWiring wiring{
      .cloudUrl = [&s] { return s.info.apiUrl; },
      .language = language,
      .wrapEngine = [&s](std::shared_ptr<sync::ScheduledEngine> engine) -> std::shared_ptr<sync::ScheduledEngine> {
        return std::make_shared<NotifyingEngine>(std::move(engine), [&s](int count) { s.hooks.conflict(count); });
      }};
  if (setup.adjustWiring) setup.adjustWiring(wiring);
  sync::AccountManagerOptions accountOptions =
      sync::accountManagerOptions(platform, *services->store, std::move(wiring));
  if (setup.kdf) {
    accountOptions.kdf = setup.kdf;
    accountOptions.minKdf = *setup.kdf;
  }
  services->accounts = std::make_unique<sync::AccountManager>(
      sync::AccountServices{*services->repo, *services->store, platform.blobs(), *services->sync, *services->keyStore},
      std::move(accountOptions));
  // Completes a destructive account step an earlier run left unfinished, then attaches
  // the account's engine; leftover blobs are judged only after that step.
  services->accounts->start();
  services->collectLeftoverBlobs();
  // Without an active scheduler (no account), purge expired trash now; a failure counts
  // as nothing purged. With one, the purge follows each run.
  if (!services->sync->active()) {
    try {
      services->repo->purgeExpired();
    } catch (const std::exception&) {
    }
  }
  return services;
}

}  // namespace kn::ui
