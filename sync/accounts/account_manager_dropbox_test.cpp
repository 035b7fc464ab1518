// The account manager's Dropbox kind over the real parts: each device's loopback
// receiver and relay, the Dropbox stand-in's consent page, token endpoint and files.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "sync/accounts/account_manager.h"
#include "sync/accounts/account_test_support.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"

namespace kn::sync {
namespace {

using test::addAttachment;
using test::attachmentText;
using test::blobOf;
using test::CloudWorld;
using test::Device;
using test::eventually;

// Makes the folder's vault and opens it again, so a second connection with it succeeds; the tests
// of a refused password pass another text.
constexpr const char* kVaultPassword = "correct horse battery";

class DropboxAccountTest : public ::testing::Test {
 protected:
  // `device` connects to the folder that `a` made.
  void join(Device& device) {
    // The folder must already hold a vault, so a Create here means the earlier connection failed.
    // The assertion leaves this helper alone; the calling test runs on after it.
    ASSERT_EQ(device.manager->startDropbox(), DropboxStep::Open);
    EXPECT_EQ(device.manager->dropboxStep(), DropboxStep::Open);
    EXPECT_EQ(device.manager->finishDropbox(kVaultPassword).recoveryKey, std::nullopt);
  }
  // Reads the manager's markers in the local store, such as the one that says a reset of the sync
  // state is still due.
  std::optional<std::string> kv(Device& device, const std::string& key) { return device.store->getKv(key); }
  // The app folder removed on the Dropbox website: the vault and every item `holder` sent.
  void emptyFolder(Device& holder) {
    // Without the key file the next `startDropbox` answers Create. The items are found through the
    // holder's local list, so the holder must have received or sent what is to disappear.
    world.dropbox->deleteFile("/keys.json");
    for (const core::IdEntry& entry : holder.store->list()) world.dropbox->deleteFile("/items/" + entry.id);
  }

