/*
 * Builds entry names, checks values before they are stored and words backend errors.
 */
#include "host/secrets/secret_rules.h"

#include "host/api/utf8.h"

namespace kn::host {

std::string secretTargetName(const std::string& service, const std::string& name) { return service + "/" + name; }

void requireStorableSecret(const std::string& value) {
  // Counted in bytes: 2560 passes, 2561 throws before the UTF-8 check runs.
  if (value.size() > kMaxSecretBytes) throw SecretStoreError("credential manager: value is too large");
  if (!utf8::isValid(value)) throw SecretStoreError("credential value is not UTF-8");
}

SecretStoreError secretBackendError(std::string_view detail) {
  return SecretStoreError("credential manager: error " + std::string(detail));
}

}  // namespace kn::host
