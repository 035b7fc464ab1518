/*
 * Turns a PIN into a record and checks a typed PIN against one. The salt and the cost travel in
 * the record, so checkPin() repeats the hash with the values it was made with, even if the
 * constants change later. hashPin() does not test the PIN; isValidPin() is a separate step for the
 * caller.
 */
#include "ui/lock/pin_hash.h"

#include <sodium.h>

#include <span>

#include "core/crypto/base64.h"
#include "core/crypto/password_hash_hook.h"

namespace kn::ui {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool isValidPin(std::string_view text) {
  if (text.size() < 4 || text.size() > 8) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

PinRecord hashPin(std::string_view pin) {
  core::Bytes salt(kPinSaltBytes);
  randombytes_buf(salt.data(), salt.size());
  const core::SecretBytes hash = core::hashPassword(kPinHashBytes, bytesOf(pin), salt, kPinOps, kPinMem);
  return {.salt = core::toBase64(salt),
          .hash = core::toBase64(hash),
          .ops = kPinOps,
          .mem = kPinMem,
          .len = static_cast<int>(pin.size())};
}

bool checkPin(std::string_view pin, const PinRecord& record) {
  const auto salt = core::fromBase64(record.salt);
  const auto expected = core::fromBase64(record.hash);
  // Tested before hashing, so a damaged record is refused without the cost of a hash.
  if (!salt || salt->size() != kPinSaltBytes || !expected || expected->size() != kPinHashBytes) return false;
  const core::SecretBytes actual =
      core::hashPassword(expected->size(), bytesOf(pin), *salt, record.ops, static_cast<std::size_t>(record.mem));
  if (actual.size() != expected->size()) return false;
  std::uint8_t difference = 0;
  // Differences are gathered without leaving early.
  for (std::size_t i = 0; i < actual.size(); ++i) difference |= actual.data()[i] ^ (*expected)[i];
  return difference == 0;
}

}  // namespace kn::ui
