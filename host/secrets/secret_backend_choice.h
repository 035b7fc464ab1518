#pragma once
// Which secret backend a start uses. An explicit setting wins. The automatic choice is
// made once, recorded beside the file store and kept by every later start: switching
// would hide the database key and look like a lost key.

#include <functional>

#include "host/lib/host_config.h"

namespace kn::host {

// Keyring or File, never Auto. Without a record, `secretServiceAnswers` decides and the
// answer is recorded durably before it is used. Throws SecretStoreError when the record
// cannot be read or written, or names no backend.
SecretBackendChoice resolveSecretBackend(const HostConfig& config, const std::function<bool()>& secretServiceAnswers);

}  // namespace kn::host