  // Stands before the devices because members are built in this order and both devices are built
  // from it; being destroyed in reverse, it is still there while they shut down.
  CloudWorld world;
  Device a{world};
  Device b{world};
};

// Walks both ways of connecting in turn: A meets an empty folder and keeps its key, then B meets
// A's vault and moves its own attachment to that key, and in the end both hold the notes and
// attachments of both.
TEST_F(DropboxAccountTest, ANewFolderKeepsTheLocalKeyAndAnExistingOneIsAdoptedByTheNextDevice) {
  a.repo->createNote({.title = "from A"});
  const core::ItemId fileA = addAttachment(a, "bytes of A");
  const core::BlobId blobA = blobOf(a, fileA);
  // Key and blob id are taken before the connection, because the later comparisons with them are
  // what shows that neither changed.
  const core::SecretBytes keyA = a.storedMasterKey();

  ASSERT_EQ(a.manager->startDropbox(), DropboxStep::Create);
  EXPECT_EQ(a.manager->dropboxStep(), DropboxStep::Create);
  EXPECT_EQ(a.browserVisits, 1);
  const DropboxConnected made = a.manager->finishDropbox(kVaultPassword);
  ASSERT_TRUE(made.recoveryKey);
  EXPECT_EQ(a.manager->getPendingRecoveryKey(), made.recoveryKey);
  EXPECT_EQ(a.manager->dropboxStep(), std::nullopt);
  const AccountState connected = a.manager->state();
  EXPECT_EQ(connected.kind, AccountKind::Dropbox);
  EXPECT_FALSE(connected.recoveryConfirmed);
  EXPECT_TRUE(connected.accountId && !connected.accountId->empty());
  // The stored record must equal the state in memory, since the next start knows the account from
  // that record alone.
  EXPECT_EQ(parseAccountState(a.secret(kAccountSecret).value_or("")), connected);
  EXPECT_TRUE(a.secret(kDropboxRefreshSecret));
  EXPECT_TRUE(a.storedMasterKey() == keyA);
  EXPECT_EQ(blobOf(a, fileA), blobA) << "nothing is re-encrypted for a new folder";
  EXPECT_TRUE(world.dropbox->fileContent("/keys.json"));
  EXPECT_TRUE(a.sync->active());

  // B gets a note and an attachment under its own key first, so that adopting the folder's key has
  // something to re-seal.
  b.repo->createNote({.title = "from B"});
  const core::ItemId fileB = addAttachment(b, "bytes of B");
  const core::BlobId blobB = blobOf(b, fileB);
  join(b);
  // B was given no recovery key, so there is nothing for its user to confirm and the flag starts
  // out true.
  EXPECT_TRUE(b.manager->state().recoveryConfirmed);
  EXPECT_FALSE(b.manager->getPendingRecoveryKey());
  EXPECT_TRUE(b.storedMasterKey() == keyA);
  // The stored key and the key the repository works with are separate places; a switch that
  // changed one of them would leave new writes under a different key after a restart.
  EXPECT_TRUE(b.repo->currentKeys().mk == keyA);
  EXPECT_NE(blobOf(b, fileB), blobB) << "re-sealed under the folder's key";
  EXPECT_EQ(attachmentText(b, fileB), "bytes of B");
  // The next key is kept while a switch is under way. One left here would make the next start
  // settle a switch that is already done.
  EXPECT_FALSE(b.keys.getNextMasterKey());

  // Three runs are needed: A sends its items, B fetches them and sends its own, and A comes back
  // for B's.
  a.syncOnce();
  b.syncOnce();
  a.syncOnce();
  for (Device* device : {&a, &b}) {
    EXPECT_EQ(device->liveNotes(), 2u);
    EXPECT_EQ(device->pending(), 0u);
    EXPECT_EQ(attachmentText(*device, fileA), "bytes of A");
    EXPECT_EQ(attachmentText(*device, fileB), "bytes of B");
  }
  // The refresh token gives access to the folder and belongs in the device's own secrets, so the
  // key file that lies in the folder must not contain it.
  for (Device* device : {&a, &b})
    for (const std::string& secret : {device->secret(kDropboxRefreshSecret).value()})
      EXPECT_FALSE(world.dropbox->fileContent("/keys.json")->find(secret) != std::string::npos);
}

// Both devices look into the folder while it is empty, so both are told Create. A finishes first,
// and B's attempt to make a vault then meets A's.
TEST_F(DropboxAccountTest, AVaultMadeByAnotherDeviceMeanwhileIsOpenedOnTheNextAttempt) {
  ASSERT_EQ(a.manager->startDropbox(), DropboxStep::Create);
  ASSERT_EQ(b.manager->startDropbox(), DropboxStep::Create);
  a.manager->finishDropbox(kVaultPassword);

  // B must not overwrite the key file, which would cut A off from its own vault.
  EXPECT_APP_ERROR(b.manager->finishDropbox("the password b chose"), EnvelopeExistsError,
                   "key envelope already exists");
  // The refused creation turns the started connection from Create into Open, so the next finish
  // opens A's vault without another authorization.
  EXPECT_EQ(b.manager->dropboxStep(), DropboxStep::Open);
  EXPECT_EQ(b.manager->state(), AccountState{});
  EXPECT_FALSE(b.manager->getPendingRecoveryKey()) << "no recovery key for a vault that was not made";
  EXPECT_EQ(b.manager->finishDropbox(kVaultPassword).recoveryKey, std::nullopt);
  EXPECT_TRUE(b.storedMasterKey() == a.storedMasterKey());
}

TEST_F(DropboxAccountTest, AWrongVaultPasswordChangesNothing) {
  a.connectDropbox(kVaultPassword);
  // Taken before the attempt, to show that a password that opens nothing never reaches the key
  // switch.
  const core::SecretBytes keyB = b.storedMasterKey();
  const core::ItemId file = addAttachment(b, "bytes of B");
  ASSERT_EQ(b.manager->startDropbox(), DropboxStep::Open);
  EXPECT_APP_ERROR(b.manager->finishDropbox("not the password"), WrongSecretError, "wrong password");
  EXPECT_EQ(b.manager->state(), AccountState{});
  EXPECT_TRUE(b.storedMasterKey() == keyB);
  EXPECT_EQ(attachmentText(b, file), "bytes of B");
  EXPECT_FALSE(b.secret(kDropboxRefreshSecret));
  EXPECT_FALSE(b.sync->active());
  // A mistyped password costs just another try: the same connection is finished again with no new
  // `startDropbox`.
  EXPECT_EQ(b.manager->finishDropbox(kVaultPassword).recoveryKey, std::nullopt) << "the started connection stays";
  EXPECT_EQ(b.manager->state().kind, AccountKind::Dropbox);
}

// One refused operation: `arrange` brings the device into the situation, `act` is the call that
// must fail, and `message` is the error text expected from it.
struct Refusal {
  const char* name;
  std::function<void(Device&)> arrange;
  std::function<void(Device&)> act;
  const char* message;
};

class DropboxAccountRefusalTest : public DropboxAccountTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DropboxAccountRefusalTest, LeavesTheVaultAsItWas) {
  GetParam().arrange(a);
  // The snapshot lies between `arrange` and `act`, because arranging may itself change the
  // account, as the sign-up in SignedInToTheCloud does; what counts is that the refused call adds
  // no change.
  const AccountState before = a.manager->state();
  const core::SecretBytes key = a.storedMasterKey();
  const std::optional<std::string> refresh = a.secret(kDropboxRefreshSecret);
  EXPECT_APP_ERROR(GetParam().act(a), AppError, GetParam().message);
  EXPECT_EQ(a.manager->state(), before);
  EXPECT_TRUE(a.storedMasterKey() == key);
  EXPECT_EQ(a.secret(kDropboxRefreshSecret), refresh);
  // Holds for the Cancelled row as well, where `arrange` did start a connection and `act` dropped
  // it before finishing.
  EXPECT_EQ(a.manager->dropboxStep(), std::nullopt);
}

// The `arrange` of a row that needs no preparation.
void nothing(Device&) {}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DropboxAccountRefusalTest,
    ::testing::Values(
        Refusal{"NoAppKey",
                [](Device& d) {
                  // The restart builds the manager anew, which is how the cleared key reaches its
                  // options.
                  d.dropboxAppKey.clear();
                  d.restart();
                },
                [](Device& d) { d.manager->startDropbox(); }, "dropbox app key is not configured"},
        Refusal{"SignedInToTheCloud", [](Device& d) { d.manager->signUp("ann@example.com", "pass one"); },
                [](Device& d) { d.manager->startDropbox(); },
                "sign out of Kestrelnote Cloud before connecting Dropbox"},
        Refusal{"NotStarted", nothing, [](Device& d) { d.manager->finishDropbox(kVaultPassword); },
                "dropbox connection is not started"},
        Refusal{"Cancelled", [](Device& d) { d.manager->startDropbox(); },
                [](Device& d) {
                  // After the cancel, finishing fails with the same text as in the NotStarted row:
                  // a forgotten connection is treated like one that never was.
                  d.manager->cancelDropbox();
                  d.manager->finishDropbox(kVaultPassword);
                },
                "dropbox connection is not started"},
        Refusal{"AnotherDropboxAccount",
                [](Device& d) {
                  d.connectDropbox(kVaultPassword);
                  AccountState stored = d.manager->state();
                  stored.accountId = "dbid:someone-else";
                  d.t.bridge.secrets().set(kAccountSecret, accountStateJson(stored));
                  d.restart();
                },
                [](Device& d) { d.manager->startDropbox(); },
                "You signed in to a different Dropbox. Sign in to the one you connected before. To switch, disconnect "
                "Dropbox in the app first."}),
    kn::testing::RowName());

