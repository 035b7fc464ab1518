/*
 * Drives the account calls of the test server over HTTP: prelogin, sign-up, login, the key
 * envelope and password change, and the refusals common to all requests. The fixture supplies the
 * server, its directory, a clock the tests set through now, and helpers that return the status,
 * raw text and parsed body. A test usually signs up first and passes the token on to later calls.
 * Proofs are told apart by a letter: 'p' is the password, 'r' the recovery key, 'n' a new password
 * and 'x' a wrong one.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/cloud_server/cloud_test_client.h"

namespace kn::testing {
namespace {

using CloudAccounts = CloudServerTest;

TEST_F(CloudAccounts, PreloginAnswersTheStoredSaltAndAStableDecoyForUnknownAddresses) {
  signUp("ann@example.com");
  const CloudAnswer known = post("/v1/auth/prelogin", {{"email", "ann@example.com"}});
  ASSERT_EQ(known.status, 200) << known.raw;
  EXPECT_EQ(known.body["salt"], sampleSalt);
  EXPECT_EQ(known.body["kdf"], (nlohmann::json{{"ops", 3}, {"mem", 67108864}}));

  // An unknown address gets the same status and a salt of the usual length, so the answer doesn't
  // tell whether an account exists. Sixteen bytes fill six base64 groups of four characters, hence
  // 24.
  const CloudAnswer unknown = post("/v1/auth/prelogin", {{"email", "bob@example.com"}});
  ASSERT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body["salt"].get<std::string>().size(), 24u);  // base64 of 16 bytes
  EXPECT_NE(unknown.body["salt"], sampleSalt);
  // The whole body is compared, so a repeated question must not change any part of the decoy; a
  // salt that varied would give it away.
  EXPECT_EQ(post("/v1/auth/prelogin", {{"email", "bob@example.com"}}).body, unknown.body);
}

TEST_F(CloudAccounts, SignUpThenLogInOpensSessionsWithTheEnvelope) {
  const CloudAnswer signup = post("/v1/auth/signup", signupBody("ann@example.com"));
  ASSERT_EQ(signup.status, 200) << signup.raw;
  EXPECT_EQ(signup.body["envelopeVersion"], 1);
  EXPECT_TRUE(signup.body["userId"].is_string());
  EXPECT_TRUE(signup.body["device"]["id"].is_string());

  const CloudAnswer login = logIn("ann@example.com", 'p');
  ASSERT_EQ(login.status, 200) << login.raw;
  EXPECT_EQ(login.body["userId"], signup.body["userId"]);
  EXPECT_EQ(login.body["envelope"], sampleEnvelope);
  EXPECT_EQ(login.body["envelopeVersion"], 1);
  // Each login opens a session and registers a device of its own, even for the same account, so
  // neither value may repeat the one from sign-up.
  EXPECT_NE(login.body["token"], signup.body["token"]);
  EXPECT_NE(login.body["device"]["id"], signup.body["device"]["id"]);

  // Both tokens must work at the same time: a login doesn't end the session that sign-up opened.
  for (const auto& token : {signup.body["token"], login.body["token"]}) {
    const CloudAnswer keys = get("/v1/keys", token);
    EXPECT_EQ(keys.status, 200);
    EXPECT_EQ(keys.body, (nlohmann::json{{"envelope", sampleEnvelope}, {"version", 1}}));
  }
}

TEST_F(CloudAccounts, SignUpRefusesBadFields) {
  signUp("taken@example.com");
  struct Case {
    const char* name;
    const char* field;
    nlohmann::json value;
    int status;
    const char* code;
  };
  // Each row replaces one field of an otherwise acceptable body, so the refusal can only come from
  // that field. For kdf, integers out of range give unsupported_kdf, while 3.5 has the wrong type
  // and gives bad_request.
  const Case cases[] = {
      {"taken address", "email", "taken@example.com", 409, "email_taken"},
      {"capitals", "email", "Ann@example.com", 400, "invalid_email"},
      {"blanks", "email", " ann@example.com", 400, "invalid_email"},
      {"no at sign", "email", "ann.example.com", 400, "invalid_email"},
      {"short authKey", "authKey", toBase64(std::vector<std::uint8_t>(31, 1)), 400, "bad_request"},
      {"authKey not base64", "authKey", "not base64!", 400, "bad_request"},
      {"rkAuth missing", "rkAuth", nullptr, 400, "bad_request"},
      {"salt of 8 bytes", "salt", toBase64(std::vector<std::uint8_t>(8, 1)), 400, "bad_request"},
      {"ops out of range", "kdf", {{"ops", 17}, {"mem", 67108864}}, 400, "unsupported_kdf"},
      {"mem out of range", "kdf", {{"ops", 3}, {"mem", 4096}}, 400, "unsupported_kdf"},
      {"ops not an integer", "kdf", {{"ops", 3.5}, {"mem", 67108864}}, 400, "bad_request"},
      {"envelope not JSON", "envelope", "{v2", 400, "bad_request"},
      {"device without name", "device", {{"platform", "desktop"}}, 400, "bad_request"},
  };
  for (const Case& c : cases) {
    nlohmann::json body = signupBody("new@example.com");
    // Assignment replaces the whole field: the device row leaves only platform, and nullptr sends
    // rkAuth as JSON null.
    body[c.field] = c.value;
    const CloudAnswer answer = post("/v1/auth/signup", body);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body.value("error", ""), c.code) << c.name;
    EXPECT_TRUE(answer.body["message"].is_string()) << c.name;
  }
  // None of the refused sign-ups created an account.
  EXPECT_EQ(post("/v1/auth/signup", signupBody("new@example.com")).status, 200);
}

// Status and code are the same in both cases, so a login can't be used to find out which addresses
// have accounts.
TEST_F(CloudAccounts, LoginRefusesAWrongProofAndAnUnknownAddressAlike) {
  signUp("ann@example.com", 'p');
  const CloudAnswer wrong = logIn("ann@example.com", 'x');
  const CloudAnswer unknown = logIn("bob@example.com", 'p');
  for (const CloudAnswer& answer : {wrong, unknown}) {
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body["error"], "wrong_password");
  }
  // A body with both proofs is refused even though each is right by itself; a login has to choose
  // one.
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"rkAuth", proofOf('r')}}).body["error"], "bad_request");
}

TEST_F(CloudAccounts, RecoveryProofLogsIn) {
  signUp("ann@example.com");
  const nlohmann::json byRecovery = {{"email", "ann@example.com"}, {"rkAuth", proofOf('r')}, {"device", device()}};
  EXPECT_EQ(post("/v1/auth/login", byRecovery).status, 200);
  nlohmann::json wrong = byRecovery;
  // The password proof isn't accepted in the recovery field, so the two proofs are checked
  // separately.
  wrong["rkAuth"] = proofOf('p');
  EXPECT_EQ(post("/v1/auth/login", wrong).body["error"], "wrong_password");
}

// Five failures at minute 0 lock the account. At minute 1 even the right password gets 429 with 14
// * 60 = 840 seconds left, which makes the window 15 minutes long.
TEST_F(CloudAccounts, RepeatedFailuresLockTheAccountForTheRestOfTheWindow) {
  signUp("ann@example.com", 'p');
  for (int i = 0; i < 5; ++i) EXPECT_EQ(logIn("ann@example.com", 'x').body["error"], "wrong_password");
  now += 60 * 1000;
  const CloudAnswer locked = logIn("ann@example.com", 'p');
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.body["error"], "too_many_attempts");
  EXPECT_EQ(locked.body["retryAfterSec"], 14 * 60);
  // The clock now stands exactly 15 minutes after the failures, and the login succeeds: the end of
  // the window is already open, and the refused try at minute 1 didn't extend it.
  now += 14 * 60 * 1000;
  EXPECT_EQ(logIn("ann@example.com", 'p').status, 200);
}

TEST_F(CloudAccounts, ProofsAndTokensAreStoredOnlyAsHashes) {
  const std::string token = signUp("ann@example.com", 'p');
  server.reset();  // close the database so every page is in the files
  std::string stored;
  // Every file in the directory is read, so whatever the database keeps beside its main file is
  // searched too.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::ifstream file(entry.path(), std::ios::binary);
    stored.append(std::istreambuf_iterator<char>(file), {});
  }
  ASSERT_NE(stored.find(sampleEnvelope), std::string::npos);  // the files are readable as such
  // Each proof is looked for both as 32 plain bytes and in the form requests carry, because
  // storing either would break the rule.
  for (const std::string& secret : {std::string(32, 'p'), proofOf('p'), std::string(32, 'r'), proofOf('r'), token}) {
    EXPECT_EQ(stored.find(secret), std::string::npos);
  }
}

TEST_F(CloudAccounts, EnvelopePutNeedsTheStoredVersion) {
  const std::string token = signUp();
  const std::string next = R"({"v":2,"box":"next"})";
  const CloudAnswer put = send("PUT", "/v1/keys", nlohmann::json{{"envelope", next}, {"expectedVersion", 1}}.dump(),
                               "application/json", token);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body, (nlohmann::json{{"envelope", next}, {"version", 2}}));

  // This repeats expectedVersion 1 after the first put moved the record to 2. The 409 carries the
  // stored record, so a client can reconcile without another request.
  const CloudAnswer stale =
      send("PUT", "/v1/keys", nlohmann::json{{"envelope", sampleEnvelope}, {"expectedVersion", 1}}.dump(),
           "application/json", token);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, (nlohmann::json{{"envelope", next}, {"version", 2}}));
  // A refused put leaves the version alone.
  EXPECT_EQ(get("/v1/keys", token).body["version"], 2);
}

TEST_F(CloudAccounts, PasswordChangeReplacesTheProofAndBumpsTheEnvelope) {
  const std::string token = signUp("ann@example.com", 'p');
  // Sends a complete change to password 'n'. The caller chooses the current proof and the expected
  // version, so each call below can get one of them wrong.
  auto change = [&](nlohmann::json proof, std::int64_t expectedVersion) {
    nlohmann::json body = {{"newAuthKey", proofOf('n')},
                           {"salt", toBase64(std::vector<std::uint8_t>(16, 9))},
                           {"kdf", {{"ops", 4}, {"mem", 67108864}}},
                           {"envelope", R"({"v":2,"box":"rewrapped"})"},
                           {"expectedVersion", expectedVersion}};
    // Merges in the current proof under its own name, authKey or rkAuth.
    body.update(proof);
    return post("/v1/auth/password", body, token);
  };
  EXPECT_EQ(change({{"authKey", proofOf('x')}}, 1).body["error"], "wrong_password");
  // The proof is right but version 0 is stale. Neither this call nor the one before changed
  // anything, since the next one still succeeds with 'p' and version 1.
  const CloudAnswer stale = change({{"authKey", proofOf('p')}}, 0);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["version"], 1);

  const CloudAnswer changed = change({{"authKey", proofOf('p')}}, 1);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(changed.body, (nlohmann::json{{"version", 2}}));
  EXPECT_EQ(logIn("ann@example.com", 'p').body["error"], "wrong_password");
  EXPECT_EQ(logIn("ann@example.com", 'n').body["envelopeVersion"], 2);
  // Prelogin must hand out the new parameters, or clients would derive a proof from the old ones
  // and fail to log in.
  EXPECT_EQ(post("/v1/auth/prelogin", {{"email", "ann@example.com"}}).body["kdf"]["ops"], 4);
  // The recovery proof still works, and the session that changed it stays open.
  EXPECT_EQ(change({{"rkAuth", proofOf('r')}}, 2).body["version"], 3);
}

TEST_F(CloudAccounts, RequestsOutsideTheProtocolAreRefused) {
  const std::string token = signUp();
  struct Case {
    const char* name;
    CloudAnswer answer;
    int status;
    const char* code;
  };
  // The requests are sent while this array is built, in row order; the loop only compares the
  // recorded answers. The unknown endpoint is asked with a valid token, so its 404 can't be
  // confused with a missing session.
  const Case cases[] = {
      {"no protocol header", send("POST", "/v1/auth/prelogin", R"({"email":"a@b.cd"})", "application/json", "", false),
       400, "unsupported_protocol"},
      {"malformed JSON", send("POST", "/v1/auth/prelogin", R"({"email":)", "application/json"), 400, "bad_request"},
      {"JSON that is no object", send("POST", "/v1/pull", "[]", "application/json", token), 400, "bad_request"},
      {"text body", send("POST", "/v1/auth/prelogin", R"({"email":"a@b.cd"})", "text/plain"), 415,
       "unsupported_media_type"},
      {"no token", get("/v1/keys", ""), 401, "unauthorized"},
      {"unknown token", get("/v1/keys", "0123456789abcdef"), 401, "unauthorized"},
      {"unknown endpoint", get("/v1/nothing", token), 404, "not_found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.name;
    EXPECT_EQ(c.answer.body.value("error", ""), c.code) << c.name;
  }
}

TEST_F(CloudAccounts, ServerInsistingOnHttpsRefusesEveryCall) {
  // The second argument makes the server insist on HTTPS. Prelogin needs no session, so the
  // refusal can't come from a missing token.
  startServer({}, true);
  const CloudAnswer answer = post("/v1/auth/prelogin", {{"email", "ann@example.com"}});
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body["error"], "https_required");
}

TEST_F(CloudAccounts, AccountsSurviveARestartOfTheServer) {
  const std::string token = signUp("ann@example.com");
  // Starts a new server on the same directory. The old token must still open the envelope, so
  // sessions are stored as well as accounts.
  startServer({});
  EXPECT_EQ(get("/v1/keys", token).status, 200);
  EXPECT_EQ(logIn("ann@example.com", 'p').status, 200);
}

}  // namespace
}  // namespace kn::testing
