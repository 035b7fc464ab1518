/*
 * Opens the vault for one command and guards writing to it. The constructor passes takeWriteLock
 * to core::openVault as a callback for writers and turns missing-vault and missing-key errors into
 * localised CliErrors. requireWritable uses the same method for a vault opened without the lock.
 */
#include "app/cli/cli_vault.h"

#include "bridge/app_error.h"
#include "host/lib/vault_lock.h"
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
  core::VaultOpening opening{
      .creation = access == VaultAccess::Read ? core::VaultCreation::ReadOnly : core::VaultCreation::FirstRun,
      .language = language_};
  if (access != VaultAccess::Read) opening.lock = [this] { return takeWriteLock(); };
  try {
    vault_ = core::openVault(bridge_, opening);
  } catch (const DatabaseKeyMissingError&) {
    throw CliError(i18n::tr(language_, "cli.keyMissing"));
  } catch (const VaultMissingError&) {
    throw CliError(i18n::tr(language_, "cli.vaultMissing", {{"dir", host_.config().dataDir.string()}}));
  } catch (const MasterKeyMissingError&) {
    throw CliError(i18n::tr(language_, "cli.masterKeyMissing"));
  }
  // Must follow openVault: a writer refused the lock has thrown by then and removed nothing.
  vault_.collectLeftoverBlobs();
}

void CliVault::requireWritable() {
  // A lock already held is kept, so repeated calls do nothing.
  if (!vault_.vaultLock) vault_.vaultLock = takeWriteLock();
}

std::shared_ptr<void> CliVault::takeWriteLock() {
  std::shared_ptr<void> lock = host::VaultLock::tryAcquire(host_.config().dataDir);
  if (!lock) throw CliError(i18n::tr(language_, "cli.appWriting"));
  if (access_ == VaultAccess::Account) return lock;
  // Checked with the lock held; if a marker is found, the throw drops the local pointer.
  for (const char* marker : kUnfinishedSteps) {
    if (bridge_.secrets().get(marker)) throw CliError(i18n::tr(language_, "cli.accountStep"));
  }
  return lock;
}

}  // namespace kn::cli
