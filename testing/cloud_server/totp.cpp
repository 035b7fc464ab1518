/*
 * Computes and checks time-based codes, and converts the shared secret to and from base32 text. A
 * time becomes a step number, the step is signed with the secret, and six digits are cut from the
 * result. Matching repeats this for the neighbouring steps.
 */
#include "testing/cloud_server/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

namespace kn::testing {
namespace {

constexpr char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::int64_t totpStep(std::int64_t nowMs) { return nowMs / totpStepMs; }

std::string totpCode(std::span<const std::uint8_t> secret, std::int64_t step) {
  std::array<std::uint8_t, 8> counter{};
  // The counter is signed as eight big-endian bytes, so filling starts at the last byte with the
  // lowest bits.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(step & 0xff);
    step >>= 8;
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  unsigned int macSize = 0;
  if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(), counter.size(), mac.data(),
            &macSize)) {
    throw std::runtime_error("hmac failed");
  }
  // The last byte's low four bits pick an offset from 0 to 15. A SHA-1 result has 20 bytes, so the
  // four bytes read end at index 18 at most.
  const std::size_t offset = mac[macSize - 1] & 0x0f;
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  std::string code = std::to_string(binary % 1000000);
  // For example, 5924 becomes "005924".
  return std::string(6 - code.size(), '0') + code;
}

std::optional<std::int64_t> matchTotp(std::span<const std::uint8_t> secret, const std::string& code,
                                      std::int64_t nowMs) {
  const std::int64_t now = totpStep(nowMs);
  for (std::int64_t step = now - 1; step <= now + 1; ++step) {
    if (totpCode(secret, step) == code) return step;
  }
  return std::nullopt;
}

std::string base32Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const std::uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text += base32Alphabet[(buffer >> (bits - 5)) & 0x1f];
      bits -= 5;
    }
  }
  // The leftover bits are padded with zeros on the right: "f" gives M for 01100, then 110 becomes
  // 11000, which is Y.
  if (bits > 0) text += base32Alphabet[(buffer << (5 - bits)) & 0x1f];
  return text;
}

std::optional<std::vector<std::uint8_t>> base32Decode(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    // Searching exactly 32 characters keeps the array's terminating zero from matching.
    const char* found = std::char_traits<char>::find(base32Alphabet, 32, c);
    if (!found) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(found - base32Alphabet);
    bits += 5;
    if (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  return bytes;
}

}  // namespace kn::testing
