// The account manager over real HTTP: devices with real vaults reach the in-process cloud
// server through the host's relay.

#include "sync/accounts/account_manager.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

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

// The normalised form of the address, which the state and the record are expected to hold.
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "pass one";

// Two devices with vaults of their own reach one cloud server. In these tests A makes the account
// and B joins it, so A's stored key serves as the account's key.
class AccountManagerTest : public ::testing::Test {
 protected:
  // The leading space and the capitals are deliberate: the tests compare the resulting state with
  // `kEmail`, so they also check that sign-up normalises the address.
  std::string signUp(Device& device) { return device.manager->signUp(" Ann@Example.com", kPassword); }
  void signIn(Device& device, const std::string& password = kPassword) { device.manager->signIn({kEmail, password}); }
  // The account's master key, as the device that made it holds it.
  core::SecretBytes accountKey() { return a.storedMasterKey(); }

  // Covers the session, the record, both markers and the next key. The Dropbox refresh token is
  // left out because a wipe removes it while an account deletion keeps it; those tests check it
  // themselves.
  void expectNoAccountSecrets(Device& device) {
    for (const char* name : {kAccountSecret, kSessionSecret, kPendingRecoverySecret, kWipePendingSecret,
                             kAccountDeletedSecret, core::kMasterKeyNextSecret})
      EXPECT_FALSE(device.secret(name)) << name;
  }

  // Comes first so that it is built before the devices that are made from it and destroyed after
  // them.
  CloudWorld world;
  Device a{world};
  Device b{world};
};

TEST_F(AccountManagerTest, SignUpKeepsTheLocalKeyAndASecondDeviceConverges) {
  a.repo->createNote({.title = "from A"});
  const core::ItemId fileA = addAttachment(a, "bytes of A");
  const core::BlobId blobA = blobOf(a, fileA);
  // Key and blob id from before the sign-up are the proof that the account was made around the
  // local key, without touching the attachment.
  const core::SecretBytes keyA = a.storedMasterKey();
  std::vector<AccountState> seen;
  const auto unsubscribe = a.manager->subscribe([&](const AccountState& state) { seen.push_back(state); });

  const std::string recoveryKey = signUp(a);
  // Ends the recording here, so that the one state in `seen` is the whole result of the sign-up.
  unsubscribe();
  // The device id is not known beforehand, so it is taken from the state and then checked to be
  // present.
  const AccountState signedUp{AccountKind::Cloud, kEmail, a.manager->state().deviceId, false};
  EXPECT_FALSE(signedUp.deviceId.empty());
  EXPECT_EQ(a.manager->state(), signedUp);
  // A sign-up must tell listeners once, with the finished state, and not show them a half-made
  // account on the way.
  EXPECT_EQ(seen, std::vector<AccountState>{signedUp});
  EXPECT_EQ(parseAccountState(a.secret(kAccountSecret).value_or("")), signedUp);
  EXPECT_EQ(a.manager->getPendingRecoveryKey(), recoveryKey);
  EXPECT_TRUE(a.storedMasterKey() == keyA);
  EXPECT_EQ(blobOf(a, fileA), blobA) << "nothing is re-encrypted at sign-up";
  EXPECT_TRUE(a.sync->active());

  // B needs content under its own key, or the sign-in would have nothing to re-seal.
  b.repo->createNote({.title = "from B"});
  const core::ItemId fileB = addAttachment(b, "bytes of B");
  const core::BlobId blobB = blobOf(b, fileB);
  signIn(b);
  // The last field is `recoveryConfirmed`: a device that joins receives no recovery key, so none
  // waits for confirmation.
  EXPECT_EQ(b.manager->state(), (AccountState{AccountKind::Cloud, kEmail, b.manager->state().deviceId, true}));
  EXPECT_NE(b.manager->state().deviceId, signedUp.deviceId);
  EXPECT_TRUE(b.storedMasterKey() == keyA);
  // The repository must use the adopted key at once. Checking the stored secret alone would miss
  // writes still made under the old one.
  EXPECT_TRUE(b.repo->currentKeys().mk == keyA);
  EXPECT_NE(blobOf(b, fileB), blobB) << "re-sealed under the account's key";
  EXPECT_EQ(attachmentText(b, fileB), "bytes of B");
  EXPECT_FALSE(b.manager->getPendingRecoveryKey());

  // A sends, B fetches and sends, A fetches: with fewer runs one of the two would lack the other's
  // items.
  a.syncOnce();
  b.syncOnce();
  a.syncOnce();
  for (Device* device : {&a, &b}) {
    EXPECT_EQ(device->liveNotes(), 2u);
    EXPECT_EQ(device->pending(), 0u);
    EXPECT_EQ(attachmentText(*device, fileA), "bytes of A");
    EXPECT_EQ(attachmentText(*device, fileB), "bytes of B");
  }

  // Confirming drops the recovery key text and sets the flag both in memory and in the stored
  // record, so a restart does not ask again.
  a.manager->confirmRecoveryKey();
  EXPECT_FALSE(a.manager->getPendingRecoveryKey());
  EXPECT_TRUE(a.manager->state().recoveryConfirmed);
  EXPECT_TRUE(parseAccountState(a.secret(kAccountSecret).value_or(""))->recoveryConfirmed);
}

