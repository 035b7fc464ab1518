/*
 * Converts a 32-byte recovery key to and from grouped base32 text and derives two keys from it.
 * Formatting and parsing both move bits through a small accumulator, most significant first, and
 * use the same alphabet. The derivations share one keyed hash and differ only in the message they
 * feed it.
 */
#include "core/crypto/recovery_key.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 256 bits at five per letter need 52 letters; these carry 260 bits, so four are spare.
constexpr std::size_t kLetters = 52;

[[noreturn]] void invalidFormat() { throw InvalidRecoveryKeyError("invalid recovery key format"); }

int letterValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

SecretBytes keyedHash(std::span<const std::uint8_t> recoveryKey, std::string_view message) {
  requireCrypto();
  if (recoveryKey.size() != kKeyBytes) invalidFormat();
  SecretBytes out(kKeyBytes);
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     recoveryKey.data(), recoveryKey.size());
  return out;
}

}  // namespace

SecretBytes newRecoveryKey() { return newMasterKey(); }

std::string formatRecoveryKey(std::span<const std::uint8_t> bytes) {
  std::string letters;
  unsigned buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      // Bytes 00 01 give the values 0, 0, 0 and a leftover 1 bit, which the padding below turns
      // into 16: "AAAQ".
      letters += kAlphabet[(buffer >> bits) & 31];
    }
  }
  if (bits > 0) letters += kAlphabet[(buffer << (5 - bits)) & 31];
  std::string grouped;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i > 0 && i % 4 == 0) grouped += '-';
    grouped += letters[i];
  }
  wipeString(letters);
  return grouped;
}

SecretBytes parseRecoveryKey(std::string_view text) {
  std::string letters;
  // The destructor wipes the letters on every way out, including the throws below.
  struct Wipe {
    std::string& s;
    ~Wipe() { wipeString(s); }
  } wipe{letters};
  // A key pasted from a document or a chat often comes with no-break or thin spaces
  // between its groups, so every White_Space character separates, not only ASCII ones.
  for (std::size_t at = 0; at < text.size();) {
    UChar32 c = 0;
    // U8_NEXT advances the index and yields a negative value for malformed UTF-8, hence the sign
    // test before the white-space lookup.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, text.size(), c);
    if (c == '-' || (c >= 0 && u_isUWhiteSpace(c))) continue;
    // Must precede the narrowing casts: U+0141 cut to one byte would pass as 'A'.
    if (c < 0 || c > 0x7F) invalidFormat();
    letters += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  }
  // The exact count also bounds the writes below to 32 bytes.
  if (letters.size() != kLetters) invalidFormat();
  SecretBytes out(kKeyBytes);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t n = 0;
  for (char c : letters) {
    int v = letterValue(c);
    if (v < 0) invalidFormat();
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data()[n++] = static_cast<std::uint8_t>(buffer >> bits);
    }
  }
  // Four bits remain here. Ignoring them would let 16 different last letters decode to the same
  // key.
  if ((buffer & ((1u << bits) - 1)) != 0) invalidFormat();
  sodium_memzero(&buffer, sizeof buffer);
  return out;
}

SecretBytes recoveryKek(std::span<const std::uint8_t> recoveryKey) {
  return keyedHash(recoveryKey, "lanternwood:recovery-kek:v1");
}

SecretBytes recoveryAuthKey(std::span<const std::uint8_t> recoveryKey) {
  return keyedHash(recoveryKey, "lanternwood:recovery-auth:v1");
}

SecretBytes recoveryAuthKey(std::string_view recoveryKeyText) {
  return recoveryAuthKey(parseRecoveryKey(recoveryKeyText));
}

}  // namespace kn::core
