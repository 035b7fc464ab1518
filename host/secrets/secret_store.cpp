/*
 * Turns the configuration into a store: the backend is resolved first, which may probe and record,
 * then the matching class is built for the configured service.
 */
#include "host/secrets/secret_store.h"

#include "host/secrets/file_secret_store.h"
#include "host/secrets/keyring_secret_store.h"
#include "host/secrets/secret_backend_choice.h"

namespace kn::host {

std::unique_ptr<SecretStore> openSecretStore(const HostConfig& config) {
  if (resolveSecretBackend(config, secretServiceAnswers) == SecretBackendChoice::Keyring)
    return std::make_unique<KeyringSecretStore>(config.service);
  return std::make_unique<FileSecretStore>(config.secretFileDir, config.service);
}

}  // namespace kn::host
