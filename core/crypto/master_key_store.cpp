/*
 * Moves master keys between raw bytes and the base64 text held in the secret store, wiping the
 * temporary text after use. The current key and the next key go through the same read and write
 * helpers under different names, and a first-run key is read back before it is handed out.
 */
#include "core/crypto/master_key_store.h"

#include "bridge/app_error.h"
#include "core/crypto/base64.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {

std::optional<SecretBytes> MasterKeyStore::readKey(const char* name) {
  initCrypto();
  std::optional<std::string> text = secrets_.get(name);
  if (!text) return std::nullopt;
  std::optional<SecretBytes> mk = secretFromBase64(*text);
  // Wiped before the result is checked, so text that fails to decode is cleared too.
  wipeString(*text);
  if (!mk) throw MalformedDataError("invalid base64");
  return mk;
}

void MasterKeyStore::writeKey(const char* name, std::span<const std::uint8_t> mk) {
  initCrypto();
  std::string text = toBase64(mk);
  secrets_.set(name, text);
  wipeString(text);
}

StoredMasterKey MasterKeyStore::getMasterKey() {
  // readKey also initializes the crypto library when nothing is stored, which the key generation
  // below relies on.
  if (std::optional<SecretBytes> mk = readKey(kMasterKeySecret)) return {std::move(*mk), false};
  SecretBytes mk = newMasterKey();
  std::string written = toBase64(mk);
  secrets_.set(kMasterKeySecret, written);
  std::optional<std::string> read = secrets_.get(kMasterKeySecret);
  // Must be settled before the wipes, which destroy both texts being compared. A missing entry and
  // a different one both count as not persisted.
  bool persisted = read && *read == written;
  wipeString(written);
  if (read) wipeString(*read);
  if (!persisted) throw AppError("secure store did not persist the master key");
  return {std::move(mk), true};
}

void MasterKeyStore::setMasterKey(std::span<const std::uint8_t> mk) { writeKey(kMasterKeySecret, mk); }

std::optional<SecretBytes> MasterKeyStore::getNextMasterKey() { return readKey(kMasterKeyNextSecret); }

void MasterKeyStore::setNextMasterKey(std::span<const std::uint8_t> mk) { writeKey(kMasterKeyNextSecret, mk); }

void MasterKeyStore::clearNextMasterKey() { secrets_.remove(kMasterKeyNextSecret); }

}  // namespace kn::core