TEST_F(AccountManagerTest, SignOutRefusesUnsentChangesUntilTheyAreDiscarded) {
  signUp(a);
  addAttachment(a, "attached");
  a.syncOnce();
  // The run syncOnce joined may have started before the attachment; the one after it
  // sends that. Then offline before the edits, so no run still going can send them.
  ASSERT_TRUE(eventually([&] { return a.pending() == 0; }));
  a.setOffline(true);
  for (const char* title : {"one", "two", "three"}) a.repo->createNote({.title = title});
  // Copied now, because `accountKey()` reads A's store and the wipe below puts a fresh key there.
  const core::SecretBytes accountMk = accountKey();

  const UnsyncedChangesError refused = kn::testing::caughtAppError<UnsyncedChangesError>([&] { a.manager->logout(); });
  // The attachment has been sent, so the 3 are exactly the notes written offline.
  EXPECT_EQ(refused.pending, 3);
  EXPECT_STREQ(refused.what(), "3 unsynced changes");
  EXPECT_EQ(a.manager->state().kind, AccountKind::Cloud);
  EXPECT_EQ(a.liveNotes(), 3u);
  EXPECT_TRUE(a.secret(kSessionSecret));
  // The refusal comes before the marker is written; a marker left here would make the next start
  // wipe the unsent notes.
  EXPECT_FALSE(a.secret(kWipePendingSecret));

  // The device is still offline, so the wipe has to work without reaching the server.
  a.manager->logout({.discardUnsynced = true});
  EXPECT_EQ(a.manager->state(), AccountState{});
  EXPECT_TRUE(a.store->list().empty());
  EXPECT_TRUE(a.bridge.blobs().list().empty());
  EXPECT_FALSE(a.storedMasterKey() == accountMk);
  // The new vault is usable straight away: the repository already works with the fresh key that
  // was stored.
  EXPECT_TRUE(a.repo->currentKeys().mk == a.storedMasterKey());
  EXPECT_FALSE(a.sync->active());
  expectNoAccountSecrets(a);
}

TEST_F(AccountManagerTest, SignOutSendsPendingChangesFirstAndEndsTheSession) {
  signUp(a);
  a.repo->createNote({.title = "sent before the wipe"});
  // Kept aside because the sign-out deletes it from the secrets, and the test needs it to ask the
  // server about the ended session.
  const std::string token = a.secret(kSessionSecret).value();

  a.manager->logout();
  EXPECT_EQ(a.manager->state().kind, AccountKind::None);
  EXPECT_EQ(a.liveNotes(), 0u);
  // The manager's own client has no token left and reports that itself. The next check sends the
  // old token to the server, which must refuse it too; otherwise a copied token would outlive the
  // sign-out.
  EXPECT_APP_ERROR(a.manager->client().getAccount(), AppError, "not signed in");
  EXPECT_APP_ERROR(AuthClient({world.server->baseUrl(), fixedToken(token), fetchThrough(a.relay)}).getAccount(),
                   ApiError, "session is not valid");

  // No sync was asked for before the sign-out, so the note B finds was sent by the sign-out
  // itself.
  signIn(b);
  b.syncOnce();
  EXPECT_EQ(b.liveNotes(), 1u);
}

