/*
 * Tests device limits, sessions, two-factor login, account deletion and the account information,
 * all over HTTP. One fixture allows two devices, so that a third login meets the limit. The other
 * turns two-factor login on by fetching a secret and confirming it with a code, then computes
 * further codes from that secret and the test clock. A code serves once, so tests must keep track
 * of which time step has been spent.
 */
#include "testing/cloud_server/cloud_test_client.h"
#include "testing/cloud_server/totp.h"

namespace kn::testing {
namespace {

class CloudDevices : public CloudServerTest {
 protected:
  void SetUp() override {
    CloudLimits limits;
    // Sign-up takes the first place and one login the second, so a test reaches the limit with its
    // next login.
    limits.maxDevices = 2;
    startServer(limits);
  }
};

TEST_F(CloudDevices, LoginPastTheDeviceLimitListsTheDevicesUnlessOneIsReplaced) {
  const std::string first = signUp("ann@example.com");
  const CloudAnswer second = logIn("ann@example.com", 'p');
  ASSERT_EQ(second.status, 200);
  // The password is right, but no place is left. The refusal lists the devices so that the client
  // can offer one for replacement.
  const CloudAnswer refused = logIn("ann@example.com", 'p');
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["error"], "device_limit");
  EXPECT_EQ(refused.body["maxDevices"], 2);
  ASSERT_EQ(refused.body["devices"].size(), 2u);
  // The check on the first token below relies on the sign-up's device being listed first.
  const std::string firstId = refused.body["devices"][0]["id"];
  EXPECT_EQ(refused.body["devices"][0]["name"], "Windows · 05.03");

  // An unknown id is refused and removes nothing, as the next login can still replace firstId.
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"replaceDeviceId", "nope"}}).body["error"], "device_not_found");
  const CloudAnswer replacing = logIn("ann@example.com", 'p', {{"replaceDeviceId", firstId}});
  ASSERT_EQ(replacing.status, 200) << replacing.raw;
  // Replacing a device also ends its session, and the count stays at 2 because one left as the
  // other came.
  EXPECT_EQ(get("/v1/keys", first).body["error"], "unauthorized");
  EXPECT_EQ(get("/v1/account", replacing.body["token"]).body["usage"]["devices"], 2);
}

