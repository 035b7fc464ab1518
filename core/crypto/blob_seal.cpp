/*
 * Sealing first derives the blob's id from its plaintext and then uses that id as additional data,
 * so the ciphertext opens only under the name it was sealed for. Opening decrypts first, then
 * recomputes the id and compares.
 */
#include "core/crypto/blob_seal.h"

#include <sodium.h>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"

namespace kn::core {

namespace {

std::string additionalData(std::string_view blobId) { return "lanternwood:blob:v1:" + std::string(blobId); }

}  // namespace

BlobId blobIdOf(const VaultKeys& keys, std::span<const std::uint8_t> bytes) {
  requireCrypto();
  std::uint8_t hash[32];
  crypto_generichash(hash, sizeof hash, bytes.data(), bytes.size(), keys.bid.data(), keys.bid.size());
  // One extra char holds the NUL that sodium_bin2hex writes: 32 hash bytes give 64 digits in a
  // 65-char buffer, and pop_back leaves 64.
  BlobId id(sizeof hash * 2 + 1, '\0');
  sodium_bin2hex(id.data(), id.size(), hash, sizeof hash);
  id.pop_back();
  return id;
}

SealedBlob sealBlob(const VaultKeys& keys, std::span<const std::uint8_t> bytes) {
  BlobId id = blobIdOf(keys, bytes);
  Bytes data = sealPadded(keys.blob, additionalData(id), bytes, kBlobBlock);
  return SealedBlob{std::move(id), std::move(data)};
}

Bytes openBlob(const VaultKeys& keys, const BlobId& blobId, std::span<const std::uint8_t> data) {
  Bytes plain = openPadded(keys.blob, additionalData(blobId), data, kBlobBlock);
  if (blobIdOf(keys, plain) != blobId) throw MalformedDataError("blob id mismatch");
  return plain;
}

}  // namespace kn::core