// A fault that cuts a destructive step short at one point: the command and the statement
// or secret it fails on.
struct Interruption {
  // `name` labels the row, and `part` narrows `command` to one statement or secret; it is empty
  // where the command alone is enough.
  const char* name;
  const char* command;
  const char* part;
};

class AccountWipeInterruptedTest : public AccountManagerTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(AccountWipeInterruptedTest, TheNextStartFinishesTheWipe) {
  signUp(a);
  a.repo->createNote({.title = "to be wiped"});
  addAttachment(a, "to be wiped");
  a.syncOnce();
  const core::SecretBytes accountMk = accountKey();
  // Planted by hand, since a cloud account has none: the wipe must clear the secrets of both kinds
  // of account.
  a.t.bridge.secrets().set(kDropboxRefreshSecret, "refresh");

  a.steps.failNth(GetParam().command, 1, GetParam().part);
  EXPECT_APP_ERROR(a.manager->logout({.discardUnsynced = true}), StorageIoError, "disk I/O error");
  ASSERT_TRUE(a.steps.fired());
  // The marker is still there wherever the wipe was cut, even when removing it was the step that
  // failed. Without it the next start would take a half-wiped vault for a normal one.
  EXPECT_EQ(a.secret(kWipePendingSecret), "1");

  // From here on the rows must be indistinguishable: empty store, no blobs, a fresh key in use and
  // no account.
  a.restart();
  EXPECT_EQ(a.manager->state(), AccountState{});
  EXPECT_FALSE(a.sync->active());
  EXPECT_TRUE(a.store->list().empty());
  EXPECT_TRUE(a.bridge.blobs().list().empty());
  EXPECT_FALSE(a.storedMasterKey() == accountMk);
  EXPECT_TRUE(a.repo->currentKeys().mk == a.storedMasterKey());
  expectNoAccountSecrets(a);
  EXPECT_FALSE(a.secret(kDropboxRefreshSecret));
}

// The rows cut the wipe at different depths. In the last one the work is done but the marker
// stays, so the next start has to cope with a vault that is already wiped.
INSTANTIATE_TEST_SUITE_P(Steps, AccountWipeInterruptedTest,
                         ::testing::Values(Interruption{"AccountRecord", "secret_delete", kAccountSecret},
                                           Interruption{"StoreRows", "db_execute", "DELETE FROM"},
                                           Interruption{"Blobs", "blob_delete", ""},
                                           Interruption{"NewMasterKey", "secret_set", core::kMasterKeySecret},
                                           Interruption{"Marker", "secret_delete", kWipePendingSecret}),
                         kn::testing::RowName());

class AccountDeletionInterruptedTest : public AccountManagerTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(AccountDeletionInterruptedTest, TheNextStartFinishesTheCleanUp) {
  signUp(a);
  a.repo->createNote({.title = "kept"});
  a.syncOnce();
  // The note is known to be sent before the deletion, which gives the later count of 1 its
  // meaning.
  ASSERT_EQ(a.pending(), 0u);
  const core::SecretBytes key = a.storedMasterKey();
  // The opposite expectation to the wipe test: this token has to survive.
  a.t.bridge.secrets().set(kDropboxRefreshSecret, "refresh");

  a.steps.failNth(GetParam().command, 1, GetParam().part);
  EXPECT_APP_ERROR(a.manager->deleteAccount(kPassword), StorageIoError, "disk I/O error");
  ASSERT_TRUE(a.steps.fired());
  // With the marker kept, the next start can finish the local clean-up although the account itself
  // can no longer be asked for.
  EXPECT_EQ(a.secret(kAccountDeletedSecret), "1");

  a.restart();
  EXPECT_EQ(a.manager->state(), AccountState{});
  EXPECT_FALSE(a.sync->active());
  EXPECT_EQ(a.liveNotes(), 1u);
  // The count goes from 0 to 1 because the clean-up forgets what the server had, so a later
  // account receives the note anew.
  EXPECT_EQ(a.pending(), 1u) << "ready for another account";
  EXPECT_TRUE(a.storedMasterKey() == key);
  expectNoAccountSecrets(a);
  EXPECT_EQ(a.secret(kDropboxRefreshSecret), "refresh") << "a deletion of the cloud account leaves Dropbox alone";
  // B's password is the right one, so this answer means that the server no longer knows the
  // account.
  EXPECT_TRUE(kn::testing::raisesAppError([&] { signIn(b); }, "ApiError", "wrong password"))
      << "the account is gone on the server";
}

