/*
 * Answers the account requests of a test cloud server from its SQL database. Signup and login open
 * a session and return its token; authenticate turns that token into the CloudCaller that the
 * signed-in requests take. A request first checks its fields, then loads the account row as a
 * snapshot, then checks credentials or versions, and writes last; a refusal leaves as a
 * CloudRefusal with status and code. Password and two-factor failures share one counter in the
 * account row, and time comes from the injected clock.
 */
#include "testing/cloud_server/account_service.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

#include "testing/cloud_server/cloud_refusal.h"
#include "testing/cloud_server/request_fields.h"
#include "testing/cloud_server/totp.h"

namespace kn::testing {
namespace {

constexpr std::size_t proofBytes = 32;
constexpr std::size_t saltBytes = 16;
constexpr std::size_t totpSecretBytes = 20;
// prelogin answers with these for an unknown address; both lie inside the bounds that requireKdf
// accepts.
constexpr std::int64_t defaultOps = 3;
constexpr std::int64_t defaultMem = 67108864;

// Clients send addresses trimmed and lower-cased; anything else is a client fault.
std::string requireEmail(const nlohmann::json& body) {
  const std::string email = requireString(body, "email");
  // Excluding \s is what refuses an untrimmed address, and the domain must contain a dot. The
  // pattern is static, so it is compiled once, on the first call.
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  // The lambda takes unsigned char because isupper is undefined for negative char values, which
  // bytes above 127 can be.
  const bool normalised = std::none_of(email.begin(), email.end(), [](unsigned char c) { return std::isupper(c); });
  // The length is tested first, so an overlong text never reaches the regular expression.
  if (email.size() > 254 || !normalised || !std::regex_match(email, pattern)) {
    throw CloudRefusal(400, "invalid_email", "invalid email address");
  }
  return email;
}

nlohmann::json requireKdf(const nlohmann::json& body) {
  const nlohmann::json& kdf = requireObject(body, "kdf");
  const std::int64_t ops = requireInteger(kdf, "ops");
  const std::int64_t mem = requireInteger(kdf, "mem");
  // Both ranges include their ends: ops 1 to 16, mem 8192 to 1073741824.
  if (ops < 1 || ops > 16 || mem < 8192 || mem > 1073741824) {
    throw CloudRefusal(400, "unsupported_kdf", "unsupported KDF parameters");
  }
  // Builds a new object, so other fields the client put into `kdf` are dropped.
  return {{"ops", ops}, {"mem", mem}};
}

// The decoded bytes are only checked. The base64 text is what gets stored, and prelogin later
// returns that same text.
std::string requireSalt(const nlohmann::json& body) {
  requireBase64(body, "salt", saltBytes);
  return requireString(body, "salt");
}

// The envelope is the client's compact JSON text; the server only checks it is one.
std::string requireEnvelope(const nlohmann::json& body) {
  const std::string envelope = requireString(body, "envelope");
  // With exceptions switched off, a syntax error yields a discarded value, which is not an object
  // and so gets the same refusal as an array or a number.
  const nlohmann::json parsed = nlohmann::json::parse(envelope, nullptr, false);
  if (!parsed.is_object()) throw badRequest("envelope must be a JSON object text");
  return envelope;
}

// The result refers into `body`, which must outlive it. Both names are checked here because
// openSession reads them as strings without checking again.
const nlohmann::json& requireDevice(const nlohmann::json& body) {
  const nlohmann::json& device = requireObject(body, "device");
  requireString(device, "name");
  requireString(device, "platform");
  return device;
}

// Authenticator apps read the label of an otpauth address percent-encoded.
std::string uriComponent(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      // The high and the low half of the byte each pick a digit: '@' is 0x40, so hex[4] and hex[0]
      // give "%40". The byte is unsigned, which keeps both indexes between 0 and 15.
      encoded += {'%', hex[c >> 4], hex[c & 0x0f]};
    }
  }
  return encoded;
}

// Gives JSON null when the account has no envelope, so a version conflict can be answered in that
// state too.
nlohmann::json envelopeRecord(const std::optional<std::string>& envelope, std::int64_t version) {
  if (!envelope) return nullptr;
  return {{"envelope", *envelope}, {"version", version}};
}

// byRecoveryKey selects the stored hash to compare with, and at login also skips the two-factor
// step.
struct Proof {
  std::vector<std::uint8_t> bytes;
  bool byRecoveryKey = false;
};

