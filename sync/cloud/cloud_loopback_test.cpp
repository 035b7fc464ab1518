// The cloud clients over real HTTP: through the host's relay to the loopback cloud
// server, which speaks the whole protocol.

#include <gtest/gtest.h>

#include "core/crypto/test_support.h"
#include "host/lib/host.h"
#include "sync/cloud/auth_client.h"
#include "sync/cloud/cloud_client.h"
#include "sync/engine/engine_test_support.h"
#include "testing/cloud_server/cloud_server.h"
#include "testing/cloud_server/totp.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"

namespace kn::sync {
namespace {

using core::test::kFastKdf;

constexpr std::int64_t kStartMs = 1767225600000;  // 2026-01-01 00:00 UTC
const bridge::DeviceInfo kLaptop{"Linux · 01.01", "desktop"};
const bridge::DeviceInfo kDesktop{"Linux · 02.01", "desktop"};

// Runs a cloud server and a relay host inside the test and hands out clients that talk through
// both. The server's time is the member now, which moves only when a test moves it.
class CloudLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer({}); }

  // Called again by tests that need other limits. Clients made earlier hold a reference to the
  // previous bridge, through fetchThrough, and must not be used after a second call.
  void startServer(testing::CloudLimits limits) {
    testing::CloudServerOptions options;
    options.dataDir = serverDir.path();
    options.limits = limits;
    options.clock = [this] { return now.load(); };
    server = std::make_unique<testing::CloudServer>(options);
    host::HostConfig config = testing::testHostConfig(relayDir.path());
    // The relay's configuration takes the address from the running server, so the server has to be
    // started before the host is built.
    config.apiUrl = server->baseUrl();
    relayHost = std::make_unique<host::Host>(config);
    bridge = std::make_unique<bridge::HostBridge>(relayHost->commands());
  }

  // With an empty token the client gets no token source at all, as for signing up or in; otherwise
  // it keeps the given token for its whole life.
  AuthClient auth(std::string token = "") const {
    return AuthClient(
        {server->baseUrl(), token.empty() ? TokenSource() : fixedToken(token), fetchThrough(*bridge), kFastKdf});
  }
  // Adds a slash to the base URL that auth() leaves off, so joining it with the paths is tried
  // over real HTTP as well.
  CloudClient cloud(const std::string& token) const {
    return CloudClient({server->baseUrl() + "/", fixedToken(token), fetchThrough(*bridge)});
  }
  // Registers the fixed master key of testKeys(), so later sign-ins can be compared with a known
  // value.
  SignUpResult signUp(const std::string& email = "ann@example.com", const std::string& password = "pass one") {
    return auth().signUp({email, password, kLaptop, testKeys().mk, kFastKdf});
  }
  SignInResult signIn(const std::string& password, std::optional<std::string> totp = std::nullopt,
                      std::optional<std::string> replace = std::nullopt) {
    return auth().signIn({" Ann@Example.com", password, std::move(totp), std::move(replace), nullptr, kDesktop});
  }
  // The code an authenticator shows now for the secret of a TOTP setup.
  std::string codeNow(const std::string& secret) const {
    // Uses the same clock as the server, so the code belongs to the server's current step and does
    // not depend on real time.
    return testing::totpCode(testing::base32Decode(secret).value(), testing::totpStep(now.load()));
  }

  // A laptop that signed up and a desktop that signed in, each syncing with its session.
  struct TwoDevices {
    // Members are set up in the order they are declared. The sign-up must come first, because
    // laptopTarget needs its token and the desktop's sign-in needs the account; the two devices
    // are built last, on the finished targets.
    explicit TwoDevices(CloudLoopbackTest& test)
        : account(test.signUp()),
          laptopTarget(test.cloud(account.token)),
          desktopTarget(test.cloud(test.signIn("pass one").token)) {}
    SignUpResult account;
    CloudClient laptopTarget;
    CloudClient desktopTarget;
    Device laptop{laptopTarget};
    Device desktop{desktopTarget};
  };

