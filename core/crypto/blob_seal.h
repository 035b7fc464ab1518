#pragma once
// Sealed attachment blobs, named by a keyed hash of their plaintext: the same content
// under the same master key always gets the same BlobId. The plaintext is padded to
// 4096 bytes, sealed under the `blob` key and bound to its BlobId; kept and sent as raw
// bytes. Synchronous, safe on any thread; requires initCrypto.

#include <span>

#include "core/crypto/sealed_envelope.h"
#include "core/crypto/vault_keys.h"
#include "core/model/item.h"

namespace kn::core {

// 64 lower-case hex digits of BLAKE2b-256 keyed with `bid`.
BlobId blobIdOf(const VaultKeys& keys, std::span<const std::uint8_t> bytes);

struct SealedBlob {
  BlobId blobId;
  Bytes data;
};

SealedBlob sealBlob(const VaultKeys& keys, std::span<const std::uint8_t> bytes);

// The plaintext. Throws the errors of openPadded (bytes stored under another id fail with
// "decryption failed"), and MalformedDataError("blob id mismatch") when the plaintext
// does not hash to `blobId`.
Bytes openBlob(const VaultKeys& keys, const BlobId& blobId, std::span<const std::uint8_t> data);

}  // namespace kn::core