// The proof of the password (authKey) or, where allowed, of the recovery key (rkAuth).
Proof readProof(const nlohmann::json& body, bool recoveryAllowed) {
  const bool hasAuthKey = body.contains("authKey") && !body["authKey"].is_null();
  const bool hasRkAuth = recoveryAllowed && body.contains("rkAuth") && !body["rkAuth"].is_null();
  // Equal flags mean both proofs were sent or neither was. A null field counts as absent, and
  // where recovery is not allowed an rkAuth is ignored, so authKey alone decides.
  if (hasAuthKey == hasRkAuth) {
    throw badRequest(recoveryAllowed ? "exactly one of authKey and rkAuth is needed" : "missing field: authKey");
  }
  if (hasAuthKey) return {requireBase64(body, "authKey", proofBytes), false};
  return {requireBase64(body, "rkAuth", proofBytes), true};
}

}  // namespace

// A snapshot of one account row. Updates go to the database and not to this copy, so its values
// are those from before the request's own writes. The initial totpLastStep of -1 lies below every
// real time step.
struct AccountService::Account {
  std::int64_t id = 0;
  std::string userId;
  std::string email;
  std::string authHash;
  std::string rkAuthHash;
  std::optional<std::string> envelope;
  std::int64_t envelopeVersion = 0;
  std::vector<std::uint8_t> totpSecret;
  bool totpEnabled = false;
  std::int64_t totpLastStep = -1;
  std::int64_t failures = 0;
  std::int64_t failuresSince = 0;
};

AccountService::AccountService(CloudStorage& storage, const CloudLimits& limits, CloudClock clock)
    : storage_(storage), db_(storage.db()), limits_(limits), clock_(std::move(clock)) {}

namespace {
// loadAccount reads these columns by position, so a change in their order must be repeated there.
// The trailing space lets a WHERE clause be appended.
constexpr const char* accountColumns =
    "SELECT id, user_id, email, auth_hash, rk_auth_hash, envelope, envelope_version, totp_secret, totp_enabled, "
    "totp_last_step, failures, failures_since FROM accounts ";
}  // namespace

AccountService::Account AccountService::loadAccount(std::int64_t accountId) {
  auto row = db_.query(std::string(accountColumns) + "WHERE id = ?", accountId);
  // A missing row is answered like an invalid session, since callers get the id from a session or
  // from a lookup just before.
  if (!row.step()) throw CloudRefusal(401, "unauthorized", "session is not valid");
  Account account;
  account.id = row.integer(0);
  account.userId = row.text(1);
  account.email = row.text(2);
  account.authHash = row.text(3);
  account.rkAuthHash = row.text(4);
  // Keeps a NULL envelope distinct from an empty text; getKeys answers 404 for the former.
  if (!row.isNull(5)) account.envelope = row.text(5);
  account.envelopeVersion = row.integer(6);
  account.totpSecret = row.bytes(7);
  account.totpEnabled = row.integer(8) != 0;
  account.totpLastStep = row.integer(9);
  account.failures = row.integer(10);
  account.failuresSince = row.integer(11);
  return account;
}

// The lock needs both enough failures and a window that is still open, so it ends by itself when
// the window runs out, without any write.
void AccountService::checkNotLocked(const Account& account) {
  const std::int64_t until = account.failuresSince + limits_.credentialWindowMs;
  const std::int64_t now = clock_();
  if (account.failures >= limits_.maxCredentialFailures && now < until) {
    // Rounds up to whole seconds, so a client that waits that long does not return early: 1 ms
    // left gives 1, 1001 ms gives 2.
    throw CloudRefusal(429, "too_many_attempts", "too many failed attempts",
                       {{"retryAfterSec", (until - now + 999) / 1000}});
  }
}

// Counts the failure, then always throws. Callers run it before they open a transaction, so the
// throw does not take the count back with it.
void AccountService::refuseCredential(const Account& account, const char* code, const char* message) {
  const std::int64_t now = clock_();
  // The first failure after the window has run out starts a new one with a count of 1; a failure
  // inside the window only raises the count.
  if (now >= account.failuresSince + limits_.credentialWindowMs) {
    db_.query("UPDATE accounts SET failures = 1, failures_since = ? WHERE id = ?", now, account.id).run();
  } else {
    db_.query("UPDATE accounts SET failures = failures + 1 WHERE id = ?", account.id).run();
  }
  throw CloudRefusal(403, code, message);
}

