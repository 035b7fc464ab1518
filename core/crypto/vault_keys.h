#pragma once
// The master key and the subkeys the rest of the core seals with. All functions need
// initCrypto to have succeeded.

#include <cstdint>
#include <span>

#include "core/crypto/secret_bytes.h"

namespace kn::core {

inline constexpr std::size_t kKeyBytes = 32;

struct VaultKeys {
  SecretBytes mk;    // the master key: compared between key sets, wrapped in envelopes
  SecretBytes item;  // seals items
  SecretBytes blob;  // seals attachment blobs
  SecretBytes bid;   // keys the hash that names blobs

  // Key sets are the same when their master keys are.
  friend bool operator==(const VaultKeys& a, const VaultKeys& b) { return a.mk == b.mk; }
};

// 32 random bytes.
SecretBytes newMasterKey();

// Throws MalformedDataError("master key must be 32 bytes").
VaultKeys deriveVaultKeys(std::span<const std::uint8_t> mk);

// crypto_kdf_derive_from_key: a 32-byte subkey of a 32-byte key; `context` is exactly
// eight characters.
SecretBytes deriveSubkey(std::span<const std::uint8_t> key, std::uint64_t id, const char (&context)[9]);

}  // namespace kn::core
