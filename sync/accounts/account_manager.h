#pragma once
// Owns where this vault synchronises to: nowhere, a Kestrelnote Cloud account or the
// user's Dropbox folder. It keeps
// that choice and its credentials in the secret store, attaches the matching engine to
// the scheduler, switches the device to an account's own master key (re-sealing every
// attachment) and carries out the destructive steps — the sign-out wipe and the account
// deletion — so that an interruption at any point is completed by the next `start()`:
// each step writes its marker first and removes it last.
//
// Signing up keeps the local master key; signing in or recovering adopts the account's
// key; connecting a Dropbox folder keeps the local key for a new vault there and adopts
// the key of one that is there; signing out (disconnecting) wipes the local vault and
// starts a new one under a fresh key; an account deleted here or on another device leaves
// the local notes, ready for another account. Moving between kinds is a sign-out first.
//
// Threads: the operations block (network, Argon2id, re-sealing) and are meant to be called
// off the interface thread, one at a time (the screens disable their buttons while one
// runs). A deletion seen by a sync run is handled on a thread of its own, at most once at
// a time; a sign-out that meets it waits for it. Listeners are called on the thread that
// changed the state and must not call back into an operation.
//
// Lifetime: the repository, the store, the blob store, the scheduler and the secrets must
// outlive the manager; destroying it waits for a deletion being handled.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app_error.h"
#include "core/crypto/kdf_params.h"
#include "core/crypto/master_key_store.h"
#include "core/repo/repository.h"
#include "i18n/language.h"
#include "sync/accounts/account_state.h"
#include "sync/accounts/target_engine.h"
#include "sync/cloud/auth_client.h"
#include "sync/cloud/item_history.h"
#include "sync/dropbox/dropbox_authorizer.h"
#include "sync/dropbox/dropbox_target.h"
#include "sync/dropbox/dropbox_token_source.h"
#include "sync/scheduler/sync_scheduler.h"

namespace kn::sync {

// Some attachments opened under neither the old nor the new key, so the key was not
// switched; the message is the user's text in the manager's language.
class RekeyFailedError : public AppError {
 public:
  RekeyFailedError(const std::string& message, std::int64_t failed) : AppError(message), count(failed) {}
  const char* name() const noexcept override { return "RekeyFailedError"; }
  std::int64_t count;  // attachments that could not be re-sealed
};

// What the manager works on; each must outlive it.
struct AccountServices {
  core::Repository& repo;
  core::ItemStore& store;
  bridge::HostBridge::Blobs& blobs;
  SyncScheduler& sync;
  core::MasterKeyStore& secrets;
};

// The Dropbox side: without an app key no connection starts, and a stored Dropbox account
// is shown but not synced.
struct DropboxAccountOptions {
  std::string appKey;
  std::function<DropboxTokens()> authorize;   // usually DropboxAuthorizer::authorize
  std::function<void()> cancelAuthorization;  // usually DropboxAuthorizer::cancel
  Fetch fetch;
  DropboxEndpoints endpoints = {};
};

enum class DropboxStep { Open, Create };

struct DropboxConnected {
  std::optional<std::string> recoveryKey;  // only when a new vault was made in the folder
};

struct AccountManagerOptions {
  std::function<std::string()> cloudUrl{};            // the cloud API address
  std::function<bridge::DeviceInfo()> device{};       // built anew for each sign-in
  Fetch fetch{};                                      // the host's relay
  EngineFactory engineFactory{};                      // empty: a SyncEngine over the store and blob store
  std::function<i18n::Language()> language{};         // of refusals and conflict copies; empty: English
  core::KdfParams minKdf = core::kDefaultKdf;         // the weakest parameters a sign-in accepts
  std::optional<core::KdfParams> kdf = std::nullopt;  // of new envelopes; none: the default set
  DropboxAccountOptions dropbox = {};
};

struct SignInRequest {
  std::string email;
  std::string password;
  std::optional<std::string> totp = std::nullopt;
  // A device of the account to sign out in this device's favour, after a device-limit refusal.
  std::optional<std::string> replaceDeviceId = std::nullopt;
  LoginCache* cache = nullptr;  // owned by the caller, kept across a TOTP retry
};

struct RecoverRequest {
  std::string email;
  std::string recoveryKey;
  std::string newPassword;
  std::optional<std::string> replaceDeviceId = std::nullopt;
};

struct LogoutOptions {
  bool discardUnsynced = false;
};

class AccountManager {
 public:
  using Listener = std::function<void(const AccountState&)>;

  AccountManager(AccountServices services, AccountManagerOptions options);
  ~AccountManager();
  AccountManager(const AccountManager&) = delete;
  AccountManager& operator=(const AccountManager&) = delete;

