#pragma once
// Rules shared by both secret backends: how a name becomes an entry, which values may be
// stored, and the wording of backend failures.

#include <string>
#include <string_view>

#include "host/secrets/secret_store.h"

namespace kn::host {

// "{service}/{name}".
std::string secretTargetName(const std::string& service, const std::string& name);

// Throws SecretStoreError unless the value is UTF-8 of at most kMaxSecretBytes bytes.
void requireStorableSecret(const std::string& value);

// "credential manager: error {detail}". The detail must never carry a secret value.
SecretStoreError secretBackendError(std::string_view detail);

}  // namespace kn::host