TEST_F(DropboxAccountTest, CancellingFromAnotherThreadEndsAnAuthorizationThatWaits) {
  // The consent page is left unanswered, so `startDropbox` stays blocked until the cancel ends it.
  a.browserAnswers = false;
  std::thread waiting([&] {
    EXPECT_APP_ERROR(a.manager->startDropbox(), DropboxCancelledError, "dropbox authorization was cancelled");
  });
  // Waiting for the browser visit makes sure the authorization is under way; an earlier cancel
  // would test a different case.
  ASSERT_TRUE(eventually([&] { return a.browserVisits > 0; }));
  a.manager->cancelDropbox();
  // The thread must have returned from `startDropbox` before the state is read, or the checks
  // could run ahead of its clean-up.
  waiting.join();
  EXPECT_EQ(a.manager->dropboxStep(), std::nullopt);
  EXPECT_EQ(a.manager->state(), AccountState{});

  a.browserAnswers = true;
  EXPECT_TRUE(a.connectDropbox(kVaultPassword).recoveryKey) << "the next attempt is not held up";
}

TEST_F(DropboxAccountTest, RevokedAccessStopsSyncUntilTheSameFolderIsConnectedAgain) {
  a.repo->createNote({.title = "kept"});
  addAttachment(a, "attached");
  a.connectDropbox(kVaultPassword);
  a.syncOnce();
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));
  // Cursor and row count are kept to show later that losing access neither resets the sync state
  // nor removes local data.
  const std::optional<std::string> cursor = a.store->getCursor();
  ASSERT_TRUE(cursor);
  const std::size_t rows = a.store->list().size();

  // Both steps are needed: with the refresh token alone revoked, an access token that is still
  // valid would let the run succeed.
  world.dropbox->revokeRefreshTokens();
  world.dropbox->expireAccessTokens();
  a.sync->syncNow().wait();
  const SyncStatus status = a.sync->status();
  EXPECT_EQ(status.phase, SyncPhase::Auth);
  EXPECT_EQ(status.error, "You’ve been signed out. Sign in again.");
  // Revoked access is not a sign-out: the account and its record stay, so the user can connect the
  // same folder again.
  EXPECT_EQ(a.manager->state().kind, AccountKind::Dropbox);
  EXPECT_TRUE(parseAccountState(a.secret(kAccountSecret).value_or("")));
  EXPECT_EQ(a.store->list().size(), rows);
  EXPECT_EQ(a.pending(), 0u);
  EXPECT_EQ(a.store->getCursor(), cursor);

  a.repo->createNote({.title = "written while stopped"});
  // The folder still holds the vault with the key this device has, so the reconnect finds no
  // reason for a reset.
  join(a);
  EXPECT_FALSE(kv(a, "dbx:resetPending"));
  EXPECT_EQ(a.store->getCursor(), cursor) << "the same folder keeps the sync state";
  // Only the note written while stopped is waiting. A reset would have marked the earlier note and
  // the attachment too, giving 3.
  EXPECT_EQ(a.pending(), 1u);
  a.syncOnce();
  EXPECT_TRUE(eventually([&] { return a.pending() == 0; }));
}

