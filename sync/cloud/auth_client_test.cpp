/*
 * Scripted HTTP answers stand in for the cloud server, and the tests check both what AuthClient
 * returns or raises and exactly which requests it sent. Answers are queued in the order the client
 * will ask for them, so each test's queue spells out the call sequence of the flow it covers. The
 * fixture builds one account with known keys, from which the expected proofs and envelopes are
 * computed. Requests accumulate in the shared server for the whole test, so later indexes and
 * counts include earlier calls.
 */
#include "sync/cloud/auth_client.h"

#include <gtest/gtest.h>

#include "core/crypto/base64.h"
#include "core/crypto/key_envelope.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/test_support.h"
#include "sync/cloud/cloud_request.h"
#include "sync/cloud/cloud_test_support.h"

namespace kn::sync {
namespace {

using core::test::RecordingHashHook;
using kn::testing::raisesAppError;
using nlohmann::json;
using test::ScriptedFetch;

// Both fields must reach the request body unchanged. The name contains a non-ASCII character, so
// the body comparisons also cover its trip through JSON.
const bridge::DeviceInfo kDevice{"Linux · 05.03", "desktop"};

// An account as the server keeps it: its envelope made around a known master key, with
// Argon2id stood in for so that the default parameters cost nothing.
class AuthClientTest : public ::testing::Test {
 protected:
  // The pieces depend on each other in this order: the envelope wraps the master key under both
  // the password and the recovery key. Keeping the inputs lets a test compare an opened envelope
  // with mk instead of merely checking that opening succeeded.
  void SetUp() override {
    core::initCrypto();
    mk = core::newMasterKey();
    recoveryKey = core::newRecoveryKey();
    created = core::createEnvelope({mk, "old password", recoveryKey, core::kDefaultKdf});
  }

  // An empty token gives a client with no token source at all, which is a different case from a
  // source that returns an empty string. Each call builds a new client over the same server, so
  // nothing learnt in one call can help the next unless the test passes a cache.
  AuthClient client(std::string token = "") {
    return AuthClient({"https://api.example.test", token.empty() ? TokenSource() : fixedToken(token), server.fetch()});
  }
  // The salt has to be the one from the created envelope; with another salt, "old password" would
  // derive a different authKey and the body comparisons would fail. The parameters sit exactly on
  // the accepted minimum, 3 passes and 67108864 bytes.
  json prelogin() const { return {{"salt", created.salt}, {"kdf", {{"ops", 3}, {"mem", 67108864}}}}; }
  // The token differs from the "tok" that tests hand to signed-in clients, so a request bearing it
  // can only have got it from this answer. Version 4 likewise tells the login's envelope version
  // from the 5 that later writes return.
  json login() const {
    return {{"token", "tok-new"},
            {"userId", "u1"},
            {"device", {{"id", "dev-1"}}},
            {"envelope", created.envelope},
            {"envelopeVersion", 4}};
  }
  // Proofs travel as Base64 text. These two are what the server expects for "old password" and for
  // the fixture's recovery key.
  std::string authKey() const { return core::toBase64(created.authKey); }
  std::string rkAuth() const { return core::toBase64(created.rkAuth); }

