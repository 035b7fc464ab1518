/*
 * Carries out account operations as JSON requests and turns the answers into typed results, with a
 * ProtocolError where a needed field is missing or has the wrong type. Requests funnel through
 * call, which adds the session token and returns the raw response; post, postVoid and get also
 * check it. Operations that prove a password first ask prelogin for the account's salt and KDF
 * parameters, then send the derived authKey and keep kekPw here. The methods are const and share
 * options_ and base_; the one state signIn changes is the caller's LoginCache.
 */
#include "sync/cloud/auth_client.h"

#include "bridge/app_error.h"
#include "core/crypto/base64.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/key_envelope.h"
#include "core/crypto/recovery_key.h"
#include "sync/cloud/cloud_errors.h"
#include "sync/cloud/cloud_request.h"

namespace kn::sync {
namespace {

using nlohmann::json;

constexpr int kRewrapAttempts = 3;

json deviceJson(const bridge::DeviceInfo& device) { return {{"name", device.name}, {"platform", device.platform}}; }

json kdfJson(const core::KdfParams& kdf) { return {{"ops", kdf.ops}, {"mem", kdf.mem}}; }

// Applied to parameters the caller chose, before a key is derived from them or a request is sent
// with them.
void checkKdf(const core::KdfParams& kdf, const core::KdfParams& minimum) {
  core::checkKdfRange(kdf);
  core::checkKdfMinimum(kdf, minimum);
}

// The session part of a sign-up or login answer.
struct Session {
  std::string token;
  std::string userId;
  std::string deviceId;
  std::int64_t envelopeVersion = 0;
};

// The server may send userId as text or as a number, so 42 and "42" both become "42". The final
// test is for presence and not for value: an envelopeVersion of 0 is accepted. `failure` is the
// error text, which lets sign-up and login share the reader.
Session readSession(const json& answer, const char* failure) {
  auto token = textField(answer, "token");
  std::optional<std::string> userId = textField(answer, "userId");
  if (!userId) {
    if (const auto number = integerField(answer, "userId")) userId = std::to_string(*number);
  }
  std::optional<std::string> deviceId;
  if (answer.is_object() && answer.contains("device")) deviceId = textField(answer["device"], "id");
  const auto version = integerField(answer, "envelopeVersion");
  if (!token || !userId || !deviceId || !version) throw ProtocolError(failure);
  return Session{std::move(*token), std::move(*userId), std::move(*deviceId), *version};
}

// Kept apart from readSession because signUp reads a session too, but made the envelope itself and
// does not look for one in the answer.
std::string loginEnvelope(const json& answer) {
  auto envelope = textField(answer, "envelope");
  if (!envelope) throw ProtocolError("login response has no key envelope");
  return std::move(*envelope);
}

// The password as the login cache keeps it: in memory that is wiped when dropped.
core::SecretBytes passwordBytes(const std::string& password) {
  return core::SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

// An absent or null count reads as 0; one of another type is a wrong answer.
std::int64_t countField(const json& object, const char* name) {
  // The contains test has to come first: operator[] on a const json must not be given a key that
  // is absent.
  if (!object.contains(name) || object[name].is_null()) return 0;
  const auto value = integerField(object, name);
  if (!value) throw ProtocolError("bad account response");
  return *value;
}

}  // namespace

std::vector<CloudDevice> readDevices(const json& list) {
  const auto fail = [] { return ProtocolError("bad devices response"); };
  if (!list.is_array()) throw fail();
  std::vector<CloudDevice> devices;
  for (const json& entry : list) {
    auto id = textField(entry, "id");
    if (!id) throw fail();
    CloudDevice device;
    device.id = std::move(*id);
    // value() falls back just for an absent key. A device without a name gets an empty one, while
    // a null or numeric name is returned as it stands and fails the type test below.
    const json name = entry.value("name", json(""));
    const json platform = entry.value("platform", json(""));
    const json current = entry.value("current", json(false));
    if (!name.is_string() || !platform.is_string() || !current.is_boolean()) throw fail();
    device.name = name.get<std::string>();
    device.platform = platform.get<std::string>();
    device.current = current.get<bool>();
    // Unlike the fields above, lastSeenAt may also be null; the device then keeps the default 0.
    if (entry.contains("lastSeenAt") && !entry["lastSeenAt"].is_null()) {
      const auto lastSeenAt = integerField(entry, "lastSeenAt");
      if (!lastSeenAt) throw fail();
      device.lastSeenAt = *lastSeenAt;
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// base_ is computed from options_.baseUrl and not from the parameter, which has been moved from by
// then. This relies on options_ being declared before base_.
AuthClient::AuthClient(AuthClientOptions options) : options_(std::move(options)), base_(apiBase(options_.baseUrl)) {}

// Works on a copy of the options, so this client keeps its own token source. The recovery sign-in
// uses it to act under a session it has just been given.
AuthClient AuthClient::withToken(std::string token) const {
  AuthClientOptions options = options_;
  options.token = fixedToken(std::move(token));
  return AuthClient(std::move(options));
}

std::string AuthClient::sessionToken() const {
  // The source is asked at each call and the token is not kept here, so a token that changes
  // between calls is picked up. A missing source and an empty token are treated alike.
  std::string token = options_.token ? options_.token() : std::string();
  if (token.empty()) throw AppError("this call needs a session token");
  return token;
}

// Returns the response whatever its status, so a caller that must react to one status, as rewrap
// does to 409, can see it before checkAuthAnswer. A maxBytes of 0 selects kSmallAnswerBytes.
bridge::RelayResponse AuthClient::call(const std::string& method, const std::string& path,
                                       const std::optional<json>& body, bool session, std::size_t maxBytes) const {
  const std::size_t cap = maxBytes ? maxBytes : kSmallAnswerBytes;
  CloudRequest request = body ? jsonRequest(base_, method, path, *body, cap) : emptyRequest(base_, method, path, cap);
  if (session) authorize(request, sessionToken());
  return send(options_.fetch, std::move(request), path);
}

json AuthClient::post(const std::string& path, const json& body, bool session) const {
  bridge::RelayResponse response = call("POST", path, body, session);
  checkAuthAnswer(response);
  return readAnswer(response);
}

// The answer's body is not parsed, so an empty one is fine here, where post would try to read it.
void AuthClient::postVoid(const std::string& path, const json& body) const {
  checkAuthAnswer(call("POST", path, body, true));
}

json AuthClient::get(const std::string& path, std::size_t maxBytes) const {
  bridge::RelayResponse response = call("GET", path, std::nullopt, true, maxBytes);
  checkAuthAnswer(response);
  return readAnswer(response);
}

// Needs no session, since it comes before a login. Missing ops or mem are passed on as null for
// kdfParamsFromJson to judge. kdfText is the dump of the whole object; nlohmann's json sorts its
// keys, so the order in which the server writes them does not affect the cache comparison.
Prelogin AuthClient::prelogin(const std::string& email) const {
  const json answer = post("/v1/auth/prelogin", {{"email", normalizeEmail(email)}}, false);
  auto salt = textField(answer, "salt");
  if (!salt || !answer.contains("kdf") || !answer["kdf"].is_object()) throw ProtocolError("bad prelogin response");
  const json& kdf = answer["kdf"];
  return Prelogin{std::move(*salt), core::kdfParamsFromJson(kdf.value("ops", json()), kdf.value("mem", json())),
                  kdf.dump()};
}

core::PasswordKeys AuthClient::loginKeys(const std::string& email, const std::string& password) const {
  const Prelogin account = prelogin(email);
  // The KDF parameters come from the server, so minKdf goes along as the lower limit for them.
  return core::deriveLoginKeys(password, account.salt, account.kdf, options_.minKdf);
}

// Costs a request of its own, which is why deleteAccount lets the caller pass the e-mail instead.
std::string AuthClient::accountEmail() const {
  std::optional<std::string> email = getAccount().email;
  if (!email) throw AppError("session has no account");
  return std::move(*email);
}

SignUpResult AuthClient::signUp(const SignUpInput& input) const {
  core::initCrypto();
  // A device that already has a vault passes its own master key, and the account is then built
  // around it, so the vault keys derived below match the data it holds.
  const core::SecretBytes mk = input.mk ? *input.mk : core::newMasterKey();
  if (mk.size() != core::kKeyBytes) throw AppError("master key must be 32 bytes");
  const core::KdfParams kdf = input.kdf.value_or(core::kDefaultKdf);
  checkKdf(kdf, options_.minKdf);
  const core::SecretBytes recoveryKey = core::newRecoveryKey();
  // One master key is wrapped for two ways in, the password and the recovery key. The server gets
  // a separate proof for each, authKey and rkAuth, with the envelope; the recovery key itself goes
  // back to the caller as text and is not sent.
  core::CreatedEnvelope created = core::createEnvelope({mk, input.password, recoveryKey, kdf});
  const json body = {{"email", normalizeEmail(input.email)},
                     {"authKey", core::toBase64(created.authKey)},
                     {"rkAuth", core::toBase64(created.rkAuth)},
                     {"salt", created.salt},
                     {"kdf", kdfJson(created.kdf)},
                     {"envelope", created.envelope},
                     {"device", deviceJson(input.device)}};
  Session session = readSession(post("/v1/auth/signup", body, false), "bad signup response");
  return SignUpResult{std::move(session.token),  std::move(session.userId), std::move(session.deviceId),
                      core::deriveVaultKeys(mk), session.envelopeVersion,   core::formatRecoveryKey(recoveryKey)};
}

SignInResult AuthClient::signIn(const SignInInput& input) const {
  core::initCrypto();
  // The code is checked before prelogin and the slow derivation, so a mistyped one costs neither.
  const std::optional<std::string> totp = input.totp ? std::optional(typedCode(*input.totp)) : std::nullopt;
  const std::string email = normalizeEmail(input.email);
  const Prelogin account = prelogin(email);
  core::PasswordKeys keys;
  LoginCache* cache = input.cache;
  // Prelogin runs even when the cache is filled, because a hit needs the account's present salt
  // and KDF text as well as the same e-mail and password. After a password change on another
  // device the salt differs, and the keys are derived again.
  if (cache && cache->current && cache->current->email == email &&
      cache->current->password == passwordBytes(input.password) && cache->current->salt == account.salt &&
      cache->current->kdfText == account.kdfText) {
    keys = cache->current->keys;
  } else {
    keys = core::deriveLoginKeys(input.password, account.salt, account.kdf, options_.minKdf);
    if (cache) {
      // Stored before the login request, so a refused login leaves the entry behind. If the first
      // attempt is turned down for lack of a TOTP code, the second finds the same four values and
      // skips the derivation.
      cache->current = LoginCacheEntry{email, passwordBytes(input.password), account.salt, account.kdfText, keys};
    }
  }
  json body = {{"email", email}, {"authKey", core::toBase64(keys.authKey)}, {"device", deviceJson(input.device)}};
  if (totp) body["totp"] = *totp;
  if (input.replaceDeviceId) body["replaceDeviceId"] = *input.replaceDeviceId;
  const json answer = post("/v1/auth/login", body, false);
  const std::string envelope = loginEnvelope(answer);
  Session session = readSession(answer, "bad login response");
  // kekPw came out of the same derivation as authKey, so opening the envelope does not stretch the
  // password again.
  const core::SecretBytes mk = core::openEnvelopeWithKek(envelope, keys.kekPw);
  return SignInResult{std::move(session.token), std::move(session.userId), std::move(session.deviceId),
                      core::deriveVaultKeys(mk), session.envelopeVersion};
}

SignInResult AuthClient::signInWithRecoveryKey(const RecoverySignInInput& input) const {
  core::initCrypto();
  // Checked ahead of the login, because rewrap would reject the same parameters after a session
  // had already been opened.
  if (input.kdf) checkKdf(*input.kdf, options_.minKdf);
  const core::SecretBytes recoveryKey = core::parseRecoveryKey(input.recoveryKey);
  const std::string rkAuth = core::toBase64(core::recoveryAuthKey(recoveryKey.span()));
  json body = {{"email", normalizeEmail(input.email)}, {"rkAuth", rkAuth}, {"device", deviceJson(input.device)}};
  if (input.replaceDeviceId) body["replaceDeviceId"] = *input.replaceDeviceId;
  const json answer = post("/v1/auth/login", body, false);
  const std::string envelope = loginEnvelope(answer);
  Session session = readSession(answer, "bad login response");
  const core::SecretBytes mk = core::openEnvelopeWithRecoveryKey(envelope, recoveryKey.span());
  const AuthClient signedIn = withToken(session.token);
  std::int64_t envelopeVersion = 0;
  try {
    // The recovery key plays two parts: rkAuth proves it to the server, and the credential opens
    // the envelope that rewrap fetches afresh. The version to report is the one rewrap returns, as
    // the version in the login answer is out of date once the new envelope is stored.
    envelopeVersion = signedIn.rewrap(core::RecoveryKeyCredential{input.recoveryKey}, {"rkAuth", rkAuth},
                                      input.newPassword, input.kdf);
  } catch (...) {
    // The new session must not outlive a sign-in that did not complete.
    try {
      signedIn.logout();
    } catch (const std::exception&) {
    }
    // Rethrows the failure of rewrap. An error from logout is swallowed above so that it cannot
    // take the place of the real cause.
    throw;
  }
  // The keys still come from the envelope opened at login: re-wrapping changes what protects the
  // master key and not the key itself.
  return SignInResult{std::move(session.token), std::move(session.userId), std::move(session.deviceId),
                      core::deriveVaultKeys(mk), envelopeVersion};
}

std::int64_t AuthClient::changePassword(const std::string& oldPassword, const std::string& newPassword,
                                        std::optional<core::KdfParams> kdf) const {
  core::initCrypto();
  // The old password is used twice. Its authKey is the proof for the server, and the credential on
  // the next line lets rewrap open the envelope on this device.
  const core::PasswordKeys old = loginKeys(accountEmail(), oldPassword);
  return rewrap(core::PasswordCredential{oldPassword}, {"authKey", core::toBase64(old.authKey)}, newPassword, kdf);
}

std::int64_t AuthClient::rewrap(const core::EnvelopeCredential& credential, const CredentialProof& proof,
                                const std::string& newPassword, std::optional<core::KdfParams> kdf) const {
  core::initCrypto();
  if (kdf) checkKdf(*kdf, options_.minKdf);
  // Each pass reads the envelope with its version and sends that version back as expectedVersion.
  // If version 7 was read and another device stores 8 first, the server answers 409, and the next
  // pass wraps the envelope of version 8. Repeating the POST without a new read would send the
  // outdated version again.
  for (int attempt = 0; attempt < kRewrapAttempts; ++attempt) {
    const json record = get("/v1/keys");
    const auto envelope = textField(record, "envelope");
    const auto version = integerField(record, "version");
    if (!envelope || !version) throw ProtocolError("bad key envelope response");
    const core::RewrappedEnvelope rewrapped = core::rewrapEnvelope(*envelope, credential, newPassword, kdf);
    const json body = {{proof.field, proof.base64},      {"newAuthKey", core::toBase64(rewrapped.authKey)},
                       {"salt", rewrapped.salt},         {"kdf", kdfJson(rewrapped.kdf)},
                       {"envelope", rewrapped.envelope}, {"expectedVersion", *version}};
    // Uses call and not post, because post would hand a 409 to checkAuthAnswer before the loop
    // could retry.
    bridge::RelayResponse response = call("POST", "/v1/auth/password", body);
    // Another device changed the envelope meanwhile: wrap its new one.
    if (response.status == 409) continue;
    checkAuthAnswer(response);
    const auto newVersion = integerField(readAnswer(response), "version");
    if (!newVersion) throw ProtocolError("bad password change response");
    return *newVersion;
  }
  throw AppError("key envelope is being modified concurrently; try again");
}

void AuthClient::deleteAccount(const std::string& password, const std::optional<std::string>& totp,
                               const std::optional<std::string>& email) const {
  core::initCrypto();
  const std::optional<std::string> code = totp ? std::optional(typedCode(*totp)) : std::nullopt;
  const core::PasswordKeys keys = loginKeys(email ? *email : accountEmail(), password);
  json body = {{"authKey", core::toBase64(keys.authKey)}};
  if (code) body["totp"] = *code;
  // Password proof and session token go together here: call adds the token by default, and the
  // body carries authKey.
  checkAuthAnswer(call("DELETE", "/v1/account", body));
}

json AuthClient::totpSetup() const {
  json answer = post("/v1/auth/totp/setup", json::object());
  if (!textField(answer, "secret")) throw ProtocolError("bad totp setup response");
  return answer;
}

void AuthClient::totpConfirm(const std::string& code) const {
  postVoid("/v1/auth/totp/confirm", {{"code", typedCode(code)}});
}

void AuthClient::totpDisable(const std::string& password, const std::string& code) const {
  core::initCrypto();
  // Both proofs are required to switch the second factor off. The code is checked first, as the
  // key derivation after it is slow.
  const std::string digits = typedCode(code);
  const core::PasswordKeys keys = loginKeys(accountEmail(), password);
  postVoid("/v1/auth/totp/disable", {{"authKey", core::toBase64(keys.authKey)}, {"code", digits}});
}

std::vector<CloudDevice> AuthClient::listDevices() const {
  const json answer = get("/v1/devices");
  if (!answer.is_object() || !answer.contains("devices")) throw ProtocolError("bad devices response");
  return readDevices(answer["devices"]);
}

void AuthClient::revokeDevice(const std::string& id) const {
  checkAuthAnswer(call("DELETE", "/v1/devices/" + pathSegment(id), std::nullopt));
}

void AuthClient::logout() const { postVoid("/v1/auth/logout", json::object()); }

// Absent parts are tolerated and keep their defaults, so an answer of {} gives an AccountInfo
// without an e-mail and with zero counts. Parts of the wrong type fail the whole call.
AccountInfo AuthClient::getAccount() const {
  const json answer = get("/v1/account");
  if (!answer.is_object()) throw ProtocolError("bad account response");
  AccountInfo info;
  if (answer.contains("email") && !answer["email"].is_null()) {
    if (!answer["email"].is_string()) throw ProtocolError("bad account response");
    info.email = answer["email"].get<std::string>();
  }
  const json totpEnabled = answer.value("totpEnabled", json(false));
  if (!totpEnabled.is_boolean()) throw ProtocolError("bad account response");
  info.totpEnabled = totpEnabled.get<bool>();
  const json usage = answer.value("usage", json::object());
  // value() throws the library's own error on something that is not an object. The null chosen
  // here for a malformed usage avoids that and is caught by the test below as a ProtocolError.
  const json traffic = usage.is_object() ? usage.value("traffic", json::object()) : json();
  const json limits = answer.value("limits", json::object());
  if (!usage.is_object() || !traffic.is_object() || !limits.is_object()) throw ProtocolError("bad account response");
  info.trafficUsed = countField(traffic, "used");
  info.trafficResetAt = countField(traffic, "resetAt");
  info.devices = countField(usage, "devices");
  info.blobBytes = countField(usage, "blobBytes");
  info.blobCount = countField(usage, "blobCount");
  info.maxTrafficBytesPerMonth = countField(limits, "maxTrafficBytesPerMonth");
  info.maxBlobBytesTotal = countField(limits, "maxBlobBytesTotal");
  info.historyDays = countField(limits, "historyDays");
  return info;
}

std::vector<HistoryVersion> AuthClient::getHistory(const std::string& itemId) const {
  // History answers carry whole sealed items, so they get their own size limit in place of the
  // small default.
  const json answer = get("/v1/history/" + pathSegment(itemId), historyAnswerBytes());
  const auto fail = [] { return ProtocolError("bad history response"); };
  if (!answer.is_object() || !answer.contains("versions") || !answer["versions"].is_array()) throw fail();
  std::vector<HistoryVersion> versions;
  for (const json& entry : answer["versions"]) {
    const auto rev = integerField(entry, "rev");
    const auto replacedAt = integerField(entry, "replacedAt");
    auto blob = textField(entry, "blob");
    // One incomplete entry fails the whole list, so a caller does not get a history with silent
    // gaps. The versions keep the order in which the server sent them.
    if (!rev || !replacedAt || !blob) throw fail();
    versions.push_back(HistoryVersion{*rev, *replacedAt, std::move(*blob)});
  }
  return versions;
}

}  // namespace kn::sync
