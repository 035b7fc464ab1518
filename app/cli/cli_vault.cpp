#include "app/cli/cli_vault.h"

#include "core/crypto/crypto_init.h"
#include "core/crypto/master_key_store.h"
#include "i18n/texts.h"

namespace kn::cli {
namespace {

// Markers that destructive account steps leave until they have finished.
constexpr const char* kUnfinishedSteps[] = {"lw.masterKeyNext.v1", "lw.wipePending.v1", "lw.accountDeleted.v1"};

}  // namespace

CliVault::CliVault(host::HostConfig config, i18n::Language language) : language_(language), host_(std::move(config)) {
  try {
    bridge_.boot();
  } catch (const AppError& e) {
    if (std::string_view(e.what()) == "key_missing") throw CliError(i18n::tr(language_, "cli.keyMissing"));
    throw;
  }
  store_ = core::ItemStore::open(bridge_.driver());
  core::initCrypto();
  core::MasterKeyStore keys(bridge_.secrets());
  const core::StoredMasterKey stored = keys.getMasterKey();
  repo_ = std::make_unique<core::Repository>(*store_, bridge_.blobs(), core::deriveVaultKeys(stored.mk));
  repo_->setLanguage(language_);
}

void CliVault::requireWritable() {
  if (lock_) return;
  lock_ = host::VaultLock::tryAcquire(host_.config().dataDir);
  if (!lock_) throw CliError(i18n::tr(language_, "cli.appWriting"));
  for (const char* marker : kUnfinishedSteps) {
    if (bridge_.secrets().get(marker)) {
      lock_.reset();
      throw CliError(i18n::tr(language_, "cli.accountStep"));
    }
  }
}

}  // namespace kn::cli