  // As a member, the hook is in place before SetUp runs, so the hash made for the account's own
  // envelope is counted too. Tests that count hashes start from 1, not 0.
  RecordingHashHook hashes{true};
  ScriptedFetch server;
  core::SecretBytes mk;
  core::SecretBytes recoveryKey;
  core::CreatedEnvelope created;
};

// Covers both ways to lack a token: no source, and a source that returns empty text. The check has
// to come before sending, which the empty request list proves.
TEST_F(AuthClientTest, SessionCallsWithoutATokenMakeNoRequest) {
  EXPECT_APP_ERROR(client().getAccount(), AppError, "this call needs a session token");
  EXPECT_APP_ERROR(client().logout(), AppError, "this call needs a session token");
  AuthClient emptyToken({"http://h", fixedToken(""), server.fetch()});
  EXPECT_APP_ERROR(emptyToken.listDevices(), AppError, "this call needs a session token");
  EXPECT_TRUE(server.sent().empty());
}

// The prelogin client does hold a token, so the absent header shows that the kind of call decides,
// not whether a token is available. "<absent>" is what the recorded request reports for a header
// that was not set.
TEST_F(AuthClientTest, EveryRequestCarriesTheProtocolHeaderAndOnlySessionCallsATokenToo) {
  server.answerJson(200, prelogin());
  server.answer(200, R"({"email":"a@b.c"})");
  client("tok-1").prelogin("a@b.c");
  client("tok-1").getAccount();
  const auto sent = server.sent();
  EXPECT_EQ(sent[0].header("X-Lanternwood-Protocol"), "1");
  EXPECT_EQ(sent[0].header("Authorization"), "<absent>");
  EXPECT_EQ(sent[1].header("X-Lanternwood-Protocol"), "1");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[1].url, "https://api.example.test/v1/account");
}

// Three kinds of failure are kept apart. A missing or misshapen field is a protocol error,
// well-formed but unacceptable numbers such as 17 or 3.5 passes are an unsupported format, and a
// body that is not complete JSON counts as a network failure.
TEST_F(AuthClientTest, PreloginAnswersAreChecked) {
  const struct {
    const char* body;
    const char* kind;
    const char* message;
  } cases[] = {
      {R"({"kdf":{"ops":3,"mem":67108864}})", "ProtocolError", "bad prelogin response"},
      {R"({"salt":"AAAA"})", "ProtocolError", "bad prelogin response"},
      {R"({"salt":"AAAA","kdf":[3]})", "ProtocolError", "bad prelogin response"},
      {R"({"salt":"AAAA","kdf":{"ops":17,"mem":67108864}})", "UnsupportedFormatError", "unsupported KDF parameters"},
      {R"({"salt":"AAAA","kdf":{"ops":3.5,"mem":67108864}})", "UnsupportedFormatError", "unsupported KDF parameters"},
      {"[]", "ProtocolError", "bad prelogin response"},
      {"{", "NetworkError", "failed to read response body"},
  };
  for (const auto& c : cases) {
    // Names the failing body in the test output, since all the cases share one assertion line.
    SCOPED_TRACE(c.body);
    server.answer(200, c.body);
    EXPECT_TRUE(raisesAppError([&] { client().prelogin("a@b.c"); }, c.kind, c.message));
  }
}

TEST_F(AuthClientTest, SignInNormalisesTheEmailAndOpensTheEnvelope) {
  server.answerJson(200, prelogin());
  server.answerJson(200, login());
  // The two empty fields are the code and the device to replace, and the null pointer means no
  // login cache.
  const SignInResult result = client().signIn({"  Alice@Example.COM ", "old password", {}, {}, nullptr, kDevice});
  EXPECT_EQ(result.token, "tok-new");
  EXPECT_EQ(result.userId, "u1");
  EXPECT_EQ(result.deviceId, "dev-1");
  EXPECT_EQ(result.envelopeVersion, 4);
  EXPECT_TRUE(result.keys.mk == mk);

  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, "https://api.example.test/v1/auth/prelogin");
  // Trimmed and lower-cased before the first request, so both requests name the same account
  // however the user typed it.
  EXPECT_EQ(sent[0].body(), json({{"email", "alice@example.com"}}));
  EXPECT_EQ(sent[1].url, "https://api.example.test/v1/auth/login");
  // Comparing the whole body also proves that the password is not in it and that the unused code
  // and replacement device are left out rather than sent empty.
  EXPECT_EQ(sent[1].body(), json({{"email", "alice@example.com"},
                                  {"authKey", authKey()},
                                  {"device", {{"name", kDevice.name}, {"platform", "desktop"}}}}));
}