// A malformed proof is refused before the lock check and is not counted. While locked, even the
// right password is refused, and the attempt adds nothing to the counter.
void AccountService::checkPassword(const Account& account, const nlohmann::json& body, bool recoveryAllowed) {
  const Proof proof = readProof(body, recoveryAllowed);
  checkNotLocked(account);
  if (!storage_.proofMatches(proof.bytes, proof.byRecoveryKey ? account.rkAuthHash : account.authHash)) {
    refuseCredential(account, "wrong_password", "wrong password");
  }
}

// Returns the time step of the code. A step not above the last one used is refused, so a code
// works once and an older one no longer works after it: with 100 stored, 100 and 99 fail and 101
// passes. Storing the new step is left to the caller.
std::int64_t AccountService::checkTotpCode(const Account& account, const std::string& code) {
  const std::optional<std::int64_t> step = matchTotp(account.totpSecret, code, clock_());
  // refuseCredential throws, so `step` holds a value on the next line.
  if (!step || *step <= account.totpLastStep) refuseCredential(account, "totp_invalid", "wrong or used code");
  return *step;
}

nlohmann::json AccountService::prelogin(const nlohmann::json& body) {
  const std::string email = requireEmail(body);
  auto row = db_.query("SELECT salt, kdf_ops, kdf_mem FROM accounts WHERE email = ?", email);
  if (row.step()) return {{"salt", row.text(0)}, {"kdf", {{"ops", row.integer(1)}, {"mem", row.integer(2)}}}};
  // An unknown address gets an answer of the same shape, with a salt made for it, instead of an
  // error that would tell it has no account.
  return {{"salt", storage_.decoySalt(email)}, {"kdf", {{"ops", defaultOps}, {"mem", defaultMem}}}};
}

// Must run inside the caller's transaction, so that no device is left without its session. Only
// the hash of the token is stored; the token itself appears just in this answer.
nlohmann::json AccountService::openSession(std::int64_t accountId, const nlohmann::json& device) {
  const std::string deviceId = randomHex(16);
  const std::string token = randomHex(32);
  const std::int64_t now = clock_();
  db_.query("INSERT INTO devices(id, account_id, name, platform, created_at, last_seen_at) VALUES(?, ?, ?, ?, ?, ?)",
            deviceId, accountId, device["name"].get<std::string>(), device["platform"].get<std::string>(), now, now)
      .run();
  db_.query("INSERT INTO sessions(token_hash, account_id, device_id) VALUES(?, ?, ?)", CloudStorage::tokenHash(token),
            accountId, deviceId)
      .run();
  return {{"token", token}, {"device", {{"id", deviceId}}}};
}

nlohmann::json AccountService::signup(const nlohmann::json& body) {
  const std::string email = requireEmail(body);
  const std::vector<std::uint8_t> authKey = requireBase64(body, "authKey", proofBytes);
  const std::vector<std::uint8_t> rkAuth = requireBase64(body, "rkAuth", proofBytes);
  const std::string salt = requireSalt(body);
  const nlohmann::json kdf = requireKdf(body);
  const std::string envelope = requireEnvelope(body);
  const nlohmann::json& device = requireDevice(body);
  // Deleted accounts have a NULL email, which equals nothing in SQL, so their former address can
  // be registered again.
  if (db_.query("SELECT 1 FROM accounts WHERE email = ?", email).step()) {
    throw CloudRefusal(409, "email_taken", "an account with this email exists");
  }
  return db_.transaction([&] {
    const std::string userId = randomHex(16);
    db_.query(
           "INSERT INTO accounts(user_id, email, auth_hash, rk_auth_hash, salt, kdf_ops, kdf_mem, envelope, "
           "envelope_version) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 1)",
           userId, email, storage_.proofHash(authKey), storage_.proofHash(rkAuth), salt, kdf["ops"].get<std::int64_t>(),
           kdf["mem"].get<std::int64_t>(), envelope)
        .run();
    // The id is read as an argument, before openSession inserts its own rows and changes what
    // lastInsertId returns.
    nlohmann::json answer = openSession(db_.lastInsertId(), device);
    answer["userId"] = userId;
    // Matches the literal 1 in the INSERT; putKeys and changePassword count up from it.
    answer["envelopeVersion"] = 1;
    return answer;
  });
}