  // Declared before the server and the host, and so destroyed after them: the directories outlast
  // whatever works in them.
  testing::TempDir serverDir;
  testing::TempDir relayDir;
  // The server's clock callback reads this, so it has to outlive the server; being atomic, it can
  // be advanced while another thread reads it.
  std::atomic<std::int64_t> now{kStartMs};
  std::unique_ptr<testing::CloudServer> server;
  std::unique_ptr<host::Host> relayHost;
  std::unique_ptr<bridge::HostBridge> bridge;
};

TEST_F(CloudLoopbackTest, SignUpThenSignInOpensTheSameMasterKey) {
  const SignUpResult account = signUp();
  EXPECT_FALSE(account.token.empty());
  EXPECT_TRUE(account.keys == testKeys());
  const SignInResult again = signIn("pass one");
  EXPECT_TRUE(again.keys == testKeys());
  EXPECT_EQ(again.userId, account.userId);
  // A sign-in registers a further device for the same user, while the envelope keeps its version:
  // opening it does not rewrite it.
  EXPECT_NE(again.deviceId, account.deviceId);
  EXPECT_EQ(again.envelopeVersion, account.envelopeVersion);

  const auto record = cloud(again.token).getKeyEnvelope();
  ASSERT_TRUE(record);
  // The stored envelope opens with the recovery key too and gives the same master key as the
  // password did.
  EXPECT_TRUE(core::openEnvelopeWithRecoveryKey(record->envelope, std::string_view(account.recoveryKey)) ==
              testKeys().mk);
  EXPECT_EQ(auth(again.token).getAccount().email, "ann@example.com");
}

TEST_F(CloudLoopbackTest, AWrongPasswordIsRefusedByTheServer) {
  signUp();
  try {
    signIn("pass two");
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "wrong_password");
    // The error text may reach a log or the screen, so the password that was tried must not appear
    // in it.
    EXPECT_EQ(std::string(e.what()).find("pass two"), std::string::npos);
  }
  try {
    signUp();
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "email_taken");
  }
}

TEST_F(CloudLoopbackTest, TwoFactorSignIn) {
  const SignUpResult account = signUp();
  const AuthClient session = auth(account.token);
  // Setup alone does not switch the second factor on; the account counts as protected once a code
  // made from this secret has been confirmed.
  const std::string secret = session.totpSetup()["secret"];
  session.totpConfirm(codeNow(secret));
  EXPECT_TRUE(session.getAccount().totpEnabled);

  const auto expectRefusal = [&](std::optional<std::string> totp, const char* code) {
    try {
      signIn("pass one", std::move(totp));
      ADD_FAILURE() << "no error, expected " << code;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, code);
    }
  };
  expectRefusal(std::nullopt, "totp_required");
  const std::string current = codeNow(secret);
  // Should the current code happen to be 000000, that guess would be no wrong code, so 111111 is
  // tried instead.
  expectRefusal(current == "000000" ? "111111" : "000000", "totp_invalid");
  expectRefusal(current, "totp_invalid");  // the code confirming the setup is spent
  // One full step on, the code is a new one and not yet spent.
  now += testing::totpStepMs;
  const std::string next = codeNow(secret);
  // Sent with a space in the middle, "123456" as "123 456", the way people tend to copy it; the
  // sign-in has to accept that.
  const SignInResult signedIn = signIn("pass one", next.substr(0, 3) + " " + next.substr(3));
  EXPECT_TRUE(signedIn.keys == testKeys());
}

TEST_F(CloudLoopbackTest, TheDeviceLimitOffersTheDevicesToReplace) {
  // Stops the first server before another one opens the same data directory. Without this,
  // startServer would build the new server while the old one still runs.
  server.reset();
  testing::CloudLimits limits;
  limits.maxDevices = 1;
  startServer(limits);
  const SignUpResult account = signUp();
  std::string replace;
  try {
    signIn("pass one");
    FAIL() << "no error";
  } catch (const DeviceLimitError& e) {
    EXPECT_EQ(e.maxDevices, 1);
    const auto devices = readDevices(e.devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, account.deviceId);
    EXPECT_EQ(devices[0].name, kLaptop.name);
    // The refusal itself supplies the id to replace, so the second sign-in needs no session to
    // look it up.
    replace = devices[0].id;
  }
  const SignInResult signedIn = signIn("pass one", std::nullopt, replace);
  const auto devices = auth(signedIn.token).listDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, signedIn.deviceId);
  EXPECT_TRUE(devices[0].current);
  try {
    // Replacing a device ends its session: the token from the sign-up now gets a 401.
    cloud(account.token).pull({std::nullopt, 10});
    FAIL() << "the replaced device's session still works";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 401);
  }
}