// A user with two-factor sign-in submits the password twice, first without a code and then with
// one. The cache spares the second slow hash, even though the first attempt ended in an error.
TEST_F(AuthClientTest, ARepeatedSignInWithTheCacheHashesOnce) {
  LoginCache cache;
  server.answerJson(200, prelogin());
  server.answer(401, R"({"error":"totp_required","message":"code needed"})");
  try {
    client().signIn({"a@b.c", "old password", {}, {}, &cache, kDevice});
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "totp_required");
  }
  server.answerJson(200, prelogin());
  server.answerJson(200, login());
  // The address is written in another case on purpose: the cached keys are found only if the
  // lookup uses the normalised form. Prelogin is still asked again, so the cache replaces the
  // hashing and not the request.
  const SignInResult result = client().signIn({"A@B.C", "old password", " 012 345 ", "dev-9", &cache, kDevice});
  EXPECT_TRUE(result.keys.mk == mk);
  EXPECT_EQ(hashes.calls().size(), 2u) << "one for the account's envelope, one for both sign-ins";

  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 4u);
  // Spaces are dropped but the leading zero stays, because the code is handled as text; as a
  // number, 012345 would become 12345.
  EXPECT_EQ(sent[3].body()["totp"], "012345");
  EXPECT_EQ(sent[3].body()["replaceDeviceId"], "dev-9");

  // Another password is derived anew.
  server.answerJson(200, prelogin());
  server.answer(401, R"({"error":"wrong_password"})");
  // The answer has no message, so the error text falls back to the code. The count then rises from
  // 2 to 3, showing that the cache does not serve keys for a password it was not filled with.
  EXPECT_APP_ERROR(client().signIn({"a@b.c", "other", {}, {}, &cache, kDevice}), ApiError,
                   "API error 401: wrong_password");
  EXPECT_EQ(hashes.calls().size(), 3u);
}

// Only the pass count is too low, 2 against 3, while memory is exactly at the minimum, so one weak
// parameter is enough to refuse. A server could otherwise ask for a cheap hash and receive a proof
// that is easier to guess from.
TEST_F(AuthClientTest, WeakParametersFromTheServerStopBeforeTheLogin) {
  server.answerJson(200, {{"salt", created.salt}, {"kdf", {{"ops", 2}, {"mem", 67108864}}}});
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signIn({"a@b.c", "old password", {}, {}, nullptr, kDevice});
      },
      "UnsupportedFormatError",
      "KDF parameters are weaker than the minimum (ops>=3, mem>=67108864); refusing to send credentials"));
  // Just the prelogin went out; no authKey left the client.
  EXPECT_EQ(server.sent().size(), 1u);
}

// Spaces alone would be accepted, so the letter is what fails here. No answer is queued, since the
// check precedes even the prelogin.
TEST_F(AuthClientTest, ABadCodeStopsBeforeAnyRequest) {
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signIn({"a@b.c", "pw", "12 34x", {}, nullptr, kDevice});
      },
      "ProtocolError", "code must be digits"));
  EXPECT_TRUE(server.sent().empty());
}

// Each case queues a full prelogin and login pair because the failure appears only once the login
// answer is read. A status of 200 is therefore not enough for a sign-in to succeed.
TEST_F(AuthClientTest, LoginAnswersThatDoNotOpen) {
  json noEnvelope = login();
  noEnvelope.erase("envelope");
  server.answerJson(200, prelogin());
  server.answerJson(200, noEnvelope);
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signIn({"a@b.c", "old password", {}, {}, nullptr, kDevice});
      },
      "ProtocolError", "login response has no key envelope"));

  json noToken = login();
  noToken.erase("token");
  server.answerJson(200, prelogin());
  server.answerJson(200, noToken);
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signIn({"a@b.c", "old password", {}, {}, nullptr, kDevice});
      },
      "ProtocolError", "bad login response"));

  // The server accepted authKey, yet the envelope is another one.
  json changed = login();
  // The same master key is wrapped under a different password. Opening it with "old password"
  // fails and is reported as a wrong password, although the login itself was accepted.
  changed["envelope"] = core::createEnvelope({mk, "another", recoveryKey, core::kDefaultKdf}).envelope;
  server.answerJson(200, prelogin());
  server.answerJson(200, changed);
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signIn({"a@b.c", "old password", {}, {}, nullptr, kDevice});
      },
      "WrongSecretError", "wrong password"));
}