// The checks run from address and password to two-factor code to device limit, so a caller without
// a valid proof learns nothing about the later ones. Writing starts only when all have passed.
nlohmann::json AccountService::login(const nlohmann::json& body) {
  const std::string email = requireEmail(body);
  const nlohmann::json& device = requireDevice(body);
  const std::optional<std::string> totp = optionalString(body, "totp");
  const std::optional<std::string> replaceDeviceId = optionalString(body, "replaceDeviceId");
  auto found = db_.query("SELECT id FROM accounts WHERE email = ?", email);
  // Read before the lookup result is used, so a missing or doubled proof is refused alike for
  // known and unknown addresses.
  const bool byRecoveryKey = readProof(body, true).byRecoveryKey;
  // An unknown address gets the answer of a wrong password.
  if (!found.step()) throw CloudRefusal(403, "wrong_password", "wrong password");
  const Account account = loadAccount(found.integer(0));
  checkPassword(account, body, true);
  std::optional<std::int64_t> usedStep;
  // The recovery key replaces both factors.
  if (account.totpEnabled && !byRecoveryKey) {
    // A missing code is not counted as a failure, so a client can send the password first and ask
    // for the code afterwards.
    if (!totp) throw CloudRefusal(403, "totp_required", "a two-factor code is needed");
    usedStep = checkTotpCode(account, *totp);
  }
  auto count = db_.query("SELECT count(*) FROM devices WHERE account_id = ?", account.id);
  count.step();
  std::int64_t devices = count.integer(0);
  if (replaceDeviceId) {
    // The account id in the condition keeps a login from removing a device of another account.
    if (!db_.query("SELECT 1 FROM devices WHERE id = ? AND account_id = ?", *replaceDeviceId, account.id).step()) {
      throw CloudRefusal(404, "device_not_found", "no such device");
    }
    // The replaced device frees its place: with a limit of 5 and 5 devices, 4 remain and the login
    // passes, while without a replacement 5 >= 5 refuses it.
    --devices;
  }
  if (devices >= limits_.maxDevices) {
    // The refusal lists the devices, whose ids a second login can send as replaceDeviceId.
    throw CloudRefusal(403, "device_limit", "too many devices",
                       {{"devices", deviceList(account.id, "")["devices"]}, {"maxDevices", limits_.maxDevices}});
  }
  // Removing the old device, marking the code as used and opening the session belong together: a
  // failure halfway must not cost the user a device or a code.
  return db_.transaction([&] {
    if (replaceDeviceId) removeDevice(*replaceDeviceId);
    if (usedStep) db_.query("UPDATE accounts SET totp_last_step = ? WHERE id = ?", *usedStep, account.id).run();
    // Only the count is cleared. failures_since stays, so another failure inside the old window
    // counts from 1 in that window.
    db_.query("UPDATE accounts SET failures = 0 WHERE id = ?", account.id).run();
    nlohmann::json answer = openSession(account.id, device);
    answer["userId"] = account.userId;
    answer["envelope"] = account.envelope ? nlohmann::json(*account.envelope) : nlohmann::json(nullptr);
    answer["envelopeVersion"] = account.envelopeVersion;
    return answer;
  });
}

// A revoked or logged-out device has no session row left and gets 401. A deleted account keeps its
// sessions, so its devices get 410 and can tell the two cases apart.
CloudCaller AccountService::authenticate(const std::string& token) {
  if (token.empty()) throw CloudRefusal(401, "unauthorized", "a session token is needed");
  const std::string hash = CloudStorage::tokenHash(token);
  auto row = db_.query(
      "SELECT s.account_id, s.device_id, a.deleted FROM sessions s JOIN accounts a ON a.id = s.account_id "
      "WHERE s.token_hash = ?",
      hash);
  if (!row.step()) throw CloudRefusal(401, "unauthorized", "session is not valid");
  if (row.integer(2) != 0) throw CloudRefusal(410, "account_deleted", "the account no longer exists");
  CloudCaller caller{row.integer(0), row.text(1)};
  // Each authenticated request moves the time that the device list shows as lastSeenAt.
  db_.query("UPDATE devices SET last_seen_at = ? WHERE id = ?", clock_(), caller.deviceId).run();
  return caller;
}

nlohmann::json AccountService::getKeys(const CloudCaller& caller) {
  const Account account = loadAccount(caller.accountId);
  if (!account.envelope) throw CloudRefusal(404, "not_found", "the account has no key envelope");
  return envelopeRecord(account.envelope, account.envelopeVersion);
}