// The rows cut the removal of the record, the reset of the items' sync state, and the removal of
// the marker.
INSTANTIATE_TEST_SUITE_P(Steps, AccountDeletionInterruptedTest,
                         ::testing::Values(Interruption{"AccountRecord", "secret_delete", kAccountSecret},
                                           Interruption{"SyncState", "db_execute", "UPDATE items SET base_rev"},
                                           Interruption{"Marker", "secret_delete", kAccountDeletedSecret}),
                         kn::testing::RowName());

struct SwitchInterruption {
  Interruption step;
  // True while the master key has not been overwritten, false once the new one is stored.
  bool oldKeyStays;  // the key in force after the failure
};

class AccountKeySwitchInterruptedTest : public AccountManagerTest,
                                        public ::testing::WithParamInterface<SwitchInterruption> {};

TEST_P(AccountKeySwitchInterruptedTest, TheNextStartFinishesTheSwitch) {
  signUp(a);
  const core::ItemId file = addAttachment(b, "bytes of B");
  // B's key before the sign-in, to tell after the failure which of the two keys is in force.
  const core::SecretBytes keyB = b.storedMasterKey();

  b.steps.failNth(GetParam().step.command, 1, GetParam().step.part);
  EXPECT_APP_ERROR(signIn(b), StorageIoError, "disk I/O error");
  ASSERT_TRUE(b.steps.fired());
  EXPECT_EQ(b.manager->state(), AccountState{});
  EXPECT_FALSE(b.secret(kSessionSecret));
  // A sign-in that fails after the server opened a session must close it again, or the device
  // would use up a place in the account without being joined.
  EXPECT_EQ(a.manager->client().listDevices().size(), 1u) << "the new session was signed out";
  // The account's key was recorded as the next key before the first step, so the switch can be
  // finished without the password.
  EXPECT_TRUE(b.keys.getNextMasterKey() == accountKey());
  // Failing to write the master key leaves the old key, but failing to remove the next key comes
  // after that write, so the new key is already in force.
  EXPECT_EQ(b.storedMasterKey() == keyB, GetParam().oldKeyStays);

  b.restart();
  EXPECT_TRUE(b.storedMasterKey() == accountKey());
  EXPECT_TRUE(b.repo->currentKeys().mk == accountKey());
  EXPECT_FALSE(b.keys.getNextMasterKey());
  EXPECT_EQ(attachmentText(b, file), "bytes of B");
  // The start completes the switch of keys and not the sign-in: the vault is readable under the
  // account's key, and the user has to sign in again to sync.
  EXPECT_EQ(b.manager->state(), AccountState{}) << "the account is not joined";
}

// The name lies inside `step` here, so the row is named by a lambda instead of `RowName`.
INSTANTIATE_TEST_SUITE_P(
    Steps, AccountKeySwitchInterruptedTest,
    ::testing::Values(SwitchInterruption{{"Resealing", "blob_put", ""}, true},
                      SwitchInterruption{{"MasterKey", "secret_set", core::kMasterKeySecret}, true},
                      SwitchInterruption{{"NextKeyRemoval", "secret_delete", core::kMasterKeyNextSecret}, false}),
    [](const auto& row) { return std::string(row.param.step.name); });

