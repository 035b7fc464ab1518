/*
 * Picks the vault's master key: a stored one wins, and a new one is made only once the store is
 * known to be empty.
 */
#include "core/crypto/vault_master_key.h"

#include "bridge/app_error.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {

SecretBytes openVaultMasterKey(MasterKeyStore& keys, ItemStore& store, NewMasterKey newKey) {
  if (std::optional<SecretBytes> mk = keys.readMasterKey()) return std::move(*mk);
  // Must stay ahead of both ways of making a key below.
  if (store.holdsItems()) throw MasterKeyMissingError();
  if (newKey == NewMasterKey::RunOnly) return newMasterKey();
  return std::move(keys.getMasterKey().mk);
}

}  // namespace kn::core
