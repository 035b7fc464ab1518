#pragma once
// The master key of a vault being opened. A new key is made only for a vault that holds
// nothing yet: every attachment of a vault with items is sealed under its lost key, and
// a new one would leave them all unreadable. The one place of this rule for the app and
// the command-line tool alike.

#include "core/crypto/master_key_store.h"
#include "core/store/item_store.h"

namespace kn::core {

// What an empty vault without a stored key gets.
enum class NewMasterKey {
  Store,    // a key kept in the secret store (the app's first run, a writing command)
  RunOnly,  // a key for this run only; nothing is stored (readers)
};

// The stored master key; without one, a new key for an empty `store` as `newKey` says.
// Throws MasterKeyMissingError, having created nothing, when no key is stored but
// `store` holds any item (tombstones count); otherwise what MasterKeyStore throws.
SecretBytes openVaultMasterKey(MasterKeyStore& keys, ItemStore& store, NewMasterKey newKey);

}  // namespace kn::core
