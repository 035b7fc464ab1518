#include "core/vault/opened_vault.h"

#include "bridge/check.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/password_hash_hook.h"
#include "core/crypto/vault_keys.h"
#include "core/crypto/vault_master_key.h"

namespace kn::core {

void OpenedVault::collectLeftoverBlobs() {
  KN_CHECK(repo, return );
  if (!vaultLock) return;
  try {
    repo->collectGarbageBlobs();
  } catch (const std::exception&) {
  }
}

OpenedVault openVault(bridge::HostBridge& platform, const VaultOpening& opening) {
  initCrypto();
  setPasswordHashHook(workerPasswordHashHook());

  OpenedVault vault;
  vault.info = platform.boot();
  // Before the master key may be made: two first starts at once (the app, the tool) would
  // otherwise each store a key of their own.
  if (opening.lock) vault.vaultLock = opening.lock();
  vault.store = ItemStore::open(platform.driver());
  vault.keyStore = std::make_unique<MasterKeyStore>(platform.secrets());
  const SecretBytes masterKey =
      openVaultMasterKey(*vault.keyStore, *vault.store,
                         opening.creation == VaultCreation::FirstRun ? NewMasterKey::Store : NewMasterKey::RunOnly);
  vault.repo = std::make_unique<Repository>(*vault.store, platform.blobs(), deriveVaultKeys(masterKey.span()));
  vault.repo->setLanguage(opening.language);
  return vault;
}

}  // namespace kn::core