nlohmann::json AccountService::putKeys(const CloudCaller& caller, const nlohmann::json& body) {
  const std::string envelope = requireEnvelope(body);
  const std::int64_t expectedVersion = requireInteger(body, "expectedVersion");
  const Account account = loadAccount(caller.accountId);
  // The client names the version it started from. If 3 is stored, 3 is accepted and becomes 4,
  // while 2 is refused with the current envelope and version, so an update by another device is
  // not overwritten unseen.
  if (expectedVersion != account.envelopeVersion) {
    throw CloudRefusal(409, "version_conflict", "the key envelope has changed",
                       envelopeRecord(account.envelope, account.envelopeVersion));
  }
  db_.query("UPDATE accounts SET envelope = ?, envelope_version = ? WHERE id = ?", envelope, expectedVersion + 1,
            account.id)
      .run();
  return envelopeRecord(envelope, expectedVersion + 1);
}

// The old password or the recovery key proves the right to change, so a forgotten password can be
// replaced. The recovery key's own hash stays as it is.
nlohmann::json AccountService::changePassword(const CloudCaller& caller, const nlohmann::json& body) {
  const std::vector<std::uint8_t> newAuthKey = requireBase64(body, "newAuthKey", proofBytes);
  const std::string salt = requireSalt(body);
  const nlohmann::json kdf = requireKdf(body);
  const std::string envelope = requireEnvelope(body);
  const std::int64_t expectedVersion = requireInteger(body, "expectedVersion");
  const Account account = loadAccount(caller.accountId);
  checkPassword(account, body, true);
  // Tested after the proof, so only someone who passed it learns the version. The refusal carries
  // the version alone, without the envelope.
  if (expectedVersion != account.envelopeVersion) {
    throw CloudRefusal(409, "version_conflict", "the key envelope has changed", {{"version", account.envelopeVersion}});
  }
  // One statement changes the hash, salt, KDF values and envelope together, so the new password
  // never meets the old salt or envelope.
  db_.query(
         "UPDATE accounts SET auth_hash = ?, salt = ?, kdf_ops = ?, kdf_mem = ?, envelope = ?, envelope_version = ?, "
         "failures = 0 WHERE id = ?",
         storage_.proofHash(newAuthKey), salt, kdf["ops"].get<std::int64_t>(), kdf["mem"].get<std::int64_t>(), envelope,
         expectedVersion + 1, account.id)
      .run();
  return {{"version", expectedVersion + 1}};
}

nlohmann::json AccountService::account(const CloudCaller& caller) {
  const Account account = loadAccount(caller.accountId);
  auto count = db_.query("SELECT count(*) FROM devices WHERE account_id = ?", account.id);
  count.step();
  return {{"email", account.email},
          {"totpEnabled", account.totpEnabled},
          {"usage", {{"devices", count.integer(0)}}},
          {"limits",
           {{"maxTrafficBytesPerMonth", limits_.maxTrafficBytesPerMonth},
            {"maxBlobBytesTotal", limits_.maxBlobBytesTotal},
            {"historyDays", limits_.historyDays}}}};
}

// Only the password is accepted here, not the recovery key, and the two-factor code is needed as
// well when that is on.
nlohmann::json AccountService::deleteAccount(const CloudCaller& caller, const nlohmann::json& body) {
  const Account account = loadAccount(caller.accountId);
  checkPassword(account, body, false);
  if (account.totpEnabled) {
    const std::optional<std::string> totp = optionalString(body, "totp");
    if (!totp) throw CloudRefusal(403, "totp_required", "a two-factor code is needed");
    // The returned step is not stored, because the secret it belongs to is cleared below.
    checkTotpCode(account, *totp);
  }
  // The sessions stay, so that other devices learn the account is gone.
  db_.transaction([&] {
    // A table name cannot be bound as a parameter, so it is joined into the text; the names come
    // from this fixed list.
    for (const char* table : {"items", "item_changes", "history", "blobs", "devices"}) {
      db_.query(std::string("DELETE FROM ") + table + " WHERE account_id = ?", account.id).run();
    }
    // The row itself stays with `deleted` set, because authenticate joins sessions to it to answer
    // 410.
    db_.query(
           "UPDATE accounts SET deleted = 1, email = NULL, envelope = NULL, totp_secret = NULL, totp_enabled = 0 "
           "WHERE id = ?",
           account.id)
        .run();
  });
  return nlohmann::json::object();
}

