#include "ui/shell/app_services.h"

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/password_hash_hook.h"
#include "core/crypto/vault_keys.h"
#include "core/crypto/vault_master_key.h"
#include "sync/accounts/target_engine.h"
#include "sync/cloud/cloud_fetch.h"
#include "sync/merge/conflict_suffix.h"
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
  // 1–2. Crypto ready; every key derivation stretches passwords on a worker thread.
  core::initCrypto();
  core::setPasswordHashHook(core::workerPasswordHashHook());

  auto services = std::make_unique<AppServices>(platform);
  // 3. Open (or create) the encrypted database.
  services->info = platform.boot();
  // kestrelnote-cli may be in the middle of a long import: wait for it, then keep the lock.
  if (lock.attempt) {
    services->vaultLock = waitForVaultLock(lock.attempt, lock.onWaiting, lock.stop);
    if (!services->vaultLock) throw AppError("cancelled");
  }
  // 4. The item store, migrated to the current schema.
  services->store = core::ItemStore::open(platform.driver());
  // 5–6. The master key (made and stored on the first run, refused for a vault that holds
  // items without one) and the keys derived from it.
  services->keyStore = std::make_unique<core::MasterKeyStore>(platform.secrets());
  const core::SecretBytes mk =
      core::openVaultMasterKey(*services->keyStore, *services->store, core::NewMasterKey::Store);
  core::VaultKeys keys = core::deriveVaultKeys(mk.span());
  // 7. The repository over the store, the blob store and the keys.
  services->repo = std::make_unique<core::Repository>(*services->store, platform.blobs(), std::move(keys));
  // 8. The hooks start as placeholders (AppHooks' default).
  AppServices& s = *services;
  const auto language = [&s] { return s.language(); };
  // 9. The scheduler; purging expired trash after each run writes tombstones it pushes.
  core::TimerQueue* timers = setup.timers;
  if (!timers) {
    services->ownTimers = std::make_unique<core::ThreadTimerQueue>();
    timers = services->ownTimers.get();
  }
  services->sync = sync::SyncScheduler::create(
      *timers, {.onApplied = [&s] { s.hooks.applied(); },
                .countPending = [&s] { return static_cast<std::int64_t>(s.store->listPendingIds().size()); },
                .afterSync = [&s] { return s.repo->purgeExpired(); },
                .language = language});
  // 10. The Dropbox authorizer joins here together with the Dropbox kind of account.
  // 11. The account manager; its engines tell the interface about conflict copies.
  sync::AccountManagerOptions accountOptions{
      .cloudUrl = [&s] { return s.info.apiUrl; },
      .device = [&platform] { return platform.device(); },
      .fetch = sync::fetchThrough(platform),
      .engineFactory =
          [&s, language](std::shared_ptr<sync::SyncTarget> target, const core::VaultKeys& engineKeys) {
            sync::SyncEngineOptions options;
            options.blobs = &s.platform.blobs();
            options.conflictSuffix = [language] { return sync::conflictSuffix(language()); };
            return std::make_shared<NotifyingEngine>(
                std::make_shared<sync::TargetEngine>(*s.store, std::move(target), engineKeys, std::move(options)),
                [&s](int count) { s.hooks.conflict(count); });
          },
      .language = language,
  };
  if (setup.kdf) {
    accountOptions.kdf = setup.kdf;
    accountOptions.minKdf = *setup.kdf;
  }
  services->accounts = std::make_unique<sync::AccountManager>(
      sync::AccountServices{*services->repo, *services->store, platform.blobs(), *services->sync, *services->keyStore},
      std::move(accountOptions));
  // 12. Completes a destructive account step an earlier run left unfinished, then
  // attaches the account's engine.
  services->accounts->start();
  //
  // Blobs that an import killed before its commit left behind. Holds live only in the
  // memory of the process that took them, so only the holder of the write lock may judge
  // which blobs nobody holds; a blob that fails to go stays for the next start.
  if (services->vaultLock) {
    try {
      services->repo->collectGarbageBlobs();
    } catch (const std::exception&) {
    }
  }
  //
  // 13. Without an active scheduler (no account), purge expired trash now; a failure
  // counts as nothing purged. With one, the purge follows each run.
  if (!services->sync->active()) {
    try {
      services->repo->purgeExpired();
    } catch (const std::exception&) {
    }
  }
  return services;
}

}  // namespace kn::ui
