#pragma once
// Secrets in the freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret: one item per secret with the attributes "service" and "name", labelled
// "Kestrelnote", in the default collection.

#include "host/secrets/secret_store.h"

namespace kn::host {

class KeyringSecretStore final : public SecretStore {
 public:
  // Connects on first use (libsecret keeps the connection); a missing bus or service
  // fails that call. A locked collection is unlocked through the
  // desktop's prompt where one exists; still locked, it fails instead of reading as
  // "not stored".
  explicit KeyringSecretStore(std::string service);

  std::optional<std::string> get(const std::string& name) override;
  void set(const std::string& name, const std::string& value) override;
  void remove(const std::string& name) override;
  // The collection behind the "default" alias, where new items go. When it cannot be
  // asked (no service, no such alias), the alias itself: label "default", its alias path.
  SecretStoreLocation location() override;

 private:
  const std::string service_;
};

// True when a Secret Service owns or can be activated on the session bus.
bool secretServiceAnswers();

}  // namespace kn::host
