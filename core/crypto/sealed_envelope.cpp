/*
 * Seals a plaintext into a versioned, padded and authenticated envelope and opens it again.
 * Sealing builds the whole envelope in one buffer and encrypts it in place; opening checks the
 * version and length, verifies and decrypts, and then strips the padding. The padding is examined
 * after authentication has succeeded.
 */
#include "core/crypto/sealed_envelope.h"

#include <algorithm>
#include <exception>
#include <string>

#include <sodium.h>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"

namespace kn::core {

namespace {

constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kCiphertextAt = 1 + kNonceBytes;
// Ties the sum written out in the header, 41, to libsodium's own sizes.
static_assert(kSealedOverhead == kCiphertextAt + kTagBytes);

const unsigned char* adBytes(std::string_view ad) { return reinterpret_cast<const unsigned char*>(ad.data()); }

// The plaintext's length inside a padded text, or a MalformedDataError naming the fault.
std::size_t unpaddedLength(std::span<const std::uint8_t> padded, std::size_t block) {
  // A non-empty multiple of the block is at least one block long, so the subtraction below cannot
  // wrap.
  if (padded.empty() || padded.size() % block != 0)
    throw MalformedDataError("padded length is not a multiple of the block");
  std::size_t lastBlock = padded.size() - block;
  std::size_t i = padded.size();
  while (i > lastBlock && padded[i - 1] == 0) --i;
  // For ten plaintext bytes in a 256-byte block the scan stops at i = 11, finds 0x80 at index 10
  // and returns 10. Reaching lastBlock means the final block is all zeros.
  if (i == lastBlock || padded[i - 1] != 0x80) throw MalformedDataError("padding marker missing");
  return i - 1;
}

}  // namespace

Bytes sealPadded(std::span<const std::uint8_t> key, std::string_view ad, std::span<const std::uint8_t> plaintext,
                 std::size_t block) {
  requireCrypto();
  std::size_t padded = paddedLength(plaintext.size(), block);
  // One buffer: the padded plaintext is laid out where its ciphertext goes and encrypted
  // in place.
  Bytes out(kSealedOverhead + padded);
  out[0] = kSealedVersion;
  randombytes_buf(out.data() + 1, kNonceBytes);
  std::uint8_t* body = out.data() + kCiphertextAt;
  std::copy(plaintext.begin(), plaintext.end(), body);
  // Padding adds at least one byte, so the marker fits even after a full block: 256 bytes become
  // 512. The zeros after it come from the buffer's initial value.
  body[plaintext.size()] = 0x80;
  crypto_aead_xchacha20poly1305_ietf_encrypt(body, nullptr, body, padded, adBytes(ad), ad.size(), nullptr,
                                             out.data() + 1, key.data());
  return out;
}

Bytes openPadded(std::span<const std::uint8_t> key, std::string_view ad, std::span<const std::uint8_t> envelope,
                 std::size_t block) {
  requireCrypto();
  if (envelope.empty()) throw MalformedDataError("empty envelope");
  // Tested before the length, so a short envelope of another version is reported as unsupported.
  if (envelope[0] != kSealedVersion)
    throw UnsupportedFormatError("unsupported envelope version: " + std::to_string(envelope[0]));
  if (envelope.size() < kSealedOverhead) throw MalformedDataError("envelope too short");
  try {
    Bytes plain(envelope.size() - kSealedOverhead);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, envelope.data() + kCiphertextAt,
                                                   envelope.size() - kCiphertextAt, adBytes(ad), ad.size(),
                                                   envelope.data() + 1, key.data()) != 0)
      throw MalformedDataError("authentication failed");
    plain.resize(unpaddedLength(plain, block));
    return plain;
  } catch (const MalformedDataError&) {
    // Gives tag and padding failures the same outer message and keeps the cause nested; it must
    // run inside the handler, where that exception is current.
    std::throw_with_nested(MalformedDataError("decryption failed"));
  }
}

}  // namespace kn::core