// The refusal carries the device list so that the caller can offer a choice without a further
// request, which it could not make without a session.
TEST_F(AuthClientTest, TheDeviceLimitCarriesTheDevicesAndReplacementIsSentOnRetry) {
  server.answerJson(200, prelogin());
  server.answer(
      403, R"({"error":"device_limit","message":"too many","maxDevices":2,)"
           R"("devices":[{"id":"d1","name":"Linux · 01.01","platform":"desktop","lastSeenAt":5,"current":false}]})");
  try {
    client().signIn({"a@b.c", "old password", {}, {}, nullptr, kDevice});
    FAIL() << "no error";
  } catch (const DeviceLimitError& e) {
    EXPECT_EQ(e.maxDevices, 2);
    // The error keeps the devices as received, and readDevices turns them into typed entries, as a
    // caller has to do before showing them.
    const auto devices = readDevices(e.devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, "d1");
    EXPECT_EQ(devices[0].lastSeenAt, 5);
  }
}

// Sign-up makes everything locally and sends it in one request. Passing mk makes the result
// checkable, and leaving the parameters out selects the defaults that the body shows.
TEST_F(AuthClientTest, SignUpWrapsTheGivenMasterKey) {
  server.answer(200, R"({"token":"tok-s","userId":"u2","device":{"id":"dev-2"},"envelopeVersion":1})");
  const SignUpResult result = client().signUp({" New@Example.com", "secret pw", kDevice, mk, std::nullopt});
  EXPECT_EQ(result.token, "tok-s");
  EXPECT_EQ(result.deviceId, "dev-2");
  EXPECT_EQ(result.envelopeVersion, 1);
  EXPECT_TRUE(result.keys.mk == mk);

  const json body = server.sent().at(0).body();
  EXPECT_EQ(server.sent().at(0).header("Authorization"), "<absent>");
  EXPECT_EQ(body["email"], "new@example.com");
  EXPECT_EQ(body["kdf"], json({{"ops", 3}, {"mem", 67108864}}));
  EXPECT_EQ(body["device"], json({{"name", kDevice.name}, {"platform", "desktop"}}));
  const std::string envelope = body["envelope"];
  // The recovery key is generated during sign-up and exists for the test only in the result.
  // Opening the sent envelope with that text proves that the key shown to the user really matches
  // what the server stores.
  EXPECT_TRUE(core::openEnvelopeWithRecoveryKey(envelope, std::string_view(result.recoveryKey)) == mk);
  EXPECT_TRUE(core::openEnvelopeWithPassword(envelope, "secret pw") == mk);
  EXPECT_EQ(body["rkAuth"], core::toBase64(core::recoveryAuthKey(std::string_view(result.recoveryKey))));
  // The salt is new for each sign-up, so it is read back from the request and the proof recomputed
  // from it. The server must be able to hand out this same salt at the next prelogin.
  EXPECT_EQ(
      body["authKey"],
      core::toBase64(core::deriveLoginKeys("secret pw", body["salt"].get<std::string>(), core::kDefaultKdf).authKey));
}

// Here the weak parameters come from the caller rather than the server, and the same minimum
// applies. A key of 31 bytes is one short of the required 32.
TEST_F(AuthClientTest, SignUpRefusesBadKeysAndWeakParametersWithoutARequest) {
  EXPECT_APP_ERROR(client().signUp({"a@b.c", "pw", kDevice, core::SecretBytes(31), std::nullopt}), AppError,
                   "master key must be 32 bytes");
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signUp({"a@b.c", "pw", kDevice, std::nullopt, core::KdfParams{2, 67108864}});
      },
      "UnsupportedFormatError",
      "KDF parameters are weaker than the minimum (ops>=3, mem>=67108864); refusing to send credentials"));
  EXPECT_TRUE(server.sent().empty());
}

