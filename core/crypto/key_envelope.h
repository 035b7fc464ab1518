#pragma once
// Key envelopes: the master key wrapped once under a password (`pw`) and once under the
// recovery key (`rk`), as compact JSON that a server or a storage target keeps. Written
// only as version 2; version 1 (whose `pw` box is keyed by the stretched password
// itself) is still opened. Every operation that takes a password hashes it exactly once
// (blocking, see password_stretch.h) and checks the envelope's parameters first. A
// failed open changes nothing. Errors are AppError subclasses whose texts never carry
// secret material.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/crypto/kdf_params.h"
#include "core/crypto/secret_bytes.h"
#include "host/api/command.h"

namespace kn::core {

// One sealed copy of the master key, both fields base64.
struct EnvelopeBox {
  std::string nonce;
  std::string ct;
};

struct KeyEnvelope {
  int version = 2;
  KdfParams kdf;
  std::string salt;  // base64 of 16 bytes
  EnvelopeBox pw;
  EnvelopeBox rk;
};

struct NewEnvelopeInput {
  std::span<const std::uint8_t> mk;
  std::string_view password;
  std::span<const std::uint8_t> recoveryKey;
  KdfParams kdf = kDefaultKdf;
};

struct CreatedEnvelope {
  std::string envelope;
  std::string salt;  // base64
  KdfParams kdf;
  SecretBytes authKey;
  SecretBytes rkAuth;
};

// For sign-up and a new storage-target vault. Throws MalformedDataError("master key must
// be 32 bytes"), InvalidRecoveryKeyError for a recovery key that is not 32 bytes, and
// UnsupportedFormatError for parameters outside the range.
CreatedEnvelope createEnvelope(const NewEnvelopeInput& input);

// Checks structure, version, parameters and salt; never hashes.
KeyEnvelope parseEnvelope(std::string_view text);

// Throws WrongSecretError("wrong password") when the password does not open `pw`.
SecretBytes openEnvelopeWithPassword(std::string_view text, std::string_view password);

// Version 2 only ("envelope is not v2"); `kekPw` from deriveLoginKeys.
SecretBytes openEnvelopeWithKek(std::string_view text, std::span<const std::uint8_t> kekPw);

// The recovery key as text (parsed first) or as its 32 bytes. Throws
// WrongSecretError("wrong recovery key").
SecretBytes openEnvelopeWithRecoveryKey(std::string_view text, std::string_view recoveryKeyText);
SecretBytes openEnvelopeWithRecoveryKey(std::string_view text, std::span<const std::uint8_t> recoveryKey);

struct PasswordCredential {
  std::string password;
};
struct RecoveryKeyCredential {
  std::string recoveryKey;  // the text form
};
using EnvelopeCredential = std::variant<PasswordCredential, RecoveryKeyCredential>;

struct RewrappedEnvelope {
  SecretBytes mk;
  std::string envelope;
  std::string salt;  // base64
  KdfParams kdf;
  SecretBytes authKey;
};

// A password change or a recovery sign-in: opens the master key with `credential` and
// wraps it under `newPassword` in a new version 2 envelope with a new salt and the old
// `rk` box unchanged, so the recovery key keeps working. Without `kdf` the parameters
// are the envelope's, raised to at least the default set.
RewrappedEnvelope rewrapEnvelope(std::string_view text, const EnvelopeCredential& credential,
                                 std::string_view newPassword, std::optional<KdfParams> kdf = std::nullopt);

}  // namespace kn::core
