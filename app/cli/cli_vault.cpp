#include "app/cli/cli_vault.h"

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/vault_master_key.h"
#include "i18n/texts.h"

namespace kn::cli {
namespace {

// Markers that destructive account steps leave until they have finished.
constexpr const char* kUnfinishedSteps[] = {"lw.masterKeyNext.v1", "lw.wipePending.v1", "lw.accountDeleted.v1"};

host::HostConfig withAccess(host::HostConfig config, VaultAccess access) {
  config.createVault = access != VaultAccess::Read;
  return config;
}

}  // namespace

CliVault::CliVault(host::HostConfig config, VaultAccess access, i18n::Language language)
    : language_(language), access_(access), host_(withAccess(std::move(config), access)) {
  try {
    apiUrl_ = bridge_.boot().apiUrl;
  } catch (const AppError& e) {
    const std::string_view text = e.what();
    if (text == "key_missing") throw CliError(i18n::tr(language_, "cli.keyMissing"));
    if (text == "vault_missing")
      throw CliError(i18n::tr(language_, "cli.vaultMissing", {{"dir", host_.config().dataDir.string()}}));
    throw;
  }
  // A writer holds the lock before it may make the master key: two first starts at once
  // (the app, another tool) would otherwise each store a key of their own.
  if (access != VaultAccess::Read) requireWritable();
  store_ = core::ItemStore::open(bridge_.driver());
  core::initCrypto();
  core::MasterKeyStore keys(bridge_.secrets());
  const core::NewMasterKey newKey =
      access == VaultAccess::Read ? core::NewMasterKey::RunOnly : core::NewMasterKey::Store;
  core::SecretBytes mk;
  try {
    mk = core::openVaultMasterKey(keys, *store_, newKey);
  } catch (const MasterKeyMissingError&) {
    throw CliError(i18n::tr(language_, "cli.masterKeyMissing"));
  }
  repo_ = std::make_unique<core::Repository>(*store_, bridge_.blobs(), core::deriveVaultKeys(mk));
  repo_->setLanguage(language_);
  // Blobs of an import that was killed before its commit. Holds live only in the memory
  // of the process that took them, so only the holder of the write lock may judge which
  // blobs nobody holds: no other process can be writing now. Collecting is housekeeping;
  // a blob it fails to delete stays for the next writer.
  if (lock_) {
    try {
      repo_->collectGarbageBlobs();
    } catch (const std::exception&) {
    }
  }
}

void CliVault::requireWritable() {
  if (lock_) return;
  lock_ = host::VaultLock::tryAcquire(host_.config().dataDir);
  if (!lock_) throw CliError(i18n::tr(language_, "cli.appWriting"));
  if (access_ == VaultAccess::Account) return;
  for (const char* marker : kUnfinishedSteps) {
    if (bridge_.secrets().get(marker)) {
      lock_.reset();
      throw CliError(i18n::tr(language_, "cli.accountStep"));
    }
  }
}

}  // namespace kn::cli