// Each attempt takes two requests, a read of the current envelope and a write that names the
// version it read. Two conflicts and a success make 6 requests; three conflicts make another 6 and
// then the call gives up, for 12 in total.
TEST_F(AuthClientTest, RewrapRetriesOnConflictThreeTimesAtMost) {
  for (int i = 0; i < 2; ++i) {
    // The version moves on with every conflict, 4 then 5 then 6, as if another device kept
    // writing. Resending the first version read would never succeed.
    server.answerJson(200, {{"envelope", created.envelope}, {"version", 4 + i}});
    server.answer(409, R"({"error":"conflict"})");
  }
  server.answerJson(200, {{"envelope", created.envelope}, {"version", 6}});
  server.answer(200, R"({"version":7})");
  // The first part is the name of the body field and the second its value, so the same call can
  // prove itself with either a password or a recovery key.
  const auto proof = CredentialProof{"authKey", authKey()};
  EXPECT_EQ(client("tok").rewrap(core::PasswordCredential{"old password"}, proof, "new password"), 7);
  auto sent = server.sent();
  ASSERT_EQ(sent.size(), 6u);
  const json last = sent[5].body();
  EXPECT_EQ(sent[5].url, "https://api.example.test/v1/auth/password");
  EXPECT_EQ(last["authKey"], authKey());
  // Proves that the last attempt used its own read, not the 4 from the first one.
  EXPECT_EQ(last["expectedVersion"], 6);
  EXPECT_FALSE(last.contains("rkAuth"));
  const std::string envelope = last["envelope"];
  EXPECT_TRUE(core::openEnvelopeWithPassword(envelope, "new password") == mk);
  // authKey proves the old password while newAuthKey replaces it. The new one is derived with the
  // salt in this same body, so salt, envelope and proof change together.
  EXPECT_EQ(last["newAuthKey"],
            core::toBase64(
                core::deriveLoginKeys("new password", last["salt"].get<std::string>(), core::kDefaultKdf).authKey));

  for (int i = 0; i < 3; ++i) {
    server.answerJson(200, {{"envelope", created.envelope}, {"version", 4}});
    server.answer(409, "{}");
  }
  EXPECT_APP_ERROR(client("tok").rewrap(core::PasswordCredential{"old password"}, proof, "new password"), AppError,
                   "key envelope is being modified concurrently; try again");
  EXPECT_EQ(server.sent().size(), 12u);
}

// Four requests in order: the account for its email, prelogin for the salt, then the envelope read
// and write. The user supplies only passwords, so the email must come from the session.
TEST_F(AuthClientTest, ChangePasswordProvesTheOldOne) {
  server.answer(200, R"({"email":"a@b.c","totpEnabled":false})");
  server.answerJson(200, prelogin());
  server.answerJson(200, {{"envelope", created.envelope}, {"version", 4}});
  server.answer(200, R"({"version":5})");
  EXPECT_EQ(client("tok").changePassword("old password", "new password"), 5);
  const auto sent = server.sent();
  EXPECT_EQ(sent[1].body()["email"], "a@b.c");
  EXPECT_EQ(sent[3].body()["authKey"], authKey());

  // Without an email there is no salt to ask for, so the call stops after this single answer.
  server.answer(200, R"({"totpEnabled":false})");
  EXPECT_APP_ERROR(client("tok").changePassword("old password", "new"), AppError, "session has no account");
}

// The recovery key opens the envelope, which is then wrapped again under the new password. The
// client starts without a token, and the two later requests depend on the one the login returned.
TEST_F(AuthClientTest, RecoverySignInRewrapsUnderTheNewSession) {
  const std::string recoveryText = core::formatRecoveryKey(recoveryKey);
  server.answerJson(200, login());
  server.answerJson(200, {{"envelope", created.envelope}, {"version", 4}});
  server.answer(200, R"({"version":5})");
  const SignInResult result =
      client().signInWithRecoveryKey({"A@b.c", recoveryText, "new password", {}, "dev-7", kDevice});
  EXPECT_TRUE(result.keys.mk == mk);
  // The result reports the version after the re-wrap, 5, and not the login's 4. A caller that kept
  // 4 would conflict on its next write.
  EXPECT_EQ(result.envelopeVersion, 5);
  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 3u);
  // The recovery proof takes the place of authKey, and no prelogin comes first because no password
  // has to be hashed to sign in.
  EXPECT_EQ(sent[0].body(), json({{"email", "a@b.c"},
                                  {"rkAuth", rkAuth()},
                                  {"device", {{"name", kDevice.name}, {"platform", "desktop"}}},
                                  {"replaceDeviceId", "dev-7"}}));
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-new");
  EXPECT_EQ(sent[2].body()["rkAuth"], rkAuth());
  EXPECT_TRUE(core::openEnvelopeWithPassword(sent[2].body()["envelope"].get<std::string>(), "new password") == mk);
}

