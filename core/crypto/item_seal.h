#pragma once
// Sealed items: the canonical JSON of an item, padded to 256 bytes, sealed under the
// `item` key and bound to the item's id; carried as base64 text. Synchronous, safe on
// any thread; requires initCrypto.

#include <string>
#include <string_view>

#include "core/crypto/vault_keys.h"
#include "core/model/item.h"

namespace kn::core {

std::string sealItem(const VaultKeys& keys, const Item& item);

// The item sealed under `id`, validated by parseItem (its errors pass unchanged). Throws
// MalformedDataError "invalid base64", "item is not valid JSON" (also for text that is not
// strict UTF-8), "item id mismatch", and the errors of openPadded; an item sealed under
// another id or key fails with "decryption failed".
Item openItem(const VaultKeys& keys, const ItemId& id, std::string_view text);

}  // namespace kn::core