TEST_F(AccountManagerTest, AnAttachmentThatCannotBeResealedRefusesTheSignIn) {
  signUp(a);
  const core::ItemId file = addAttachment(b, "bytes of B");
  // Three arbitrary bytes under the same blob id open under neither the old nor the new key, which
  // is the case the re-sealing has to refuse.
  b.bridge.blobs().remove(blobOf(b, file));
  b.bridge.blobs().put(blobOf(b, file), {1, 2, 3});
  const core::SecretBytes keyB = b.storedMasterKey();

  // Caught by hand to look at the count as well as the text.
  try {
    signIn(b);
    FAIL() << "no error";
  } catch (const RekeyFailedError& e) {
    EXPECT_EQ(e.count, 1);
    EXPECT_STREQ(e.what(),
                 "Couldn’t re-encrypt 1 attachment, so the encryption key wasn’t changed. Your notes on this device "
                 "are untouched.");
  }
  EXPECT_EQ(b.manager->state(), AccountState{});
  // One bad attachment holds back the whole switch; changing the key anyway would leave the vault
  // with content that its key cannot open.
  EXPECT_TRUE(b.storedMasterKey() == keyB);
  EXPECT_TRUE(b.repo->currentKeys().mk == keyB);
  EXPECT_TRUE(b.keys.getNextMasterKey() == accountKey()) << "the next start retries the switch";
  EXPECT_FALSE(b.secret(kSessionSecret));
  EXPECT_FALSE(b.sync->active());
  EXPECT_EQ(a.manager->client().listDevices().size(), 1u);
}

TEST_F(AccountManagerTest, AnAccountDeletedOnOneDeviceIsSeenDeletedOnTheOther) {
  signUp(a);
  a.repo->createNote({.title = "shared"});
  a.syncOnce();
  signIn(b);
  b.syncOnce();
  ASSERT_EQ(b.liveNotes(), 1u);

  // Subscribed before the deletion: a run of b's own may meet it before the one below.
  std::atomic<int> notices{0};
  // The deletion is handled on a thread of the manager's own and the listener runs there, which is
  // why the counter is atomic.
  const auto unsubscribe = b.manager->subscribe([&](const AccountState&) { ++notices; });
  a.manager->deleteAccount(kPassword);
  EXPECT_EQ(a.manager->state(), AccountState{});
  // The notice is meant for a deletion the user of this device did not ask for, so the deleting
  // device shows none.
  EXPECT_FALSE(a.manager->accountDeletedRemotely());
  EXPECT_EQ(a.liveNotes(), 1u);
  EXPECT_EQ(a.pending(), 1u);
  expectNoAccountSecrets(a);

  b.repo->createNote({.title = "written after the deletion"});
  b.sync->syncNow().wait();
  // Waiting for the run is not enough, since the handling goes on in another thread. Both
  // conditions are awaited because the flag can be visible before the listener has been called.
  ASSERT_TRUE(eventually([&] { return b.manager->accountDeletedRemotely() && notices > 0; }));
  unsubscribe();
  EXPECT_EQ(b.manager->state(), AccountState{});
  EXPECT_FALSE(b.sync->active());
  EXPECT_EQ(b.liveNotes(), 2u);
  // Both notes count: the shared one, which had been synced, is marked unsent again, and the later
  // one never was sent.
  EXPECT_EQ(b.pending(), 2u);
  expectNoAccountSecrets(b);
  b.manager->dismissDeletedNotice();
  EXPECT_FALSE(b.manager->accountDeletedRemotely());
  // The kind is None by now, so there is no account to delete and the call is refused.
  EXPECT_APP_ERROR(b.manager->deleteAccount(kPassword), AppError, "no Cloud account");
}

TEST_F(AccountManagerTest, ADeletionThatFindsTheAccountGoneHandlesItAsRemote) {
  signUp(a);
  signIn(b);
  // No sync of b's own may meet the deletion first: b's call must be the one that does.
  b.sync->detach();
  a.manager->deleteAccount(kPassword);

  // The call does not fail although the account is gone; it ends like a deletion seen by a sync,
  // with the notice set and the local clean-up done.
  b.manager->deleteAccount(kPassword);
  EXPECT_TRUE(b.manager->accountDeletedRemotely());
  EXPECT_EQ(b.manager->state(), AccountState{});
  expectNoAccountSecrets(b);
}

TEST_F(AccountManagerTest, ASignOutThatMeetsTheDeletionKeepsTheNotes) {
  signUp(a);
  signIn(b);
  // An unsent note would normally make this sign-out refuse, and a wipe would destroy it. Neither
  // may happen when the account turns out to be deleted.
  b.repo->createNote({.title = "not sent"});
  a.manager->deleteAccount(kPassword);

  b.manager->logout();
  EXPECT_EQ(b.manager->state(), AccountState{});
  EXPECT_TRUE(b.manager->accountDeletedRemotely());
  // The deletion takes precedence over the wipe: the note stays and waits for another account.
  EXPECT_EQ(b.liveNotes(), 1u);
  EXPECT_EQ(b.pending(), 1u);
  expectNoAccountSecrets(b);
}