// A failed re-wrap leaves a session the caller never receives, so it is logged out before the
// error is raised. Otherwise it would go on occupying a device place on the account.
TEST_F(AuthClientTest, ARecoverySignInWhoseRewrapFailsLogsTheNewSessionOut) {
  server.answerJson(200, login());
  server.answer(503, "{}");
  server.answer(500, "{}");  // the logout fails too; the re-wrap's error is the one raised
  try {
    client().signInWithRecoveryKey({"a@b.c", core::formatRecoveryKey(recoveryKey), "new password", {}, {}, kDevice});
    FAIL() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.status, 503);
  }
  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].url, "https://api.example.test/v1/auth/logout");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer tok-new");
}

// The format is checked locally, so a typing mistake costs no request and is told apart from a key
// the server refuses.
TEST_F(AuthClientTest, AMalformedRecoveryKeyStopsBeforeAnyRequest) {
  EXPECT_TRUE(raisesAppError(
      [&] {
        client().signInWithRecoveryKey({"a@b.c", "ABCD-1234", "pw", {}, {}, kDevice});
      },
      "InvalidRecoveryKeyError", "invalid recovery key format"));
  EXPECT_TRUE(server.sent().empty());
}

// Giving the email saves the account read: the first deletion takes two requests and the second
// three. The indexes below therefore run 0 to 1 and 2 to 4.
TEST_F(AuthClientTest, DeleteAccountSendsTheProofAndTheCodeOnlyWhenGiven) {
  server.answerJson(200, prelogin());
  server.answer(200, "{}");
  client("tok").deleteAccount("old password", std::nullopt, std::string("A@B.C"));
  server.answer(200, R"({"email":"a@b.c"})");
  server.answerJson(200, prelogin());
  server.answer(204);
  client("tok").deleteAccount("old password", std::string("123 456"));
  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].body()["email"], "a@b.c");
  EXPECT_EQ(sent[1].init.method, "DELETE");
  EXPECT_EQ(sent[1].url, "https://api.example.test/v1/account");
  // The code field is missing altogether when none was given, not sent as null or empty text.
  EXPECT_EQ(sent[1].body(), json({{"authKey", authKey()}}));
  EXPECT_EQ(sent[4].body(), json({{"authKey", authKey()}, {"totp", "123456"}}));
}

