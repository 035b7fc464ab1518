/*
 * Makes random master keys and derives a vault's three subkeys from one. The derivation is
 * deterministic, so the same master key gives the same subkeys again.
 */
#include "core/crypto/vault_keys.h"

#include <sodium.h>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"

namespace kn::core {

// The size checks and the char[9] context type, eight characters and the terminator, depend on
// these library constants.
static_assert(crypto_kdf_KEYBYTES == kKeyBytes && crypto_kdf_CONTEXTBYTES == 8);

SecretBytes newMasterKey() {
  requireCrypto();
  SecretBytes mk(kKeyBytes);
  randombytes_buf(mk.data(), mk.size());
  return mk;
}

SecretBytes deriveSubkey(std::span<const std::uint8_t> key, std::uint64_t id, const char (&context)[9]) {
  requireCrypto();
  if (key.size() != crypto_kdf_KEYBYTES) throw AppError("subkey derivation needs a 32-byte key");
  SecretBytes out(kKeyBytes);
  crypto_kdf_derive_from_key(out.data(), out.size(), id, context, key.data());
  return out;
}

VaultKeys deriveVaultKeys(std::span<const std::uint8_t> mk) {
  requireCrypto();
  if (mk.size() != kKeyBytes) throw MalformedDataError("master key must be 32 bytes");
  // Changing an id or a context yields a different subkey, and data sealed under the former one
  // would no longer open.
  return VaultKeys{SecretBytes(mk), deriveSubkey(mk, 1, "QXitems_"), deriveSubkey(mk, 2, "QXblobs_"),
                   deriveSubkey(mk, 3, "QXblobid")};
}

}  // namespace kn::core
