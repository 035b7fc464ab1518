/*
 * Connects a storage target with the envelope format. Creating wraps a master key under a password
 * and a fresh recovery key and stores the result; opening fetches the envelope and unwraps it with
 * the password. Both paths then derive the subkeys and return them with the stored version.
 */
#include "core/crypto/target_envelope.h"

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/key_envelope.h"
#include "core/crypto/recovery_key.h"

namespace kn::core {

TargetKeys createTargetEnvelope(KeyEnvelopeTarget& target, std::string_view password,
                                const NewTargetEnvelopeOptions& options) {
  initCrypto();
  // Checked before any hashing or storing, so a key of the wrong size leaves the target untouched.
  if (options.mk && options.mk->size() != kKeyBytes) throw AppError("master key must be 32 bytes");
  SecretBytes mk = options.mk ? SecretBytes(*options.mk) : newMasterKey();
  SecretBytes recoveryKey = newRecoveryKey();
  CreatedEnvelope created = createEnvelope({mk, password, recoveryKey, options.kdf});
  // Expecting version 0 lets the target refuse when an envelope is already there; the new keys are
  // then dropped without being returned.
  KeyEnvelopePut put = target.putKeyEnvelope(created.envelope, 0);
  if (!put.ok) throw EnvelopeExistsError("key envelope already exists");
  return TargetKeys{deriveVaultKeys(mk), put.version, formatRecoveryKey(recoveryKey)};
}

TargetKeys openTargetEnvelope(KeyEnvelopeTarget& target, std::string_view password) {
  initCrypto();
  std::optional<KeyEnvelopeRecord> record = target.getKeyEnvelope();
  if (!record) throw EnvelopeMissingError("no key envelope on server");
  return TargetKeys{deriveVaultKeys(openEnvelopeWithPassword(record->envelope, password)), record->version, {}};
}

}  // namespace kn::core
