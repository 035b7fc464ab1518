#pragma once
// The vault as the command-line tool opens it: the same host, data directory, secret
// store and key bootstrap as the app, plus the guard that refuses to write while the
// app (or another tool) may be writing or an account step is unfinished.

#include <memory>
#include <string>

#include "bridge/host_bridge.h"
#include "core/vault/opened_vault.h"
#include "host/lib/host.h"
#include "i18n/language.h"

namespace kn::cli {

// Thrown with a text meant for the user, already localised.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Readers create nothing: no directory, database, key or secret, not even on a first run.
// Writers make what a first run needs and hold the write lock from the start; the account
// and sync commands do too, and leave an unfinished account step to the account manager,
// which completes it.
enum class VaultAccess { Read, Write, Account };

class CliVault {
 public:
  // Boots the database, opens the item store and reads the master key; a writer makes
  // what a first run needs, a reader of an empty vault without a master key holds one
  // for this run only. Throws CliError for a missing vault, database key or master key,
  // AppError otherwise.
  CliVault(host::HostConfig config, VaultAccess access, i18n::Language language);

  // Takes the write lock and, unless opened for Account, checks the account markers;
  // throws CliError when writing is not allowed now. Idempotent.
  void requireWritable();

  core::ItemStore& store() { return *vault_.store; }
  core::Repository& repo() { return *vault_.repo; }
  core::MasterKeyStore& keyStore() { return *vault_.keyStore; }
  bridge::HostBridge& bridge() { return bridge_; }
  i18n::Language language() const { return language_; }
  // The cloud API address boot reported.
  const std::string& apiUrl() const { return vault_.info.apiUrl; }

 private:
  // The write lock, after the account markers allow writing; throws CliError otherwise.
  std::shared_ptr<void> takeWriteLock();

  i18n::Language language_;
  VaultAccess access_;
  host::Host host_;
  bridge::HostBridge bridge_{host_.commands(), nullptr, host_.config().dataDir.string()};
  core::OpenedVault vault_;
};

}  // namespace kn::cli