  AccountState state() const;
  // Every change of the state (and of the deleted notice) calls every listener. Answers
  // the operation that unsubscribes.
  std::function<void()> subscribe(Listener listener);

  // Once, after the services are built: completes an unfinished wipe, account deletion or
  // master-key switch, then reads the account and attaches its engine. A failed key switch
  // is raised; the vault then must not open.
  void start();

  // The account client of the stored session; its requests fail with AppError "not signed
  // in" while no session token is stored.
  AuthClient client() const;

  // Creates an account around the local master key; answers the recovery key text, kept
  // as pending until confirmed.
  std::string signUp(const std::string& email, const std::string& password);
  // Joins the account and adopts its master key. RekeyFailedError (the new session is
  // signed out again, the local vault untouched) when attachments cannot be re-sealed.
  void signIn(const SignInRequest& request);
  // The same with the recovery key, which also sets a new password.
  void recover(const RecoverRequest& request);

  std::optional<std::string> getPendingRecoveryKey();
  void confirmRecoveryKey();

  // An app key is present.
  bool dropboxConfigured() const;
  // Runs the authorization, then looks into the folder: Open when it holds a vault, Create
  // when it does not. AppError "dropbox app key is not configured", "sign out of
  // Kestrelnote Cloud before connecting Dropbox", "dropbox connection was cancelled" (a
  // newer start or cancelDropbox came first), the authorizer's errors, and the text
  // acct.dropboxOther for a reconnect that signed in to another Dropbox account. Nothing
  // local changes.
  DropboxStep startDropbox();
  // The step of the connection started and not yet finished.
  std::optional<DropboxStep> dropboxStep() const;
  // Opens the folder's vault with `password` (WrongSecretError) and adopts its key, or
  // makes a new vault there around the local key; then joins. AppError "dropbox
  // connection is not started" without a started connection. A reconnect to a folder
  // whose key differs, or that no longer holds a vault, sends everything anew.
  DropboxConnected finishDropbox(const std::string& password);
  // Ends an authorization under way and forgets a started connection. Unlike the other
  // operations it may be called while startDropbox runs on another thread.
  void cancelDropbox();

  // Signs out and wipes the local vault. Without `discardUnsynced` it syncs first and
  // refuses with UnsyncedChangesError while anything is still pending. Kind none: nothing.
  void logout(LogoutOptions options = {});
  // AppError "no Cloud account" unless signed in; local notes stay, unsynchronised.
  void deleteAccount(const std::string& password, const std::optional<std::string>& totp = std::nullopt);

  // The account was found deleted by a sync (or by a deletion that met it already gone).
  bool accountDeletedRemotely() const;
  void dismissDeletedNotice();

  // The server's older versions of an item that open under the current keys; none unless
  // signed in to the cloud.
  std::optional<std::vector<OpenedVersion>> remoteHistory(const core::ItemId& itemId);

 private:
  AuthClient anonymousClient() const;
  void completeLogin(const SignInResult& result, const std::string& email);
  void attachCloud();
  std::shared_ptr<DropboxTarget> dropboxTarget(const std::string& refreshToken,
                                               std::optional<DropboxAccessToken> accessToken) const;
  void attachDropbox(const std::string& refreshToken, std::optional<DropboxAccessToken> accessToken);
  void resetSyncStateIfPending();

  // Settles a switch left unfinished, then moves the vault to `keys`.
  void switchMasterKey(const core::VaultKeys& keys);
  void settlePendingSwitch();
  void transitionTo(const core::VaultKeys& keys);

  void saveState(const AccountState& next);
  void setState(const AccountState& next);
  void notify();
  void removeAccountSecrets();
  void finishWipe();
  void finishAccountDeletion();
  // The remote-deletion handling in progress; with `launch`, one started now if none runs and the kind is cloud.
  std::shared_future<void> remoteDeletion(bool launch);
  void handleRemoteDeletion();
  void onSyncStatus(const SyncStatus& status);
  i18n::Language language() const;

  AccountServices services_;
  const AccountManagerOptions options_;
  EngineFactory engineFactory_;

  mutable std::mutex mutex_;
  AccountState state_;                 // guarded by mutex_
  bool deletedRemotely_ = false;       // guarded by mutex_
  std::shared_future<void> deletion_;  // guarded by mutex_; the remote-deletion handling
  struct PendingDropbox;
  std::uint64_t dropboxGeneration_ = 0;             // guarded by mutex_
  std::shared_ptr<PendingDropbox> pendingDropbox_;  // guarded by mutex_

  std::recursive_mutex notifying_;     // held while listeners are told, keeping the order of changes
  std::map<int, Listener> listeners_;  // guarded by notifying_
  int nextListener_ = 1;               // guarded by notifying_

  std::function<void()> unsubscribeSync_;
};

}  // namespace kn::sync