// Stores a new secret but leaves two-factor off until totpConfirm sees a valid code, so an
// abandoned setup does not block login. Calling it again before that replaces the secret.
nlohmann::json AccountService::totpSetup(const CloudCaller& caller) {
  const Account account = loadAccount(caller.accountId);
  if (account.totpEnabled) throw CloudRefusal(409, "totp_already_enabled", "two-factor authentication is on");
  std::vector<std::uint8_t> secret(totpSecretBytes);
  randombytes_buf(secret.data(), secret.size());
  db_.query("UPDATE accounts SET totp_secret = ? WHERE id = ?", secret, account.id).run();
  const std::string text = base32Encode(secret);
  return {{"secret", text},
          {"otpauthUrl",
           "otpauth://totp/Kestrelnote:" + uriComponent(account.email) + "?secret=" + text + "&issuer=Kestrelnote"}};
}

nlohmann::json AccountService::totpConfirm(const CloudCaller& caller, const nlohmann::json& body) {
  const std::string code = requireString(body, "code");
  const Account account = loadAccount(caller.accountId);
  if (account.totpEnabled) throw CloudRefusal(409, "totp_already_enabled", "two-factor authentication is on");
  if (account.totpSecret.empty()) throw CloudRefusal(400, "totp_not_set_up", "two-factor setup was not started");
  const std::optional<std::int64_t> step = matchTotp(account.totpSecret, code, clock_());
  if (!step) throw CloudRefusal(403, "totp_invalid", "wrong code");
  // Storing the step uses up the confirming code, so it cannot serve for a login afterwards.
  db_.query("UPDATE accounts SET totp_enabled = 1, totp_last_step = ? WHERE id = ?", *step, account.id).run();
  return nlohmann::json::object();
}

// Needs the password and a current code; the recovery key is not accepted. Clearing the secret
// means that a later setup has to start from the beginning.
nlohmann::json AccountService::totpDisable(const CloudCaller& caller, const nlohmann::json& body) {
  const std::string code = requireString(body, "code");
  const Account account = loadAccount(caller.accountId);
  if (!account.totpEnabled) throw CloudRefusal(400, "totp_not_enabled", "two-factor authentication is off");
  checkPassword(account, body, false);
  checkTotpCode(account, code);
  db_.query("UPDATE accounts SET totp_enabled = 0, totp_secret = NULL, totp_last_step = -1 WHERE id = ?", account.id)
      .run();
  return nlohmann::json::object();
}

nlohmann::json AccountService::deviceList(std::int64_t accountId, const std::string& currentDeviceId) {
  nlohmann::json list = nlohmann::json::array();
  // rowid settles the order of devices created in the same millisecond, so the list does not
  // change between calls.
  auto rows =
      db_.query("SELECT id, name, platform, last_seen_at FROM devices WHERE account_id = ? ORDER BY created_at, rowid",
                accountId);
  while (rows.step()) {
    list.push_back({{"id", rows.text(0)},
                    {"name", rows.text(1)},
                    {"platform", rows.text(2)},
                    {"lastSeenAt", rows.integer(3)},
                    {"current", rows.text(0) == currentDeviceId}});
  }
  return {{"devices", list}};
}

nlohmann::json AccountService::devices(const CloudCaller& caller) {
  return deviceList(caller.accountId, caller.deviceId);
}

// Does not check who owns the device: callers verify that first or pass their own id. They also
// wrap it in a transaction, so that both rows go together.
void AccountService::removeDevice(const std::string& deviceId) {
  db_.query("DELETE FROM sessions WHERE device_id = ?", deviceId).run();
  db_.query("DELETE FROM devices WHERE id = ?", deviceId).run();
}

nlohmann::json AccountService::revokeDevice(const CloudCaller& caller, const std::string& deviceId) {
  // A device of another account gets the same 404 as one that does not exist. The caller's own
  // device is allowed, and its token then stops working.
  if (!db_.query("SELECT 1 FROM devices WHERE id = ? AND account_id = ?", deviceId, caller.accountId).step()) {
    throw CloudRefusal(404, "device_not_found", "no such device");
  }
  db_.transaction([&] { removeDevice(deviceId); });
  return nlohmann::json::object();
}

// Removes the whole device and not just its session, so logging out also frees a place under the
// device limit.
nlohmann::json AccountService::logout(const CloudCaller& caller) {
  db_.transaction([&] { removeDevice(caller.deviceId); });
  return nlohmann::json::object();
}

}  // namespace kn::testing