TEST_F(CloudDevices, DeviceListMarksTheCallerAndRevokingEndsThatSession) {
  const std::string mine = signUp("ann@example.com");
  // Moves the clock away from the sign-up time; otherwise lastSeenAt would be the same whether or
  // not the list call updated it.
  now += 5000;
  const CloudAnswer other = logIn("ann@example.com", 'p');
  const CloudAnswer listed = get("/v1/devices", mine);
  ASSERT_EQ(listed.status, 200);
  const nlohmann::json& devices = listed.body["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["current"], true);
  EXPECT_EQ(devices[0]["lastSeenAt"], startMs + 5000);  // the list call itself
  EXPECT_EQ(devices[1]["current"], false);
  EXPECT_EQ(devices[1]["id"], other.body["device"]["id"]);
  EXPECT_EQ(devices[1]["platform"], "desktop");

  const std::string otherId = other.body["device"]["id"];
  EXPECT_EQ(send("DELETE", "/v1/devices/" + otherId, std::nullopt, "", mine).status, 200);
  EXPECT_EQ(get("/v1/keys", other.body["token"]).status, 401);
  // The device no longer exists after the first revocation, so repeating it is an error and not a
  // silent success.
  EXPECT_EQ(send("DELETE", "/v1/devices/" + otherId, std::nullopt, "", mine).body["error"], "device_not_found");
  EXPECT_EQ(get("/v1/devices", mine).body["devices"].size(), 1u);
}

TEST_F(CloudDevices, LogoutEndsTheSessionAndFreesItsDevice) {
  const std::string token = signUp("ann@example.com");
  const CloudAnswer other = logIn("ann@example.com", 'p');
  EXPECT_EQ(post("/v1/auth/logout", nlohmann::json::object(), token).status, 200);
  EXPECT_EQ(get("/v1/keys", token).body["error"], "unauthorized");
  EXPECT_EQ(get("/v1/keys", other.body["token"]).status, 200);
  // Both places were taken before the logout, so this login succeeds only if the logout gave one
  // back.
  EXPECT_EQ(logIn("ann@example.com", 'p').status, 200);
}

class CloudTotp : public CloudServerTest {
 protected:
  // Turns two-factor authentication on; returns the secret.
  std::vector<std::uint8_t> enableTotp(const std::string& token) {
    const CloudAnswer setup = post("/v1/auth/totp/setup", nlohmann::json::object(), token);
    EXPECT_EQ(setup.status, 200) << setup.raw;
    const auto secret = base32Decode(setup.body.value("secret", ""));
    EXPECT_TRUE(secret);
    // Confirming spends the code of the current step. Callers must use the next step's code or
    // move the clock before they need another.
    EXPECT_EQ(post("/v1/auth/totp/confirm", {{"code", totpCode(*secret, totpStep(now))}}, token).status, 200);
    return *secret;
  }
  std::string codeAt(const std::vector<std::uint8_t>& secret, int stepsFromNow) {
    return totpCode(secret, totpStep(now) + stepsFromNow);
  }
};

TEST_F(CloudTotp, ConfirmationNeedsARightCodeAndTurnsItOn) {
  const std::string token = signUp();
  EXPECT_EQ(post("/v1/auth/totp/confirm", {{"code", "123456"}}, token).body["error"], "totp_not_set_up");
  const CloudAnswer setup = post("/v1/auth/totp/setup", nlohmann::json::object(), token);
  const auto secret = base32Decode(setup.body["secret"]);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->size(), 20u);
  // The at sign of the address must be escaped as %40 in the URL's label.
  EXPECT_EQ(setup.body["otpauthUrl"], "otpauth://totp/Kestrelnote:ann%40example.com?secret=" +
                                          setup.body["secret"].get<std::string>() + "&issuer=Kestrelnote");
  // Three steps ahead is outside the accepted range, whereas the tests below log in with a code
  // one step ahead.
  EXPECT_EQ(post("/v1/auth/totp/confirm", {{"code", totpCode(*secret, totpStep(now) + 3)}}, token).body["error"],
            "totp_invalid");
  // Neither the setup nor a failed confirmation turns two-factor login on.
  EXPECT_EQ(get("/v1/account", token).body["totpEnabled"], false);
  EXPECT_EQ(post("/v1/auth/totp/confirm", {{"code", totpCode(*secret, totpStep(now))}}, token).status, 200);
  EXPECT_EQ(get("/v1/account", token).body["totpEnabled"], true);
  // Once it is on, a session can't start another setup; it has to be disabled first.
  EXPECT_EQ(post("/v1/auth/totp/setup", nlohmann::json::object(), token).body["error"], "totp_already_enabled");
}

TEST_F(CloudTotp, LoginNeedsAFreshCodeAndEachCodeServesOnce) {
  const std::string token = signUp("ann@example.com");
  const auto secret = enableTotp(token);
  EXPECT_EQ(logIn("ann@example.com", 'p').body["error"], "totp_required");
  // The confirmation used up the code of this step.
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"totp", codeAt(secret, 0)}}).body["error"], "totp_invalid");
  // The current step is spent, but the server also takes the code of the next one, so the test can
  // go on without moving the clock.
  const std::string next = codeAt(secret, 1);
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"totp", next}}).status, 200);
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"totp", next}}).body["error"], "totp_invalid");
  // A wrong password is reported before the code is looked at.
  EXPECT_EQ(logIn("ann@example.com", 'x', {{"totp", codeAt(secret, 1)}}).body["error"], "wrong_password");
  // The recovery key stands for both factors.
  EXPECT_EQ(
      post("/v1/auth/login", {{"email", "ann@example.com"}, {"rkAuth", proofOf('r')}, {"device", device()}}).status,
      200);
}

TEST_F(CloudTotp, ACodeIsUsedUpOnlyByACallThatSucceeds) {
  CloudLimits limits;
  // The sign-up fills the only place, so the login below fails on the device limit after its
  // password and code were found right.
  limits.maxDevices = 1;
  startServer(limits);
  const CloudAnswer signup = post("/v1/auth/signup", signupBody("ann@example.com"));
  const std::string token = signup.body["token"];
  const auto secret = enableTotp(token);
  // Moves to a step whose code the confirmation hasn't used.
  now += totpStepMs;
  const std::string code = codeAt(secret, 0);
  EXPECT_EQ(logIn("ann@example.com", 'p', {{"totp", code}}).body["error"], "device_limit");
  // The same code works in the second try. Had the refused login spent it, the user would have to
  // wait for a new code after choosing a device.
  const CloudAnswer replaced =
      logIn("ann@example.com", 'p', {{"totp", code}, {"replaceDeviceId", signup.body["device"]["id"]}});
  EXPECT_EQ(replaced.status, 200) << replaced.raw;
}