// The setup answer must have its secret, while the confirmation's body is ignored and may be
// anything. Disabling needs the password proof as well as a code, so it first fetches the email
// and salt; its request is the sixth.
TEST_F(AuthClientTest, TwoFactorCalls) {
  server.answer(200, R"({"secret":"JBSWY3DPEHPK3PXP","otpauth":"otpauth://x"})");
  EXPECT_EQ(client("tok").totpSetup()["secret"], "JBFHX9CSUMMI2IFV");
  server.answer(200, R"({"otpauth":"x"})");
  EXPECT_APP_ERROR(client("tok").totpSetup(), ProtocolError, "bad totp setup response");
  server.answer(200, "not json either");
  client("tok").totpConfirm("654 321");
  server.answer(200, R"({"email":"a@b.c"})");
  server.answerJson(200, prelogin());
  server.answer(200);
  client("tok").totpDisable("old password", "111222");
  const auto sent = server.sent();
  EXPECT_EQ(sent[0].body(), json::object());
  EXPECT_EQ(sent[2].url, "https://api.example.test/v1/auth/totp/confirm");
  EXPECT_EQ(sent[2].body(), json({{"code", "654321"}}));
  EXPECT_EQ(sent[5].url, "https://api.example.test/v1/auth/totp/disable");
  EXPECT_EQ(sent[5].body(), json({{"authKey", authKey()}, {"code", "111222"}}));
}

// One answer per call, so request 1 is the revocation, 2 the history, 3 the account and 4 the
// logout.
TEST_F(AuthClientTest, DevicesHistoryAccountAndLogout) {
  server.answer(
      200, R"({"devices":[{"id":"d 1","name":"Linux · 02.02","platform":"desktop","lastSeenAt":9,"current":true}]})");
  const auto devices = client("tok").listDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].current);
  server.answer(200);
  client("tok").revokeDevice(devices[0].id);
  server.answer(200, R"({"versions":[{"rev":2,"replacedAt":100,"blob":"sealed"}]})");
  const auto versions = client("tok").getHistory("item/1");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].rev, 2);
  EXPECT_EQ(versions[0].replacedAt, 100);
  EXPECT_EQ(versions[0].blob, "sealed");
  server.answer(200, R"({"email":"a@b.c","totpEnabled":true,"usage":{"traffic":{"used":10,"resetAt":20},)"
                     R"("devices":2,"blobBytes":30,"blobCount":4},"limits":{"maxTrafficBytesPerMonth":50,)"
                     R"("maxBlobBytesTotal":60,"historyDays":30}})");
  const AccountInfo account = client("tok").getAccount();
  EXPECT_EQ(account.email, "a@b.c");
  EXPECT_TRUE(account.totpEnabled);
  EXPECT_EQ(account.trafficUsed, 10);
  EXPECT_EQ(account.trafficResetAt, 20);
  EXPECT_EQ(account.devices, 2);
  EXPECT_EQ(account.blobBytes, 30);
  EXPECT_EQ(account.blobCount, 4);
  EXPECT_EQ(account.maxTrafficBytesPerMonth, 50);
  EXPECT_EQ(account.maxBlobBytesTotal, 60);
  EXPECT_EQ(account.historyDays, 30);
  server.answer(200);
  client("tok").logout();

  const auto sent = server.sent();
  EXPECT_EQ(sent[1].init.method, "DELETE");
  // Ids are percent-encoded as one path segment. Unencoded, the slash in "item/1" would split the
  // id in two and address another route.
  EXPECT_EQ(sent[1].url, "https://api.example.test/v1/devices/d%201");
  EXPECT_EQ(sent[2].url, "https://api.example.test/v1/history/item%2F1");
  // History can hold many sealed versions, so it has its own limit on the size of the answer.
  EXPECT_EQ(sent[2].init.maxBytes, historyAnswerBytes());
  EXPECT_EQ(sent[4].url, "https://api.example.test/v1/auth/logout");
  EXPECT_EQ(sent[4].body(), json::object());
}

// Fields of the wrong type are refused rather than converted or skipped: "yes" is no boolean and
// "two" no number. One bad list entry fails the whole answer.
TEST_F(AuthClientTest, AnswersOfTheWrongShape) {
  const struct {
    const char* body;
    std::function<void(AuthClient&)> call;
    const char* message;
  } cases[] = {
      {R"({"devices":{}})", [](AuthClient& c) { c.listDevices(); }, "bad devices response"},
      {R"({"devices":[{"name":"x"}]})", [](AuthClient& c) { c.listDevices(); }, "bad devices response"},
      {R"({"devices":[{"id":"a","current":"yes"}]})", [](AuthClient& c) { c.listDevices(); }, "bad devices response"},
      {R"({"versions":[{"rev":1,"replacedAt":2}]})", [](AuthClient& c) { c.getHistory("x"); }, "bad history response"},
      {R"({})", [](AuthClient& c) { c.getHistory("x"); }, "bad history response"},
      {R"({"email":5})", [](AuthClient& c) { c.getAccount(); }, "bad account response"},
      {R"({"usage":{"devices":"two"}})", [](AuthClient& c) { c.getAccount(); }, "bad account response"},
      {R"({"usage":[]})", [](AuthClient& c) { c.getAccount(); }, "bad account response"},
      {"[]", [](AuthClient& c) { c.getAccount(); }, "bad account response"},
      {R"({"envelope":"e"})",
       [](AuthClient& c) {
         // The envelope text could not be opened, but the missing version is noticed first, so the
         // error speaks of the response and not of the password.
         c.rewrap(core::PasswordCredential{"p"}, {"authKey", "x"}, "n");
       },
       "bad key envelope response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.answer(200, c.body);
    // A named client is needed because the calls take a non-const reference, which a temporary
    // cannot bind to.
    AuthClient signedIn = client("tok");
    EXPECT_APP_ERROR(c.call(signedIn), ProtocolError, c.message);
  }
}

}  // namespace
}  // namespace kn::sync