TEST_F(CloudLoopbackTest, PasswordChangeAndRecoverySignIn) {
  const SignUpResult account = signUp();
  auth(account.token).changePassword("pass one", "pass two", kFastKdf);
  try {
    signIn("pass one");
    FAIL() << "the old password still signs in";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "wrong_password");
  }
  // The keys are unchanged after the new password: the password guards the master key and does not
  // determine it.
  EXPECT_TRUE(signIn("pass two").keys == testKeys());

  // Needs neither the old password nor a session, and sets "pass three" as the new one, which the
  // sign-in below confirms.
  const SignInResult recovered = auth().signInWithRecoveryKey(
      {"ann@example.com", account.recoveryKey, "pass three", kFastKdf, std::nullopt, kDesktop});
  EXPECT_TRUE(recovered.keys == testKeys());
  EXPECT_TRUE(signIn("pass three").keys == testKeys());
}

TEST_F(CloudLoopbackTest, SessionsEndByLogoutRevocationAndDeletion) {
  const SignUpResult account = signUp();
  const SignInResult second = signIn("pass one");
  const SignInResult third = signIn("pass one");
  // getAccount serves as the probe because it needs a valid session; the code tells how the
  // session ended.
  const auto expectRefused = [](const AuthClient& session, const char* code) {
    try {
      session.getAccount();
      ADD_FAILURE() << "the session still works, expected " << code;
    } catch (const ApiError& e) {
      EXPECT_EQ(e.code, code);
    }
  };

  // Only the second session ends here. The first one goes on to revoke the third.
  auth(second.token).logout();
  expectRefused(auth(second.token), "unauthorized");

  auth(account.token).revokeDevice(third.deviceId);
  expectRefused(auth(third.token), "unauthorized");
  try {
    // Revoking is not repeatable like deleteBlob: the second attempt reports that the device is
    // unknown.
    auth(account.token).revokeDevice(third.deviceId);
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "device_not_found");
  }

  try {
    // A wrong password must leave the account as it was; the deletion that follows succeeds with
    // the same token.
    auth(account.token).deleteAccount("pass two");
    FAIL() << "deleted with a wrong password";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "wrong_password");
  }
  auth(account.token).deleteAccount("pass one");
  try {
    auth(account.token).getAccount();
    FAIL() << "the deleted account's session still works";
  } catch (const ApiError& e) {
    // A session of a deleted account gets a code of its own, different from the "unauthorized" of
    // a logout or a revocation.
    EXPECT_EQ(e.code, "account_deleted");
  }
  EXPECT_NO_THROW(signUp());  // the address is free again
}

TEST_F(CloudLoopbackTest, BlobsRoundTripAndDeleteOnlyWhileTheSequenceHolds) {
  const SignUpResult account = signUp();
  CloudClient client = cloud(account.token);
  const std::string id(64, 'c');
  EXPECT_EQ(client.getBlob(id), std::nullopt);
  client.putBlob(id, host::Bytes{9, 8, 7});
  EXPECT_EQ(client.getBlob(id), (host::Bytes{9, 8, 7}));
  // One pushed change moves the account's sequence from 0 to 1; storing the blob did not move it.
  client.push({{idFor(1), 0, "change-1", "sealed"}});
  try {
    // 0 was right before the push and is now out of date, so the server refuses and the blob
    // stays. A change made meanwhile may refer to it.
    client.deleteBlob(id, 0);
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "seq_changed");
  }
  client.deleteBlob(id, 1);
  EXPECT_EQ(client.getBlob(id), std::nullopt);
  client.deleteBlob(id, 1);  // already gone
}