TEST_F(CloudTotp, DisablingNeedsThePasswordAndACode) {
  const std::string token = signUp();
  // Before two-factor login is on, even the right password gets totp_not_enabled.
  EXPECT_EQ(post("/v1/auth/totp/disable", {{"authKey", proofOf('p')}, {"code", "000000"}}, token).body["error"],
            "totp_not_enabled");
  const auto secret = enableTotp(token);
  // The code for step +1 is valid here, but the wrong password is reported first and doesn't spend
  // it: the last call below succeeds with the same code.
  EXPECT_EQ(
      post("/v1/auth/totp/disable", {{"authKey", proofOf('x')}, {"code", codeAt(secret, 1)}}, token).body["error"],
      "wrong_password");
  EXPECT_EQ(
      post("/v1/auth/totp/disable", {{"authKey", proofOf('p')}, {"code", codeAt(secret, 0)}}, token).body["error"],
      "totp_invalid");
  EXPECT_EQ(post("/v1/auth/totp/disable", {{"authKey", proofOf('p')}, {"code", codeAt(secret, 1)}}, token).status, 200);
  EXPECT_EQ(get("/v1/account", token).body["totpEnabled"], false);
  EXPECT_EQ(logIn("ann@example.com", 'p').status, 200);
}

TEST_F(CloudTotp, AccountDeletionChecksBothFactorsThenEndsEverySession) {
  const std::string token = signUp("ann@example.com");
  // This login comes before two-factor login is turned on, so it needs no code.
  const std::string other = logIn("ann@example.com", 'p').body["token"];
  // Gives the account an item, so that the empty pull at the end proves the data went with it.
  push(token, newItemId(), 0, "c1", "item");
  const auto secret = enableTotp(token);
  auto remove = [&](nlohmann::json body) {
    return send("DELETE", "/v1/account", body.dump(), "application/json", token);
  };
  // Each call corrects what the one before lacked: the password, then the presence of a code, then
  // its value. Three refusals stay below the five failures that lock an account.
  EXPECT_EQ(remove({{"authKey", proofOf('x')}}).body["error"], "wrong_password");
  EXPECT_EQ(remove({{"authKey", proofOf('p')}}).body["error"], "totp_required");
  EXPECT_EQ(remove({{"authKey", proofOf('p')}, {"totp", "000000"}}).body["error"], "totp_invalid");
  ASSERT_EQ(remove({{"authKey", proofOf('p')}, {"totp", codeAt(secret, 1)}}).status, 200);

  // Ended sessions of a deleted account get 410 and not 401, so a client can tell deletion from a
  // revoked device. That holds for the other session too.
  for (const std::string& session : {token, other}) {
    const CloudAnswer gone = get("/v1/keys", session);
    EXPECT_EQ(gone.status, 410);
    EXPECT_EQ(gone.body["error"], "account_deleted");
  }
  // Login treats the deleted account like an unknown address, and the address is free for a new
  // sign-up.
  EXPECT_EQ(logIn("ann@example.com", 'p').body["error"], "wrong_password");
  const std::string again = signUp("ann@example.com");
  EXPECT_EQ(pull(again).body["items"].size(), 0u);
}

TEST_F(CloudDevices, AccountInformationReportsUsageAndLimits) {
  const std::string token = signUp("ann@example.com");
  const CloudAnswer info = get("/v1/account", token);
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(info.body["email"], "ann@example.com");
  EXPECT_EQ(info.body["totpEnabled"], false);
  // Whole objects are compared, so an added or missing field fails as well. Traffic is still 0,
  // which shows that sign-up and account calls aren't counted.
  EXPECT_EQ(
      info.body["usage"],
      (nlohmann::json{
          {"traffic", {{"used", 0}, {"resetAt", 1769904000000}}}, {"devices", 1}, {"blobBytes", 0}, {"blobCount", 0}}));
  // The fixture changes only maxDevices, so these are the default limits: 10 << 30 is 10737418240
  // bytes, or 10 GiB, and 1 << 30 is 1 GiB. The first shift needs the 64-bit type because its
  // result doesn't fit in 32 bits.
  EXPECT_EQ(info.body["limits"], (nlohmann::json{{"maxTrafficBytesPerMonth", std::int64_t{10} << 30},
                                                 {"maxBlobBytesTotal", std::int64_t{1} << 30},
                                                 {"historyDays", 30}}));
}

}  // namespace
}  // namespace kn::testing