TEST_F(DropboxAccountTest, AFolderWithAnotherKeyOrNoVaultSendsEverythingAnew) {
  a.repo->createNote({.title = "from A"});
  const core::ItemId file = addAttachment(a, "bytes of A");
  a.connectDropbox(kVaultPassword);
  a.syncOnce();
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));

  // First case: the folder lost its vault. The device still has a cursor and sent items, which
  // mean nothing to an empty folder.
  emptyFolder(a);
  ASSERT_EQ(a.manager->startDropbox(), DropboxStep::Create);
  EXPECT_TRUE(a.manager->finishDropbox(kVaultPassword).recoveryKey);
  EXPECT_FALSE(kv(a, "dbx:resetPending"));
  EXPECT_EQ(a.store->getCursor(), std::nullopt);
  // One note and one attachment make 2 pending items, although nothing was pending before the
  // reconnect.
  EXPECT_EQ(a.pending(),
            a.store->listCurrent(core::ItemType::Note).size() + a.store->listCurrent(core::ItemType::Resource).size());
  a.syncOnce();
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));

  // Another device made a vault of its own key in the emptied folder.
  emptyFolder(a);
  // Second case: the folder holds a vault again, but under B's key, so A has to switch its key and
  // also send everything anew.
  b.connectDropbox(kVaultPassword);
  const core::SecretBytes keyB = b.storedMasterKey();
  ASSERT_FALSE(keyB == a.storedMasterKey());
  join(a);
  EXPECT_TRUE(a.storedMasterKey() == keyB);
  // Still readable after the switch, so the attachment was re-sealed and not left under the old
  // key.
  EXPECT_EQ(attachmentText(a, file), "bytes of A");
  EXPECT_FALSE(kv(a, "dbx:resetPending"));
  EXPECT_EQ(a.pending(), 2u);
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));
  // B syncs again on each attempt, because A's items may reach the folder after any single run of
  // B.
  EXPECT_TRUE(eventually([&] {
    b.sync->syncNow().wait();
    return b.liveNotes() == 1;
  }));
  // B never held A's former key, so opening the attachment here shows that A sent it under the
  // shared one.
  EXPECT_EQ(attachmentText(b, file), "bytes of A");
}

