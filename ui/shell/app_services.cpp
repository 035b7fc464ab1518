#include "ui/shell/app_services.h"

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/password_hash_hook.h"
#include "core/crypto/vault_keys.h"
#include "core/crypto/vault_master_key.h"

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

std::unique_ptr<AppServices> bootServices(bridge::HostBridge& platform, const VaultLockStep& lock) {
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
  core::MasterKeyStore keyStore(platform.secrets());
  const core::SecretBytes mk = core::openVaultMasterKey(keyStore, *services->store, core::NewMasterKey::Store);
  core::VaultKeys keys = core::deriveVaultKeys(mk.span());
  // 7. The repository over the store, the blob store and the keys.
  services->repo = std::make_unique<core::Repository>(*services->store, platform.blobs(), std::move(keys));
  // 8. The hooks start as placeholders (AppHooks' default).
  //
  // 9–12. Seam: create the sync scheduler (onApplied → hooks.applied(), countPending →
  // store pending ids, afterSync → repo.purgeExpired()), the Dropbox authorizer and the
  // account manager here, then start the account manager and wait for it.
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
  // counts as nothing purged.
  try {
    services->repo->purgeExpired();
  } catch (const std::exception&) {
  }
  return services;
}

}  // namespace kn::ui
