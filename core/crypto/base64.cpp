#include "core/crypto/base64.h"

#include <sodium.h>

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
  Bytes out(decodedCapacity(text));
  auto length = decodeInto(text, out.data(), out.size());
  if (!length) return std::nullopt;
  out.resize(*length);
  return out;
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
