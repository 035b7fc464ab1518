#pragma once
// Password stretching (NFKC, UTF-8, Argon2id13 through the password-hash hook) and the
// two keys derived from its output. Each call hashes exactly once; it blocks the calling
// thread for the whole hash (about 100 ms with the default parameters), so the UI calls
// it off its own thread. Initialises the crypto library when needed.

#include <span>
#include <string_view>

#include "core/crypto/kdf_params.h"
#include "core/crypto/secret_bytes.h"

namespace kn::core {

inline constexpr std::size_t kSaltBytes = 16;

// S, 32 bytes. Throws UnsupportedFormatError for parameters outside the range
// ("unsupported KDF parameters") or a salt that is not 16 bytes ("unsupported KDF salt
// length"), both before any hashing; AppError when hashing itself fails.
SecretBytes stretchPassword(std::string_view password, std::span<const std::uint8_t> salt, const KdfParams& params);

struct PasswordKeys {
  SecretBytes kekPw;    // wraps the master key
  SecretBytes authKey;  // proves the password to the server
};

// The keys of a stretched password S.
PasswordKeys passwordKeys(const SecretBytes& stretched);

// What sign-in computes from the account's salt and parameters: range check, minimum
// check, salt decoding ("key envelope: invalid base64 in salt", MalformedDataError) and
// length, all before hashing; then one stretch.
PasswordKeys deriveLoginKeys(std::string_view password, std::string_view saltBase64, const KdfParams& params,
                             const KdfParams& minimum = kDefaultKdf);

}  // namespace kn::core
