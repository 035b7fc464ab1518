/*
 * Joins the local vault to a Cloud account or a Dropbox folder, keeps that link across restarts
 * and undoes it again. Joining adopts the account's master key or registers the local one, stores
 * the credentials and the account record, then attaches an engine to the sync scheduler. Long
 * operations leave a marker in the secret store or the item store before their critical steps, and
 * start() finishes whatever a marker still names before it restores the account. Logging out wipes
 * the notes, while a deleted account leaves them in place. mutex_ guards the account state, the
 * pending Dropbox connection and the running deletion; notifying_ guards the listeners and is held
 * while they are called.
 */
#include "sync/accounts/account_manager.h"

#include <chrono>

#include "core/crypto/target_envelope.h"
#include "i18n/texts.h"
#include "sync/cloud/cloud_client.h"
#include "sync/cloud/cloud_request.h"
#include "sync/dropbox/dropbox_kv.h"
#include "sync/merge/conflict_suffix.h"

namespace kn::sync {
namespace {

EngineFactory defaultEngineFactory(core::ItemStore& store, bridge::HostBridge::Blobs& blobs,
                                   std::function<i18n::Language()> language) {
  // The store and the blobs are captured by reference, so both must outlive this factory and the
  // engines it makes.
  return [&store, &blobs, language = std::move(language)](std::shared_ptr<SyncTarget> target,
                                                          const core::VaultKeys& keys) {
    SyncEngineOptions options;
    options.blobs = &blobs;
    // The language is asked when a suffix is made, not when the engine is built, so a change of
    // language reaches the next conflict.
    options.conflictSuffix = [language] { return conflictSuffix(language ? language() : i18n::Language::En); };
    return std::make_shared<TargetEngine>(store, std::move(target), keys, std::move(options));
  };
}

// Set while a Dropbox connection must send everything anew; resetSyncState removes it
// together with the target's cache.
constexpr const char* kDropboxResetPendingKv = "dbx:resetPending";
constexpr const char* kDropboxKvPrefix = "dbx:";

[[noreturn]] void refuseWhileCloud() { throw AppError("sign out of Kestrelnote Cloud before connecting Dropbox"); }

// The zero wait only polls. valid() has to come first, because waiting on a default-constructed
// future is undefined.
bool isRunning(const std::shared_future<void>& task) {
  return task.valid() && task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

}  // namespace

// What startDropbox learned, kept until finishDropbox succeeds or the attempt is dropped. It is
// shared so that finishDropbox can go on with its own pointer after a cancel clears the member.
// `exists` tells whether the folder already held a key envelope, which decides between opening and
// creating one.
struct AccountManager::PendingDropbox {
  DropboxTokens tokens;
  std::shared_ptr<DropboxTarget> target;
  bool exists = false;
};

AccountManager::AccountManager(AccountServices services, AccountManagerOptions options)
    : services_(services),
      options_(std::move(options)),
      engineFactory_(options_.engineFactory ? options_.engineFactory
                                            : defaultEngineFactory(services.store, services.blobs, options_.language)) {
  unsubscribeSync_ = services_.sync.subscribe([this](const SyncStatus& status) { onSyncStatus(status); });
}

// Unsubscribing comes first, so that a late sync status does not launch another deletion. The
// future is copied out and waited for without the lock, because the deletion takes mutex_ itself
// and uses this object until it ends.
AccountManager::~AccountManager() {
  unsubscribeSync_();
  std::shared_future<void> deletion;
  {
    std::lock_guard lock(mutex_);
    deletion = deletion_;
  }
  if (deletion.valid()) deletion.wait();
}

AccountState AccountManager::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The returned function captures this and must not be called after the manager is gone. Since
// notify() holds notifying_ during its calls, unsubscribing from another thread waits for a
// running round to end.
std::function<void()> AccountManager::subscribe(Listener listener) {
  std::lock_guard lock(notifying_);
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return [this, id] {
    std::lock_guard unsubscribing(notifying_);
    listeners_.erase(id);
  };
}

// The order matters: a pending wipe also clears the next master key, so the key switch below does
// not resume towards a key of the wiped account. Both cleanups remove the account record, so
// nothing is restored after them.
void AccountManager::start() {
  if (services_.secrets.get(kWipePendingSecret)) finishWipe();
  if (services_.secrets.get(kAccountDeletedSecret)) finishAccountDeletion();
  if (std::optional<core::SecretBytes> next = services_.secrets.getNextMasterKey())
    switchMasterKey(core::deriveVaultKeys(*next));
  const std::optional<std::string> record = services_.secrets.get(kAccountSecret);
  if (!record) return;
  const std::optional<AccountState> stored = parseAccountState(*record);
  // A record that cannot be parsed counts as no account: the state stays as it was and no engine
  // is attached.
  if (!stored) return;
  setState(*stored);
  if (stored->kind == AccountKind::Cloud) {
    attachCloud();
    return;
  }
  // A connection cut short between its key switch and its reset must not sync the old
  // bookkeeping against the folder.
  resetSyncStateIfPending();
  const std::optional<std::string> refreshToken = services_.secrets.get(kDropboxRefreshSecret);
  if (refreshToken && dropboxConfigured()) attachDropbox(*refreshToken, std::nullopt);
}

AuthClient AccountManager::anonymousClient() const {
  return AuthClient({options_.cloudUrl(), TokenSource(), options_.fetch, options_.minKdf});
}

AuthClient AccountManager::client() const {
  core::MasterKeyStore& secrets = services_.secrets;
  // The token is read from the secret store whenever the source is asked, so a client follows a
  // replaced session. A missing or empty one throws instead of sending a request without it.
  TokenSource token = [&secrets] {
    std::optional<std::string> stored = secrets.get(kSessionSecret);
    if (!stored || stored->empty()) throw AppError("not signed in");
    return std::move(*stored);
  };
  return AuthClient({options_.cloudUrl(), std::move(token), options_.fetch, options_.minKdf});
}

// Registers the key this device already uses, so the notes need no new key, unlike signIn and
// recover, which adopt the account's key.
std::string AccountManager::signUp(const std::string& email, const std::string& password) {
  {
    std::lock_guard lock(mutex_);
    deletedRemotely_ = false;
  }
  // An unfinished switch is completed first; otherwise the account would be registered with a key
  // that is about to be replaced.
  settlePendingSwitch();
  const SignUpResult result =
      anonymousClient().signUp({email, password, options_.device(), services_.repo.currentKeys().mk, options_.kdf});
  // Stored before the session and the record, so that a crash from here on still leaves the key
  // for getPendingRecoveryKey.
  services_.secrets.set(kPendingRecoverySecret, result.recoveryKey);
  services_.secrets.set(kSessionSecret, result.token);
  saveState({AccountKind::Cloud, normalizeEmail(email), result.deviceId, false});
  attachCloud();
  return result.recoveryKey;
}

void AccountManager::signIn(const SignInRequest& request) {
  const SignInResult result = anonymousClient().signIn(
      {request.email, request.password, request.totp, request.replaceDeviceId, request.cache, options_.device()});
  completeLogin(result, request.email);
}

void AccountManager::recover(const RecoverRequest& request) {
  const SignInResult result =
      anonymousClient().signInWithRecoveryKey({request.email, request.recoveryKey, request.newPassword, options_.kdf,
                                               request.replaceDeviceId, options_.device()});
  completeLogin(result, request.email);
}

// The key switch comes before anything is saved, so if it fails the device keeps its earlier
// account record and session.
void AccountManager::completeLogin(const SignInResult& result, const std::string& email) {
  try {
    switchMasterKey(result.keys);
  } catch (...) {
    // The account is not joined, so its new session must not stay open on the server.
    try {
      anonymousClient().withToken(result.token).logout();
    } catch (const AppError&) {
    }
    throw;
  }
  // The session goes in before the record, because start() attaches the Cloud as soon as it finds
  // a Cloud record, and that engine needs the token.
  services_.secrets.set(kSessionSecret, result.token);
  saveState({AccountKind::Cloud, normalizeEmail(email), result.deviceId, true});
  attachCloud();
}

void AccountManager::attachCloud() {
  core::MasterKeyStore& secrets = services_.secrets;
  // The engine is built with the keys in force at this moment, so a key switch must be complete
  // before attaching. Here a missing session gives an empty token rather than the exception that
  // client() throws.
  auto target = std::make_shared<CloudClient>(CloudClientOptions{
      options_.cloudUrl(), [&secrets] { return secrets.get(kSessionSecret).value_or(""); }, options_.fetch});
  services_.sync.attach(engineFactory_(std::move(target), services_.repo.currentKeys()));
}

// The token source is owned by the target's callback and lives as long as it does. An access token
// passed in spares the first refresh; without one, the refresh token has to supply it.
std::shared_ptr<DropboxTarget> AccountManager::dropboxTarget(const std::string& refreshToken,
                                                             std::optional<DropboxAccessToken> accessToken) const {
  const DropboxAccountOptions& dropbox = options_.dropbox;
  auto tokens = std::make_shared<DropboxTokenSource>(DropboxTokenSourceOptions{.appKey = dropbox.appKey,
                                                                               .refreshToken = refreshToken,
                                                                               .accessToken = std::move(accessToken),
                                                                               .fetch = dropbox.fetch,
                                                                               .endpoints = dropbox.endpoints});
  return std::make_shared<DropboxTarget>(
      DropboxTargetOptions{.token = [tokens](bool force) { return tokens->getAccessToken(force); },
                           .kv = prefixedStoreKv(services_.store, kDropboxKvPrefix),
                           .fetch = dropbox.fetch,
                           .endpoints = dropbox.endpoints});
}

void AccountManager::attachDropbox(const std::string& refreshToken, std::optional<DropboxAccessToken> accessToken) {
  services_.sync.attach(
      engineFactory_(dropboxTarget(refreshToken, std::move(accessToken)), services_.repo.currentKeys()));
}

// Detaching first keeps a sync from writing bookkeeping while it is being reset. The marker goes
// with the reset itself, so an interruption before that point makes start() repeat it.
void AccountManager::resetSyncStateIfPending() {
  if (!services_.store.getKv(kDropboxResetPendingKv)) return;
  services_.sync.detach();
  services_.store.resetSyncState();
}

bool AccountManager::dropboxConfigured() const { return !options_.dropbox.appKey.empty(); }

// Authorizing and looking into the folder run without the lock, since both can take long. The
// account state is therefore read again after authorizing.
DropboxStep AccountManager::startDropbox() {
  if (!dropboxConfigured()) throw AppError("dropbox app key is not configured");
  if (state().kind == AccountKind::Cloud) refuseWhileCloud();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // The number tells whether this attempt is still the current one. If it takes 4 and
    // cancelDropbox raises the counter to 5 during authorization, the comparison at the end finds
    // 5 against 4 and throws, so nothing is stored as pending. A second start has the same effect.
    generation = ++dropboxGeneration_;
    pendingDropbox_.reset();
  }
  auto pending = std::make_shared<PendingDropbox>();
  pending->tokens = options_.dropbox.authorize();
  const AccountState current = state();
  // A reconnect must stay with the same Dropbox account. The ids are compared only when both are
  // known.
  if (current.kind == AccountKind::Dropbox && current.accountId && pending->tokens.accountId &&
      *pending->tokens.accountId != *current.accountId)
    throw AppError(i18n::tr(language(), "acct.dropboxOther"));
  pending->target = dropboxTarget(pending->tokens.refreshToken,
                                  DropboxAccessToken{pending->tokens.accessToken, pending->tokens.expiresAt});
  pending->exists = pending->target->getKeyEnvelope().has_value();
  std::lock_guard lock(mutex_);
  if (dropboxGeneration_ != generation) throw AppError("dropbox connection was cancelled");
  pendingDropbox_ = pending;
  return pending->exists ? DropboxStep::Open : DropboxStep::Create;
}

std::optional<DropboxStep> AccountManager::dropboxStep() const {
  std::lock_guard lock(mutex_);
  if (!pendingDropbox_) return std::nullopt;
  return pendingDropbox_->exists ? DropboxStep::Open : DropboxStep::Create;
}

// The pending connection is cleared only after the key switch and the reset succeed, so an earlier
// exception, such as one from opening the envelope, leaves it there for another attempt.
DropboxConnected AccountManager::finishDropbox(const std::string& password) {
  std::shared_ptr<PendingDropbox> pending;
  {
    std::lock_guard lock(mutex_);
    pending = pendingDropbox_;
  }
  if (!pending) throw AppError("dropbox connection is not started");
  const AccountState current = state();
  if (current.kind == AccountKind::Cloud) refuseWhileCloud();
  const bool reconnect = current.kind == AccountKind::Dropbox;
  core::VaultKeys keys;
  std::optional<std::string> recoveryKey;
  if (pending->exists) {
    keys = core::openTargetEnvelope(*pending->target, password).keys;
    // Written before the key switch, so start() finds it if the process ends in between. A
    // reconnect with the same master key keeps its bookkeeping, which still fits the folder.
    if (reconnect && !(keys.mk == services_.repo.currentKeys().mk)) services_.store.setKv(kDropboxResetPendingKv, "1");
  } else {
    // A folder without an envelope is a new vault even if the key stays the same, so everything
    // has to be sent again.
    if (reconnect) services_.store.setKv(kDropboxResetPendingKv, "1");
    settlePendingSwitch();
    // Held here: the options only point at the key.
    const core::VaultKeys local = services_.repo.currentKeys();
    core::NewTargetEnvelopeOptions envelope{.mk = local.mk};
    if (options_.kdf) envelope.kdf = *options_.kdf;
    core::TargetKeys made;
    try {
      made = core::createTargetEnvelope(*pending->target, password, envelope);
    } catch (const EnvelopeExistsError&) {
      // Another device made the vault meanwhile: the next attempt opens it.
      std::lock_guard lock(mutex_);
      // The lock is needed because dropboxStep reads this flag under it from other threads.
      pending->exists = true;
      throw;
    }
    keys = made.keys;
    recoveryKey = std::move(made.recoveryKey);
    // The envelope is already in the folder, so the recovery key is stored before the key switch,
    // which may throw.
    services_.secrets.set(kPendingRecoverySecret, *recoveryKey);
  }
  switchMasterKey(keys);
  resetSyncStateIfPending();
  services_.secrets.set(kDropboxRefreshSecret, pending->tokens.refreshToken);
  {
    std::lock_guard lock(mutex_);
    // A cancel or a new start may have replaced the pending connection meanwhile; only this one is
    // cleared.
    if (pendingDropbox_ == pending) pendingDropbox_.reset();
  }
  // Opening an envelope yields no recovery key, so it counts as confirmed; creating one leaves it
  // unconfirmed until confirmRecoveryKey.
  saveState({.kind = AccountKind::Dropbox, .recoveryConfirmed = !recoveryKey, .accountId = pending->tokens.accountId});
  // The target that looked into the folder already holds a fresh access token.
  services_.sync.attach(engineFactory_(pending->target, services_.repo.currentKeys()));
  return {std::move(recoveryKey)};
}

// Raising the generation stops a startDropbox that is still authorizing and has nothing pending to
// clear yet.
void AccountManager::cancelDropbox() {
  {
    std::lock_guard lock(mutex_);
    ++dropboxGeneration_;
    pendingDropbox_.reset();
  }
  if (options_.dropbox.cancelAuthorization) options_.dropbox.cancelAuthorization();
}

std::optional<std::string> AccountManager::getPendingRecoveryKey() {
  return services_.secrets.get(kPendingRecoverySecret);
}

// Without an account only the secret is removed; saving here would write a record for an account
// that does not exist.
void AccountManager::confirmRecoveryKey() {
  services_.secrets.remove(kPendingRecoverySecret);
  AccountState current = state();
  if (current.kind == AccountKind::None) return;
  current.recoveryConfirmed = true;
  saveState(current);
}

// An interrupted switch may have left attachments under two keys. If K1 to K2 was cut short and K3
// is now wanted, the vault first goes on to K2 and then from K2 to K3, so each step deals with
// just two keys. If the stored next key is already the wanted one, the single call resumes it.
void AccountManager::switchMasterKey(const core::VaultKeys& keys) {
  if (std::optional<core::SecretBytes> next = services_.secrets.getNextMasterKey(); next && !(*next == keys.mk))
    transitionTo(core::deriveVaultKeys(*next));
  transitionTo(keys);
}

void AccountManager::settlePendingSwitch() {
  if (std::optional<core::SecretBytes> next = services_.secrets.getNextMasterKey())
    transitionTo(core::deriveVaultKeys(*next));
}

// The next key is stored before the first attachment changes and becomes the master key only after
// all are readable under it. A crash or an unreadable attachment therefore leaves both keys
// stored, and a later call resumes. If the keys are already in force, only a leftover next key is
// cleared, as after a crash between the last two steps.
void AccountManager::transitionTo(const core::VaultKeys& keys) {
  const core::VaultKeys current = services_.repo.currentKeys();
  if (!(current.mk == keys.mk)) {
    services_.secrets.setNextMasterKey(keys.mk);
    const core::RekeyStats stats = services_.repo.rekeyAttachments(current, keys);
    if (stats.unreadable > 0)
      throw RekeyFailedError(i18n::tr(language(), "acct.rekeyFailed", {{"count", stats.unreadable}}), stats.unreadable);
    services_.secrets.setMasterKey(keys.mk);
  }
  services_.secrets.clearNextMasterKey();
  try {
    services_.repo.collectGarbageBlobs();
  } catch (const AppError&) {
    // Blobs left behind are collected by a later switch; the key is in force already.
  }
}

void AccountManager::logout(LogoutOptions options) {
  // A deletion being handled already decides the outcome: the notes stay.
  if (std::shared_future<void> deletion = remoteDeletion(false); deletion.valid()) {
    deletion.get();
    return;
  }
  const AccountKind kind = state().kind;
  if (kind == AccountKind::None) return;
  if (!options.discardUnsynced) {
    // A last sync sends what is still local. It can also reveal that the account was deleted, or
    // the account can change during the wait; going on would then wipe notes that are meant to
    // stay.
    services_.sync.syncNow().wait();
    const bool deleted = services_.sync.status().phase == SyncPhase::Deleted;
    if (std::shared_future<void> deletion = remoteDeletion(deleted); deletion.valid() || state().kind != kind) {
      if (deletion.valid()) deletion.get();
      return;
    }
    // Thrown before anything is removed, so the account stays joined and the caller can try again
    // or pass discardUnsynced.
    if (const std::size_t pending = services_.store.listPendingIds().size(); pending > 0)
      throw UnsyncedChangesError(static_cast<std::int64_t>(pending));
  }
  if (kind == AccountKind::Cloud) {
    try {
      client().logout();
    } catch (const AppError&) {
      // Offline or already signed out: the server ends the session on its own.
    }
  }
  // From here the logout cannot be taken back: if the process ends, start() sees the marker and
  // completes the wipe. The scheduler is detached before the store is emptied, so that no sync
  // works on a half-wiped store.
  services_.secrets.set(kWipePendingSecret, "1");
  services_.sync.detach();
  removeAccountSecrets();
  {
    std::lock_guard lock(mutex_);
    ++dropboxGeneration_;
    pendingDropbox_.reset();
  }
  setState({});
  finishWipe();
}

void AccountManager::removeAccountSecrets() {
  services_.secrets.remove(kAccountSecret);
  services_.secrets.remove(kSessionSecret);
  services_.secrets.remove(kDropboxRefreshSecret);
  services_.secrets.remove(kPendingRecoverySecret);
}

// Can be run again from the top after an interruption, since the marker is removed last. The vault
// ends with a new random master key, so later notes do not use the key of the account that was
// left.
void AccountManager::finishWipe() {
  // Again, since a wipe cut short before they were gone must not leave the account joined.
  removeAccountSecrets();
  services_.store.wipe();
  for (const std::string& blobId : services_.blobs.list()) services_.blobs.remove(blobId);
  const core::VaultKeys old = services_.repo.currentKeys();
  const core::VaultKeys fresh = core::deriveVaultKeys(core::newMasterKey());
  services_.secrets.setMasterKey(fresh.mk);
  services_.secrets.clearNextMasterKey();
  services_.repo.rekeyAttachments(old, fresh);
  services_.secrets.remove(kWipePendingSecret);
}

// The server is asked first, and errors other than account_deleted leave the local account as it
// is. That code means the account is already gone, so the call joins or starts the same handling
// that a sync would trigger.
void AccountManager::deleteAccount(const std::string& password, const std::optional<std::string>& totp) {
  const AccountState current = state();
  if (current.kind != AccountKind::Cloud) throw AppError("no Cloud account");
  try {
    client().deleteAccount(password, totp, current.email);
  } catch (const ApiError& e) {
    if (e.code != "account_deleted") throw;
    // A sync may have met the deletion first and finished handling it already.
    if (std::shared_future<void> deletion = remoteDeletion(true); deletion.valid()) deletion.get();
    return;
  }
  services_.secrets.set(kAccountDeletedSecret, "1");
  finishAccountDeletion();
}

// Unlike a wipe, this keeps the notes, the blobs and the master key. Resetting the sync state
// makes a later connection start without the deleted account's bookkeeping. The marker goes last,
// so start() can repeat the steps.
void AccountManager::finishAccountDeletion() {
  services_.sync.detach();
  services_.secrets.remove(kAccountSecret);
  services_.secrets.remove(kSessionSecret);
  services_.secrets.remove(kPendingRecoverySecret);
  setState({});
  services_.store.resetSyncState();
  services_.secrets.remove(kAccountDeletedSecret);
}

// Checking and launching under one lock gives concurrent callers the same deletion instead of two.
// With launch false it only reports a running one, and an invalid future means there is nothing to
// wait for. Callers must wait without holding mutex_, which the deletion needs.
std::shared_future<void> AccountManager::remoteDeletion(bool launch) {
  std::lock_guard lock(mutex_);
  if (isRunning(deletion_)) return deletion_;
  if (!launch || state_.kind != AccountKind::Cloud) return {};
  deletion_ = std::async(std::launch::async, [this] { handleRemoteDeletion(); }).share();
  return deletion_;
}

// Runs on the thread started by remoteDeletion. The flag is set after the account state has been
// announced, so listeners are notified a second time to see it.
void AccountManager::handleRemoteDeletion() {
  services_.secrets.set(kAccountDeletedSecret, "1");
  finishAccountDeletion();
  {
    std::lock_guard lock(mutex_);
    deletedRemotely_ = true;
  }
  notify();
}

// The returned future can be dropped, because deletion_ holds another reference and so its
// destruction does not block this thread.
void AccountManager::onSyncStatus(const SyncStatus& status) {
  // Off the run's thread: the handling detaches the scheduler, which waits for that run.
  if (status.phase == SyncPhase::Deleted) remoteDeletion(true);
}

bool AccountManager::accountDeletedRemotely() const {
  std::lock_guard lock(mutex_);
  return deletedRemotely_;
}

void AccountManager::dismissDeletedNotice() {
  {
    std::lock_guard lock(mutex_);
    deletedRemotely_ = false;
  }
  notify();
}

// Gives no value outside Cloud, which callers can tell apart from an item with an empty history.
// The versions are opened with the keys now in force.
std::optional<std::vector<OpenedVersion>> AccountManager::remoteHistory(const core::ItemId& itemId) {
  if (state().kind != AccountKind::Cloud) return std::nullopt;
  return openHistory(services_.repo.currentKeys(), itemId, client().getHistory(itemId));
}

// The record is written first, so listeners do not hear of a state that a restart would lose.
void AccountManager::saveState(const AccountState& next) {
  services_.secrets.set(kAccountSecret, accountStateJson(next));
  setState(next);
}

// The lock ends before notify(), which reads the state through state() and would otherwise lock
// mutex_ twice.
void AccountManager::setState(const AccountState& next) {
  {
    std::lock_guard lock(mutex_);
    state_ = next;
  }
  notify();
}

// The state is read after notifying_ is taken, so concurrent rounds run one after another and the
// last delivers the newest state. Listeners run without mutex_ held and may call state(); they
// must not wait for another thread that needs notifying_. The loop uses a copy, so changes to
// listeners_ do not disturb it.
void AccountManager::notify() {
  std::lock_guard lock(notifying_);
  const AccountState current = state();
  const std::map<int, Listener> listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(current);
}

i18n::Language AccountManager::language() const { return options_.language ? options_.language() : i18n::Language::En; }

}  // namespace kn::sync