TEST_F(DropboxAccountTest, AStoredConnectionWithoutAnAppKeyIsShownButNotSynced) {
  a.connectDropbox(kVaultPassword);
  const AccountState connected = a.manager->state();
  // Without a key the record is kept and shown, but no engine is attached. Putting the key back is
  // enough to sync again, with no new authorization.
  a.dropboxAppKey.clear();
  a.restart();
  EXPECT_EQ(a.manager->state(), connected);
  EXPECT_FALSE(a.manager->dropboxConfigured());
  EXPECT_FALSE(a.sync->active());

  a.dropboxAppKey = world.dropbox->appKey();
  a.restart();
  EXPECT_TRUE(a.sync->active());
  a.syncOnce();
}

TEST_F(DropboxAccountTest, DisconnectRefusesUnsentChangesThenWipesAndKeepsTheFolder) {
  a.repo->createNote({.title = "sent"});
  a.connectDropbox(kVaultPassword);
  a.syncOnce();
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));
  // Offline before the second note, so the sync that a sign-out tries first cannot send it and 1
  // change stays pending.
  a.setOffline(true);
  a.repo->createNote({.title = "unsent"});
  const core::SecretBytes folderKey = a.storedMasterKey();

  EXPECT_APP_ERROR(a.manager->logout(), UnsyncedChangesError, "1 unsynced changes");
  EXPECT_EQ(a.manager->state().kind, AccountKind::Dropbox);
  EXPECT_EQ(a.liveNotes(), 2u);

  a.manager->logout({.discardUnsynced = true});
  EXPECT_EQ(a.manager->state(), AccountState{});
  EXPECT_TRUE(a.store->list().empty());
  // The new local vault must not go on under the key of the folder it has just left.
  EXPECT_FALSE(a.storedMasterKey() == folderKey);
  EXPECT_FALSE(a.secret(kDropboxRefreshSecret));
  EXPECT_FALSE(a.secret(kAccountSecret));
  EXPECT_FALSE(a.sync->active());

  a.setOffline(false);
  // A is empty by now, so the single note B receives can come from the folder alone; the discarded
  // one never got there.
  join(b);
  b.syncOnce();
  EXPECT_EQ(b.liveNotes(), 1u) << "what was sent stays in the folder";
}

