#pragma once
// The account side of the Kestrelnote Cloud: sign-up around the vault's master key,
// sign-in by password (with a TOTP code and device replacement) or by recovery key,
// password change by re-wrapping the key envelope, two-factor setup, devices, history,
// logout and deletion. The password never leaves the device: the server sees only the
// `authKey` derived beside the key that wraps the master key. Calls block (network and
// Argon2id) and are independent; callers serialise them. Nothing is stored here: the
// account manager decides what to keep after a success.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/host_bridge.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/key_envelope.h"
#include "core/crypto/password_stretch.h"
#include "core/crypto/secret_bytes.h"
#include "core/crypto/vault_keys.h"
#include "sync/cloud/cloud_fetch.h"

namespace kn::sync {

struct AuthClientOptions {
  std::string baseUrl;
  TokenSource token;  // none: calls that need a session fail before any request
  Fetch fetch;
  core::KdfParams minKdf = core::kDefaultKdf;  // the weakest parameters any derivation accepts
};

struct Prelogin {
  std::string salt;  // base64 of 16 bytes
  core::KdfParams kdf;
  std::string kdfText;  // the server's `kdf` object as JSON text, as the login cache compares it
};

// The last login-key derivation, kept by the caller in memory so that a repeated sign-in
// (with the TOTP code the first attempt asked for) hashes the password only once.
struct LoginCacheEntry {
  std::string email;  // normalised
  core::SecretBytes password;
  std::string salt;
  std::string kdfText;
  core::PasswordKeys keys;
};
struct LoginCache {
  std::optional<LoginCacheEntry> current;
};

struct SignUpInput {
  std::string email;
  std::string password;
  bridge::DeviceInfo device;
  std::optional<core::SecretBytes> mk;  // the device's master key; a new one when absent
  std::optional<core::KdfParams> kdf;   // the default set when absent
};

struct SignInInput {
  std::string email;
  std::string password;
  std::optional<std::string> totp;
  std::optional<std::string> replaceDeviceId;
  LoginCache* cache = nullptr;
  bridge::DeviceInfo device;
};

struct RecoverySignInInput {
  std::string email;
  std::string recoveryKey;  // the text the user wrote down
  std::string newPassword;
  std::optional<core::KdfParams> kdf;
  std::optional<std::string> replaceDeviceId;
  bridge::DeviceInfo device;
};

struct SignUpResult {
  std::string token;
  std::string userId;
  std::string deviceId;
  core::VaultKeys keys;
  std::int64_t envelopeVersion = 0;
  std::string recoveryKey;  // grouped text, to be confirmed by the user
};

struct SignInResult {
  std::string token;
  std::string userId;
  std::string deviceId;
  core::VaultKeys keys;
  std::int64_t envelopeVersion = 0;
};

// What proves the old credential to the server at a re-wrap: {authKey} or {rkAuth}.
struct CredentialProof {
  const char* field;   // "authKey" or "rkAuth"
  std::string base64;  // of the derived key
};

struct AccountInfo {
  std::optional<std::string> email;
  bool totpEnabled = false;
  std::int64_t trafficUsed = 0;
  std::int64_t trafficResetAt = 0;
  std::int64_t devices = 0;
  std::int64_t blobBytes = 0;
  std::int64_t blobCount = 0;
  std::int64_t maxTrafficBytesPerMonth = 0;
  std::int64_t maxBlobBytesTotal = 0;
  std::int64_t historyDays = 0;
};

struct CloudDevice {
  std::string id;
  std::string name;
  std::string platform;
  std::int64_t lastSeenAt = 0;
  bool current = false;  // the calling device
};

struct HistoryVersion {
  std::int64_t rev = 0;
  std::int64_t replacedAt = 0;
  std::string blob;  // sealed item text
};

// The devices of a device list as the server sends it (also DeviceLimitError::devices);
// ProtocolError "bad devices response" for entries of the wrong shape.
std::vector<CloudDevice> readDevices(const nlohmann::json& list);

class AuthClient {
 public:
  explicit AuthClient(AuthClientOptions options);

  // The same options with this session token.
  AuthClient withToken(std::string token) const;

  // The generic operations. `session` calls send the token and fail with AppError "this
  // call needs a session token" without a request when there is none.
  bridge::RelayResponse call(const std::string& method, const std::string& path,
                             const std::optional<nlohmann::json>& body, bool session = true,
                             std::size_t maxBytes = 0) const;
  nlohmann::json post(const std::string& path, const nlohmann::json& body, bool session = true) const;
  void postVoid(const std::string& path, const nlohmann::json& body) const;
  nlohmann::json get(const std::string& path, std::size_t maxBytes = 0) const;

  Prelogin prelogin(const std::string& email) const;
  SignUpResult signUp(const SignUpInput& input) const;
  SignInResult signIn(const SignInInput& input) const;
  SignInResult signInWithRecoveryKey(const RecoverySignInInput& input) const;
  // The new envelope version; the master key stays, so other devices stay signed in.
  std::int64_t changePassword(const std::string& oldPassword, const std::string& newPassword,
                              std::optional<core::KdfParams> kdf = std::nullopt) const;
  // Wraps the account's master key under `newPassword`, retrying while another device
  // changes the envelope; after three 409 answers AppError "key envelope is being
  // modified concurrently; try again".
  std::int64_t rewrap(const core::EnvelopeCredential& credential, const CredentialProof& proof,
                      const std::string& newPassword, std::optional<core::KdfParams> kdf = std::nullopt) const;
  void deleteAccount(const std::string& password, const std::optional<std::string>& totp = std::nullopt,
                     const std::optional<std::string>& email = std::nullopt) const;

  // The setup answer; its `secret` (checked to be text) is shown to the user.
  nlohmann::json totpSetup() const;
  void totpConfirm(const std::string& code) const;
  void totpDisable(const std::string& password, const std::string& code) const;

  std::vector<CloudDevice> listDevices() const;
  void revokeDevice(const std::string& id) const;
  void logout() const;
  AccountInfo getAccount() const;
  std::vector<HistoryVersion> getHistory(const std::string& itemId) const;

 private:
  std::string sessionToken() const;
  // The account's e-mail, for operations that prove the password again.
  std::string accountEmail() const;
  // {authKey} of `password` for the account of `email`.
  core::PasswordKeys loginKeys(const std::string& email, const std::string& password) const;
  SignInResult finishSignIn(const nlohmann::json& answer) const;

  AuthClientOptions options_;
  std::string base_;
};

}  // namespace kn::sync
