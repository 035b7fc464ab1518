#pragma once
// The recovery key: 32 random bytes the user writes down as 13 groups of four base32
// characters, and the two keys derived from it.

#include <span>
#include <string>
#include <string_view>

#include "core/crypto/secret_bytes.h"

namespace kn::core {

// 32 random bytes. Requires initCrypto.
SecretBytes newRecoveryKey();

// RFC 4648 base32 without padding, cut into groups of four joined by "-".
std::string formatRecoveryKey(std::span<const std::uint8_t> bytes);

// Accepts any case, with or without hyphens and white space (any Unicode White_Space). Throws
// InvalidRecoveryKeyError("invalid recovery key format") unless the text is exactly 52
// base32 characters whose spare bits are zero.
SecretBytes parseRecoveryKey(std::string_view text);

// The key that wraps the master key in an envelope's `rk` box. Requires initCrypto;
// a key of another length than 32 bytes is InvalidRecoveryKeyError.
SecretBytes recoveryKek(std::span<const std::uint8_t> recoveryKey);

// `rkAuth`, which proves the recovery key to the server.
SecretBytes recoveryAuthKey(std::span<const std::uint8_t> recoveryKey);
SecretBytes recoveryAuthKey(std::string_view recoveryKeyText);

}  // namespace kn::core
