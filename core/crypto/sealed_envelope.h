#pragma once
// The byte layout shared by sealed items and blobs: version byte 0x01, a 24-byte random
// nonce, then the XChaCha20-Poly1305 ciphertext (tag last) of the plaintext padded to a
// multiple of a block size (0x80, then zeros; always at least one byte added).
// Requires initCrypto.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/api/command.h"

namespace kn::core {

using Bytes = host::Bytes;

inline constexpr std::uint8_t kSealedVersion = 0x01;
inline constexpr std::size_t kSealedOverhead = 1 + 24 + 16;
inline constexpr std::size_t kItemBlock = 256;
inline constexpr std::size_t kBlobBlock = 4096;

// L + (B − L mod B).
constexpr std::size_t paddedLength(std::size_t length, std::size_t block) { return length + (block - length % block); }

// The envelope of `plaintext` under `key` (32 bytes) bound to `ad`.
Bytes sealPadded(std::span<const std::uint8_t> key, std::string_view ad, std::span<const std::uint8_t> plaintext,
                 std::size_t block);

// The plaintext. Throws MalformedDataError("empty envelope"), UnsupportedFormatError
// ("unsupported envelope version: {n}"), MalformedDataError("envelope too short"), and
// MalformedDataError("decryption failed") for a wrong key or additional data, tampering,
// truncation and bad padding alike; the cause of the last is nested in it
// (std::rethrow_if_nested) for diagnosis.
Bytes openPadded(std::span<const std::uint8_t> key, std::string_view ad, std::span<const std::uint8_t> envelope,
                 std::size_t block);

}  // namespace kn::core