// A fault that cuts the connection to an existing folder short: the command, the
// statement or secret it fails on, and whether the connection got as far as the record.
struct Interruption {
  // `command` names the host call to fail and `part` the text that picks it out, a statement or a
  // secret; an empty `part` leaves the choice to the command.
  const char* name;
  const char* command;
  const char* part;
};

class DropboxConnectInterruptedTest : public DropboxAccountTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(DropboxConnectInterruptedTest, TheNextStartFinishesWithoutLosingAnAttachment) {
  a.connectDropbox(kVaultPassword);
  const core::SecretBytes folderKey = a.storedMasterKey();
  const core::ItemId file = addAttachment(b, "bytes of B");
  b.repo->createNote({.title = "from B"});

  // The connection is started before the fault is armed, so the first matching command falls into
  // `finishDropbox`.
  ASSERT_EQ(b.manager->startDropbox(), DropboxStep::Open);
  b.steps.failNth(GetParam().command, 1, GetParam().part);
  EXPECT_APP_ERROR(b.manager->finishDropbox(kVaultPassword), StorageIoError, "disk I/O error");
  ASSERT_TRUE(b.steps.fired());

  // The restart runs `start()`, which finds the recorded next key and completes the switch before
  // the vault is used.
  b.restart();
  EXPECT_TRUE(b.storedMasterKey() == folderKey);
  EXPECT_TRUE(b.repo->currentKeys().mk == folderKey);
  EXPECT_FALSE(b.keys.getNextMasterKey());
  EXPECT_EQ(attachmentText(b, file), "bytes of B");
  EXPECT_FALSE(kv(b, "dbx:resetPending"));
  // A cut before the account record was stored leaves kind None although the key is already the
  // folder's. Connecting again then meets the same key.
  if (b.manager->state().kind == AccountKind::None) join(b);
  b.syncOnce();
  a.syncOnce();
  EXPECT_EQ(a.liveNotes(), 1u);
  EXPECT_EQ(attachmentText(a, file), "bytes of B");
}

// The first three rows cut the key switch: re-sealing, writing the master key, removing the next
// key. The other two cut the storing of the connection after it.
INSTANTIATE_TEST_SUITE_P(Steps, DropboxConnectInterruptedTest,
                         ::testing::Values(Interruption{"Resealing", "blob_put", ""},
                                           Interruption{"MasterKey", "secret_set", core::kMasterKeySecret},
                                           Interruption{"NextKeyRemoval", "secret_delete", core::kMasterKeyNextSecret},
                                           Interruption{"RefreshToken", "secret_set", kDropboxRefreshSecret},
                                           Interruption{"AccountRecord", "secret_set", kAccountSecret}),
                         kn::testing::RowName());

TEST_F(DropboxAccountTest, AReconnectCutShortInItsResetCompletesTheResetAtTheNextStart) {
  a.repo->createNote({.title = "from A"});
  a.connectDropbox(kVaultPassword);
  a.syncOnce();
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));
  emptyFolder(a);
  b.connectDropbox(kVaultPassword);

  ASSERT_EQ(a.manager->startDropbox(), DropboxStep::Open);
  // This statement belongs to the reset that marks items as unsent, so the key is already switched
  // when the fault strikes.
  a.steps.failNth("db_execute", 1, "UPDATE items SET base_rev");
  EXPECT_APP_ERROR(a.manager->finishDropbox(kVaultPassword), StorageIoError, "disk I/O error");
  ASSERT_TRUE(a.steps.fired());
  // The marker outlives the failure, and it is what tells the next start that the reset is still
  // owed.
  EXPECT_EQ(kv(a, "dbx:resetPending"), "1");

  a.restart();
  EXPECT_FALSE(kv(a, "dbx:resetPending"));
  // The one note had been sent to the former vault; that it counts as pending again shows the
  // reset was completed.
  EXPECT_EQ(a.pending(), 1u) << "sent anew to the replaced vault";
  EXPECT_TRUE(a.storedMasterKey() == b.storedMasterKey());
}

}  // namespace
}  // namespace kn::sync
