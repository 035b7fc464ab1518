#pragma once
// The vault of one run, opened the same way by the app and by kestrelnote-cli: the host's
// encrypted database, the item store over it, the master key from the secret store and
// the repository. One composition, so the two programs cannot drift apart.
//
// Threads: openVault blocks (database, keyring, key derivation, the caller's lock step);
// call it off the GUI thread. The parts are as thread-safe as their own classes.

#include <functional>
#include <memory>

#include "bridge/host_bridge.h"
#include "core/crypto/master_key_store.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "i18n/language.h"

namespace kn::core {

// What opening may make beside what the host itself creates.
enum class VaultCreation {
  // The app's first run and writing commands: an empty vault without a master key gets
  // one, kept in the secret store.
  FirstRun,
  // Readers: nothing is stored; an empty vault without a master key gets one for this run
  // only. Pair it with a host that may not create the database (HostConfig::createVault
  // false), so no vault file and no database key appear either.
  ReadOnly,
};

struct VaultOpening {
  VaultCreation creation = VaultCreation::FirstRun;
  // Runs once the database is open and before anything of the vault is made; answers the
  // vault lock it took (null: none). What it throws ends the opening.
  std::function<std::shared_ptr<void>()> lock{};
  i18n::Language language = i18n::Language::En;  // of the repository's texts
};

struct OpenedVault {
  // Destroyed members last to first: the repository before the store it writes to, the
  // lock after everything that may write.
  bridge::BootInfo info;
  std::shared_ptr<void> vaultLock;  // null while this run holds no lock
  std::unique_ptr<ItemStore> store;
  std::unique_ptr<MasterKeyStore> keyStore;
  std::unique_ptr<Repository> repo;

  // Deletes the blobs an import killed before its commit left behind. Holds live only in
  // the memory of the process that took them, so only the holder of the vault lock may
  // judge which blobs nobody holds: without the lock nothing happens. Housekeeping: a
  // blob that fails to go stays for the next writer, and no failure is raised.
  void collectLeftoverBlobs();
};

// Readies crypto (passwords stretched on a worker thread), boots the host's database,
// runs `opening.lock`, opens and migrates the item store, reads (or makes, as
// `opening.creation` says) the master key and builds the repository over the store and
// the host's blob store. Throws the bridge's errors as they come (DatabaseKeyMissingError,
// VaultMissingError, the storage errors), MasterKeyMissingError for a vault with items
// but no key, and what `opening.lock` throws.
OpenedVault openVault(bridge::HostBridge& platform, const VaultOpening& opening = {});

}  // namespace kn::core
