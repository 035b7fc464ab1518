#pragma once
// Base64 of RFC 4648 with the standard alphabet and "=" padding. Requires initCrypto.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/secret_bytes.h"
#include "host/api/command.h"

namespace kn::core {

using Bytes = host::Bytes;

std::string toBase64(std::span<const std::uint8_t> bytes);

// nullopt unless `text` is canonical padded base64 without white space.
std::optional<Bytes> fromBase64(std::string_view text);
// The same, for text that encodes secret material.
std::optional<SecretBytes> secretFromBase64(std::string_view text);

}  // namespace kn::core
