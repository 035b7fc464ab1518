#pragma once
// Key envelopes kept by a storage target itself (the Dropbox folder): create the first
// one, or open the one that is there. Both hash the password once and block meanwhile.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/kdf_params.h"
#include "core/crypto/vault_keys.h"

namespace kn::core {

struct KeyEnvelopeRecord {
  std::string envelope;
  std::int64_t version = 0;
};

struct KeyEnvelopePut {
  bool ok = false;
  std::int64_t version = 0;  // of the stored record when ok
};

// What a target offers for its envelope. Implementations raise their own errors.
class KeyEnvelopeTarget {
 public:
  virtual ~KeyEnvelopeTarget() = default;
  // nullopt when the target holds no envelope.
  virtual std::optional<KeyEnvelopeRecord> getKeyEnvelope() = 0;
  // Stores `envelope` only if the stored version is `expectedVersion` (0: none yet).
  virtual KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) = 0;
};

struct NewTargetEnvelopeOptions {
  std::optional<std::span<const std::uint8_t>> mk;  // a new master key when absent
  KdfParams kdf = kDefaultKdf;
};

struct TargetKeys {
  VaultKeys keys;
  std::int64_t envelopeVersion = 0;
  std::string recoveryKey;  // grouped text, only from createTargetEnvelope
};

// Makes a recovery key and an envelope and stores it as the target's first. Throws
// AppError("master key must be 32 bytes") for a given key of another size and
// EnvelopeExistsError("key envelope already exists") when the target already has one.
TargetKeys createTargetEnvelope(KeyEnvelopeTarget& target, std::string_view password,
                                const NewTargetEnvelopeOptions& options = {});

// Throws EnvelopeMissingError("no key envelope on server") when there is none, and the
// errors of openEnvelopeWithPassword.
TargetKeys openTargetEnvelope(KeyEnvelopeTarget& target, std::string_view password);

}  // namespace kn::core