TEST(AccountManagerDeviceLimitTest, ASignInMayReplaceADeviceOfTheAccount) {
  testing::CloudLimits limits;
  // With room for one device, A fills the account and B's plain sign-in is refused. This test
  // builds its own world because the fixture has no way to pass limits.
  limits.maxDevices = 1;
  CloudWorld world(limits);
  Device a{world};
  Device b{world};
  a.manager->signUp(kEmail, kPassword);
  // Read before B takes over, as the id of the device to give up has to be named in the request.
  const std::string replaced = a.manager->state().deviceId;

  EXPECT_APP_ERROR(b.manager->signIn({kEmail, kPassword}), DeviceLimitError, "too many devices");
  EXPECT_EQ(b.manager->state(), AccountState{});
  b.manager->signIn({.email = kEmail, .password = kPassword, .replaceDeviceId = replaced});
  EXPECT_EQ(b.manager->state().kind, AccountKind::Cloud);
  const std::vector<CloudDevice> devices = b.manager->client().listDevices();
  // Still one device, now B: the replacement frees the place and takes it, so the limit is never
  // exceeded.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, b.manager->state().deviceId);
  EXPECT_TRUE(
      kn::testing::raisesAppError([&] { a.manager->client().listDevices(); }, "ApiError", "session is not valid"))
      << "the replaced device is signed out";
}

TEST_F(AccountManagerTest, RecoveryWithTheRecoveryKeySetsANewPassword) {
  const std::string recoveryKey = signUp(a);
  a.repo->createNote({.title = "from A"});
  a.syncOnce();

  // Takes the recovery key text from A's sign-up in place of the old password and sets the new
  // one.
  b.manager->recover({kEmail, recoveryKey, "pass two"});
  EXPECT_EQ(b.manager->state(), (AccountState{AccountKind::Cloud, kEmail, b.manager->state().deviceId, true}));
  // Recovery changes the password and not the master key, so A's vault and the items on the server
  // remain readable.
  EXPECT_TRUE(b.storedMasterKey() == accountKey());
  b.syncOnce();
  EXPECT_EQ(b.liveNotes(), 1u);

  // A third device tries the password in a fresh sign-in; the default of `signIn` is the old one
  // and must fail, the new one must lead to the same key.
  Device c{world};
  try {
    signIn(c);
    FAIL() << "the old password still works";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "wrong_password");
  }
  signIn(c, "pass two");
  EXPECT_TRUE(c.storedMasterKey() == accountKey());
}

TEST_F(AccountManagerTest, StartAttachesOnlyAReadableRecord) {
  signUp(a);
  a.restart();
  EXPECT_EQ(a.manager->state().kind, AccountKind::Cloud);
  EXPECT_TRUE(a.sync->active());
  a.syncOnce();

  // A record that cannot be parsed counts as no account: the start goes through without an error
  // and attaches no engine.
  a.t.bridge.secrets().set(kAccountSecret, "{not json");
  a.restart();
  EXPECT_EQ(a.manager->state(), AccountState{});
  EXPECT_FALSE(a.sync->active());
}

TEST_F(AccountManagerTest, RemoteHistoryOpensTheServersOlderVersions) {
  const core::ItemId note = a.repo->createNote({.title = "first"}).id;
  // Before the sign-up there is no server to ask, and the answer is empty rather than an error.
  EXPECT_FALSE(a.manager->remoteHistory(note));
  EXPECT_APP_ERROR(a.manager->client().getAccount(), AppError, "not signed in");

  signUp(a);
  // The first title must reach the server before the edit; otherwise the server would receive just
  // the second and have no older version.
  a.syncOnce();
  a.repo->updateNote(note, {.title = "second"});
  a.syncOnce();
  const std::optional<std::vector<OpenedVersion>> history = a.manager->remoteHistory(note);
  ASSERT_TRUE(history);
  // Two versions were sent and one is listed: the history holds what was replaced, not the current
  // "second".
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().item.title, "first");
}

}  // namespace
}  // namespace kn::sync
