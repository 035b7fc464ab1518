/*
 * Checks what openVault makes, reuses and refuses over successive runs. A TestHost supplies the
 * data directory and usually makes the vault; a LaterRun then opens the same configuration through
 * a second host. State passes between those runs through the files and the secret store, so the
 * tests remove the master key there to reach the keyless cases, and look there for what a run left
 * behind.
 */
#include "core/vault/opened_vault.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/crypto/master_key_store.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::core {
namespace {

// Every file below the data directory, SQLite's side files aside.
std::vector<std::string> vaultFiles(const std::filesystem::path& dataDir) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(dataDir)) return files;
  // The iterator yields directories as well as regular files, so an empty directory is listed too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir)) {
    const std::string name = std::filesystem::relative(entry.path(), dataDir).string();
    // These come and go with database connections and would upset a comparison of two listings.
    if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
    files.push_back(name);
  }
  // Directory order is unspecified, and callers compare whole lists.
  std::sort(files.begin(), files.end());
  return files;
}

host::HostConfig withCreation(host::HostConfig config, bool createVault) {
  config.createVault = createVault;
  return config;
}

// A host over the same directories as `t`, for a later run of another program.
struct LaterRun {
  LaterRun(const kn::testing::TestHost& t, bool createVault) : config(withCreation(t.host.config(), createVault)) {}
  // Members are built in this order: the host needs the config, and the bridge needs both.
  host::HostConfig config;
  host::Host host{config};
  bridge::HostBridge bridge{host.commands(), nullptr, config.dataDir.string()};
};

// A missing key reads as an empty string, so "" in the tests below means that none is stored.
std::string storedMasterKey(bridge::HostBridge& bridge) { return bridge.secrets().get(kMasterKeySecret).value_or(""); }

TEST(OpenVault, AFirstRunMakesTheVaultAndAKeyThatLaterRunsOpenWith) {
  kn::testing::TestHost t;
  Item attachment;
  {
    // This vault is destroyed with the inner scope, before the later runs open theirs.
    OpenedVault vault = openVault(t.bridge);
    EXPECT_TRUE(vault.info.created);
    EXPECT_FALSE(storedMasterKey(t.bridge).empty());
    attachment = vault.repo->addAttachment(std::vector<std::uint8_t>{1, 2, 3}, {"image/png", "a.png"});
  }
  for (const VaultCreation creation : {VaultCreation::FirstRun, VaultCreation::ReadOnly}) {
    LaterRun later(t, creation == VaultCreation::FirstRun);
    OpenedVault vault = openVault(later.bridge, {.creation = creation});
    EXPECT_FALSE(vault.info.created);
    const auto data = vault.repo->getAttachmentData(attachment.id);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->data, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(OpenVault, ReadOnlyCreatesNothing) {
  kn::testing::TestHost t;
  {
    LaterRun reader(t, false);
    EXPECT_APP_ERROR(openVault(reader.bridge, {.creation = VaultCreation::ReadOnly}), VaultMissingError,
                     "vault_missing");
    // The refused opening leaves no database file behind, only the blobs entry.
    EXPECT_EQ(vaultFiles(reader.config.dataDir), std::vector<std::string>{"blobs"});
    EXPECT_FALSE(reader.host.secrets().get(host::kDbKeySecretName));
  }
  // An empty vault without a master key: readable with a key of this run, none stored.
  openVault(t.bridge).repo.reset();
  // The first opening stored a key; without it the vault is empty and keyless.
  t.bridge.secrets().remove(kMasterKeySecret);
  const std::vector<std::string> before = vaultFiles(t.host.config().dataDir);
  LaterRun reader(t, false);
  OpenedVault vault = openVault(reader.bridge, {.creation = VaultCreation::ReadOnly});
  EXPECT_TRUE(vault.repo->listNotes().empty());
  EXPECT_EQ(storedMasterKey(reader.bridge), "");
  EXPECT_EQ(vaultFiles(reader.config.dataDir), before);
}

TEST(OpenVault, AVaultWithItemsButNoMasterKeyIsRefusedInEitherMode) {
  kn::testing::TestHost t;
  // One item is enough to turn a missing key from something openVault may make into an error.
  openVault(t.bridge).repo->createNote({});
  t.bridge.secrets().remove(kMasterKeySecret);
  for (const VaultCreation creation : {VaultCreation::FirstRun, VaultCreation::ReadOnly}) {
    LaterRun later(t, creation == VaultCreation::FirstRun);
    EXPECT_APP_ERROR(openVault(later.bridge, {.creation = creation}), MasterKeyMissingError,
                     "master key missing for a vault that holds items");
    // A fresh key stored here would let a later run open the vault with a key its items never had.
    EXPECT_EQ(storedMasterKey(later.bridge), "");
  }
}

TEST(OpenVault, TheLockStepRunsAfterBootAndBeforeAnyKeyIsMade) {
  kn::testing::TestHost t;
  bool databaseOpen = false;
  EXPECT_THROW(openVault(t.bridge, {.lock = [&]() -> std::shared_ptr<void> {
                           // Recorded inside the lock step, since only there does it show that
                           // boot had already created the database.
                           databaseOpen = std::filesystem::exists(t.host.config().dataDir / "kestrelnote.db");
                           throw AppError("cancelled");
                         }}),
               AppError);
  EXPECT_TRUE(databaseOpen);
  // The throw ended the opening before the master key step.
  EXPECT_EQ(storedMasterKey(t.bridge), "");

  const auto held = std::make_shared<int>(7);
  OpenedVault vault = openVault(t.bridge, {.lock = [held] { return std::static_pointer_cast<void>(held); }});
  // Pointer equality: the vault keeps the very object the lock step answered.
  EXPECT_EQ(vault.vaultLock, held);
  EXPECT_FALSE(storedMasterKey(t.bridge).empty());
}

TEST(OpenVault, OnlyTheLockHolderCollectsLeftoverBlobs) {
  kn::testing::TestHost t;
  const std::string leftover(64, 'c');
  struct Row {
    bool locked;
    bool kept;
  };
  // The unlocked row goes first and leaves the blob in place; the locked row then deletes it.
  for (const Row row : {Row{false, true}, Row{true, false}}) {
    t.bridge.blobs().put(leftover, {9});
    // A null answer leaves vaultLock empty, which makes collectLeftoverBlobs return early.
    OpenedVault vault = openVault(
        t.bridge, {.lock = [&]() -> std::shared_ptr<void> { return row.locked ? std::make_shared<int>(1) : nullptr; }});
    vault.collectLeftoverBlobs();
    EXPECT_EQ(t.bridge.blobs().has(leftover), row.kept) << "locked " << row.locked;
  }
}

}  // namespace
}  // namespace kn::core