TEST_F(CloudLoopbackTest, TrafficLimitsPauseBlobsFirstThenAllSync) {
  server.reset();
  testing::CloudLimits limits;
  // Two thresholds: past 100 bytes only blobs are paused, past 400 everything is.
  limits.maxTrafficBytesPerMonth = 100;
  limits.hardTrafficBytesPerMonth = 400;
  startServer(limits);
  const SignUpResult account = signUp();
  CloudClient client = cloud(account.token);
  // 150 bytes exceed the soft limit in one go and still pass. It is the next blob, of only 10
  // bytes, that is refused.
  client.putBlob(std::string(64, 'd'), host::Bytes(150, 1));
  try {
    client.putBlob(std::string(64, 'e'), host::Bytes(10, 1));
    FAIL() << "no soft limit";
  } catch (const TrafficLimitError& e) {
    EXPECT_EQ(e.code, "traffic_limit");
    EXPECT_GT(e.resetAt, now.load());
  }
  // Items still sync between the two limits.
  EXPECT_NO_THROW(client.pull({std::nullopt, 10}));

  // 300 more bytes on top of the 150 make at least 450, beyond the hard limit of 400.
  client.push({{idFor(1), 0, "change-1", std::string(300, 'x')}});
  Device device(client);
  const SyncReport report = device.engine.sync();
  // The engine does not throw at the hard limit but ends the run and notes it in the report; the
  // client called directly, below, raises.
  ASSERT_TRUE(report.trafficHardLimit);
  EXPECT_GT(report.trafficHardLimit->resetAt, now.load());
  EXPECT_APP_ERROR(client.pull({std::nullopt, 10}), TrafficHardLimitError, "traffic limit reached");
}

TEST_F(CloudLoopbackTest, TwoDevicesSyncThroughTheCloud) {
  TwoDevices devices(*this);
  Device& laptop = devices.laptop;
  Device& desktop = devices.desktop;

  laptop.create(note(1, "from the laptop"));
  // The blob is stored first because the resource is created with its id. The sync then counts two
  // items and, apart from them, one uploaded blob.
  const core::BlobId blobId = laptop.storeBlob("attached");
  laptop.create(resource(2, blobId));
  const SyncReport pushed = laptop.engine.sync();
  EXPECT_EQ(pushed.pushed, 2);
  EXPECT_EQ(pushed.pendingLeft, 0);
  EXPECT_EQ(pushed.blobsUploaded, 1);

  const SyncReport pulled = desktop.engine.sync();
  EXPECT_EQ(pulled.pulled, 2);
  EXPECT_TRUE(pulled.unreadable.empty());
  ASSERT_EQ(desktop.notes().size(), 1u);
  EXPECT_EQ(desktop.notes()[0].body, "from the laptop");
  // The desktop never called for the blob itself; its sync fetched the content along with the
  // resource.
  EXPECT_TRUE(desktop.blobs().has(blobId));

  desktop.edit(idFor(1), {{"body", "edited on the desktop"}});
  EXPECT_EQ(desktop.engine.sync().pushed, 1);
  laptop.engine.sync();
  EXPECT_EQ(laptop.notes()[0].body, "edited on the desktop");
  // Both devices end on the same base revision, so the next edit on either side starts from common
  // ground and is no conflict.
  EXPECT_EQ(laptop.entry(idFor(1)).base->rev, desktop.entry(idFor(1)).base->rev);
}

// A password change re-wraps the key envelope only: another device's session and its
// sync go on, and the note it pulls opens with the same keys.
TEST_F(CloudLoopbackTest, APasswordChangeLeavesTheOtherDeviceSyncing) {
  TwoDevices devices(*this);
  Device& laptop = devices.laptop;
  Device& desktop = devices.desktop;

  // Both devices hold their sessions from before this call, the desktop's opened with "pass one".
  auth(devices.account.token).changePassword("pass one", "pass two", kFastKdf);
  laptop.create(note(1, "after the new password"));
  EXPECT_EQ(laptop.engine.sync().pushed, 1);
  const SyncReport pulled = desktop.engine.sync();
  EXPECT_EQ(pulled.pulled, 1);
  ASSERT_EQ(desktop.notes().size(), 1u);
  EXPECT_EQ(desktop.notes()[0].body, "after the new password");
  EXPECT_TRUE(signIn("pass two").keys == testKeys());
}

}  // namespace
}  // namespace kn::sync
