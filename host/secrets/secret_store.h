#pragma once
// Named secrets kept by the system keyring (Secret Service) or by a private file. Names
// map to "{service}/{name}". These raw operations apply no name rule; the page-facing
// commands (registerSecretCommands) add it.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/lib/host_config.h"

namespace kn::host {

class CommandSurface;

// Its text is the command failure shown to the page ("credential manager: error ...").
struct SecretStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxSecretBytes = 2560;

// Where a store looks for secrets, for texts that tell the user where the app asked.
struct SecretStoreLocation {
  std::string collectionLabel;  // the keyring collection's label; empty for the file store
  std::string path;             // the collection's D-Bus object path, or the file's path

  bool operator==(const SecretStoreLocation&) const = default;
};

// Thread-safe. Values are UTF-8 text of at most kMaxSecretBytes bytes.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when nothing is stored under the name.
  virtual std::optional<std::string> get(const std::string& name) = 0;
  // Creates or overwrites; a failed set leaves the previous value.
  virtual void set(const std::string& name, const std::string& value) = 0;
  // Removing a missing name succeeds.
  virtual void remove(const std::string& name) = 0;
  // Never throws; may block like the other calls.
  virtual SecretStoreLocation location() = 0;
};

// Opens the backend the configuration asks for (auto: the recorded earlier choice, else
// the keyring when a Secret Service answers, else the file; the choice is recorded).
// Throws SecretStoreError when the recorded choice cannot be read or written.
std::unique_ptr<SecretStore> openSecretStore(const HostConfig& config);

// secret_get, secret_set, secret_delete with the page's name rule.
void registerSecretCommands(CommandSurface& surface, SecretStore& store);

// The page's name rule: 3–64 bytes, "lw." prefix, [A-Za-z0-9._-], not the host's key.
bool isAllowedSecretName(const std::string& name);

inline constexpr const char* kDbKeySecretName = "lw.dbKey.v1";
// The page's master key, made right after the first boot: boot reads it only to tell a
// first start that was cut off from a vault that was in use.
inline constexpr const char* kMasterKeySecretName = "lw.masterKey.v1";

}  // namespace kn::host
