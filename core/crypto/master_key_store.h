#pragma once
// The master key as the device keeps it: base64 text in the secret store, read or made
// on first run, plus the slot that holds a key being switched to until every attachment
// has been re-sealed under it. Synchronous; as thread-safe as the secret store it wraps.

#include <optional>
#include <span>
#include <string>

#include "bridge/host_bridge.h"
#include "core/crypto/secret_bytes.h"

namespace kn::core {

inline constexpr const char* kMasterKeySecret = "lw.masterKey.v1";
inline constexpr const char* kMasterKeyNextSecret = "lw.masterKeyNext.v1";

struct StoredMasterKey {
  SecretBytes mk;
  bool created = false;  // made and stored by this call
};

class MasterKeyStore {
 public:
  // `secrets` must outlive the store.
  explicit MasterKeyStore(bridge::HostBridge::Secrets& secrets) : secrets_(secrets) {}

  // The stored key, or a new one stored now. Throws AppError("secure store did not
  // persist the master key") when the store does not give back what was written (the
  // vault must not open then), MalformedDataError("invalid base64") for a stored text
  // that is not base64, and the secret store's own errors.
  StoredMasterKey getMasterKey();
  // The stored key, or none; never makes one. Throws like getMasterKey.
  std::optional<SecretBytes> readMasterKey() { return readKey(kMasterKeySecret); }
  void setMasterKey(std::span<const std::uint8_t> mk);

  // The key being switched to, if a switch is under way.
  std::optional<SecretBytes> getNextMasterKey();
  void setNextMasterKey(std::span<const std::uint8_t> mk);
  void clearNextMasterKey();

  // The other names, passed through.
  std::optional<std::string> get(const std::string& name) { return secrets_.get(name); }
  void set(const std::string& name, const std::string& value) { secrets_.set(name, value); }
  void remove(const std::string& name) { secrets_.remove(name); }

 private:
  std::optional<SecretBytes> readKey(const char* name);
  void writeKey(const char* name, std::span<const std::uint8_t> mk);

  bridge::HostBridge::Secrets& secrets_;
};

}  // namespace kn::core
