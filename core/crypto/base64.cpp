#include "core/crypto/base64.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "core/crypto/crypto_init.h"

namespace kn::core {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

// Decodes into `out` (at least the decoded size) and answers the decoded length.
std::optional<std::size_t> decodeInto(std::string_view text, std::uint8_t* out, std::size_t capacity) {
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, capacity, text.data(), text.size(), nullptr, &length, &end, kVariant) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  return length;
}

std::size_t decodedCapacity(std::string_view text) { return text.size() / 4 * 3 + 3; }

constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t k = 0; k < alphabet.size(); ++k) values[static_cast<unsigned char>(alphabet[k])] = std::uint8_t(k);
  return values;
}();

std::uint8_t digit(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// What libsodium's decoder accepts, by table: a pulled page is mostly base64, and the
// constant-time decoder took a ninth of a pull. Timing can only leak what is decoded, and
// these texts are ciphertext anyway; secrets keep the constant-time path.
std::optional<Bytes> decodePublic(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  if (text.empty()) return out;
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(text.size() / 4 * 3 - padding);
  const std::size_t fullQuads = text.size() / 4 - (padding ? 1 : 0);
  std::uint8_t* to = out.data();
  const char* from = text.data();
  for (std::size_t q = 0; q < fullQuads; ++q, from += 4, to += 3) {
    const std::uint8_t a = digit(from[0]), b = digit(from[1]), c = digit(from[2]), d = digit(from[3]);
    if (((a | b | c | d) & 0xC0) != 0) return std::nullopt;  // digits are below 64
    const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | d;
    to[0] = std::uint8_t(bits >> 16);
    to[1] = std::uint8_t(bits >> 8);
    to[2] = std::uint8_t(bits);
  }
  if (!padding) return out;
  // The last quad: two digits and "==" (one byte) or three and "=" (two), the bits below
  // the last byte zero, as the canonical form has them.
  const std::uint8_t a = digit(from[0]), b = digit(from[1]);
  const std::uint8_t c = padding == 1 ? digit(from[2]) : 0;
  if (((a | b | c) & 0xC0) != 0) return std::nullopt;
  const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
  if ((bits & (padding == 2 ? 0xFFFFu : 0xFFu)) != 0) return std::nullopt;
  to[0] = std::uint8_t(bits >> 16);
  if (padding == 1) to[1] = std::uint8_t(bits >> 8);
  return out;
}

}  // namespace

std::string toBase64(std::span<const std::uint8_t> bytes) {
  requireCrypto();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<Bytes> fromBase64(std::string_view text) {
  requireCrypto();
  return decodePublic(text);
}

std::optional<SecretBytes> secretFromBase64(std::string_view text) {
  requireCrypto();
  SecretBytes out(decodedCapacity(text));
  auto length = decodeInto(text, out.data(), out.size());
  if (!length) return std::nullopt;
  out.truncate(*length);
  return out;
}

}  // namespace kn::core
