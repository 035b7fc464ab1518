/*
 * Tests the wait schedule, the PIN format rule, the attempt limiter and the PIN verifier against
 * literal expected values. The limiter tests share a fixture: a test host supplies the secret
 * store, and the `now` member is the clock, so time passes by adding to a number and no test
 * sleeps. A second limiter over the same store stands for a restart, where only the stored count
 * carries over. Injected command failures stand for a store that cannot be read or written.
 */
#include "ui/lock/pin_limiter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/crypto/crypto_init.h"
#include "testing/test_host.h"
#include "ui/lock/pin_hash.h"

namespace kn::ui {
namespace {

TEST(LockBackoff, GrowsFromTheFifthFailure) {
  // The wait is 30 s times 2^(fails - 5): 11 gives 30000 * 64 = 1920000, while 12 would give
  // 3840000 and is cut to 3600000. The last row is the highest count parsePinFails returns;
  // unchecked doubling would overflow long before it.
  const std::pair<int, std::int64_t> cases[] = {{0, 0},        {4, 0},        {5, 30000},
                                                {6, 60000},    {7, 120000},   {11, 1920000},
                                                {12, 3600000}, {40, 3600000}, {1000000, 3600000}};
  for (const auto& [fails, wait] : cases) EXPECT_EQ(lockBackoff(fails), wait) << fails << " failures";
}

TEST(PinRules, AcceptsFourToEightDigits) {
  // The full-width digits are digits in Unicode but not in ASCII, and a leading space is not
  // trimmed away.
  const std::pair<const char*, bool> cases[] = {{"1234", true},       {"12345678", true}, {"123", false},
                                                {"123456789", false}, {"12a4", false},    {"１２３４", false},
                                                {"", false},          {" 1234", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidPin(text), valid) << text;
}

class PinLimiterTest : public ::testing::Test {
 protected:
  // Runs before the first fixture is built, which matters because building one already hashes a
  // PIN for `record`.
  static void SetUpTestSuite() { core::initCrypto(); }
  // A limiter as a fresh start of the app makes it, over the same secret store.
  std::unique_ptr<PinAttemptLimiter> restart() {
    // The clock reads the fixture's `now` at every call, so a test can move time for a limiter
    // that already exists.
    auto limiter = std::make_unique<PinAttemptLimiter>(host.bridge.secrets(), [this] { return now; });
    limiter->arm();
    return limiter;
  }
  int storedFails() { return parsePinFails(host.bridge.secrets().get(kPinFailsSecret)); }

  kn::testing::TestHost host;
  std::int64_t now = 1000;
  const PinRecord record = hashPin("2468");
};

TEST_F(PinLimiterTest, NotArmedMeansWait) {
  PinAttemptLimiter limiter(host.bridge.secrets(), [this] { return now; });
  EXPECT_FALSE(limiter.remainingMs());
  EXPECT_EQ(limiter.waitSec(), 1);
  // The PIN is right, so Wait can only come from the limiter not being armed.
  EXPECT_EQ(limiter.attempt(record, "2468"), PinVerdict::Wait);
  EXPECT_EQ(storedFails(), 0);
}

TEST_F(PinLimiterTest, TheFifthWrongPinWaitsAndTheWaitSurvivesARestart) {
  auto limiter = restart();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(limiter->attempt(record, "1111"), PinVerdict::Wrong);
    EXPECT_EQ(limiter->remainingMs(), 0) << i;
  }
  EXPECT_EQ(limiter->attempt(record, "1111"), PinVerdict::Wrong);
  EXPECT_EQ(limiter->remainingMs(), 30000);
  EXPECT_EQ(limiter->waitSec(), 30);
  now += 29001;
  // 30000 - 29001 leaves 999 ms, which rounds up to 1 s.
  EXPECT_EQ(limiter->waitSec(), 1);
  // Even the right PIN is not checked during the wait, and the count stays.
  EXPECT_EQ(limiter->attempt(record, "2468"), PinVerdict::Wait);
  EXPECT_EQ(storedFails(), 5);
  // Exactly 30000 ms have now passed, so the PIN is checked again, and the sixth failure doubles
  // the wait.
  now += 999;
  EXPECT_EQ(limiter->attempt(record, "1111"), PinVerdict::Wrong);
  EXPECT_EQ(limiter->remainingMs(), 60000);

  // A restart starts the full wait for the stored count again.
  now += 50000;
  limiter = restart();
  // Only 10000 ms of the old wait were left; the new limiter knows just the count of 6.
  EXPECT_EQ(limiter->remainingMs(), 60000);
  now += 60000;
  EXPECT_EQ(limiter->attempt(record, "2468"), PinVerdict::Ok);
  EXPECT_EQ(storedFails(), 0);
  // The right PIN cleared the count, so this is a first failure again and brings no wait.
  EXPECT_EQ(limiter->attempt(record, "1111"), PinVerdict::Wrong);
  EXPECT_EQ(limiter->remainingMs(), 0);
}

TEST_F(PinLimiterTest, AnUnreadableCountWaitsAsFiveFailures) {
  host.faults.failCommand("secret_get", "credential manager: error 5");
  auto limiter = restart();
  EXPECT_EQ(limiter->remainingMs(), 30000);
}

TEST_F(PinLimiterTest, ACountThatCannotBeStoredWaitsAsTheFifthFailure) {
  // Armed while the store still works and holds no count, so the 30 s below can only come from the
  // failed write.
  auto limiter = restart();
  host.faults.failCommand("secret_set", "credential manager: error 5");
  EXPECT_EQ(limiter->attempt(record, "1111"), PinVerdict::Wrong);
  EXPECT_EQ(limiter->remainingMs(), 30000);
}

// Every file the host wrote, the secret store's among them.
std::string everythingWritten(const std::filesystem::path& root) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps the bytes as they were written.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str();
  }
  return all;
}

TEST_F(PinLimiterTest, TheVerifierIsTheOnlyTraceOfThePin) {
  // Eight digits make a chance match in the other bytes unlikely.
  const std::string pin = "58213907";
  writeSecuritySettings(host.bridge.secrets(), {.pin = hashPin(pin)});
  auto limiter = restart();
  EXPECT_EQ(limiter->attempt(readSecuritySettings(host.bridge.secrets()).settings.pin.value(), pin), PinVerdict::Ok);
  const std::string written = everythingWritten(host.dir.path());
  // Finding the record's name shows that the scan reached the store's file; otherwise the check
  // below would also pass on an empty scan.
  ASSERT_NE(written.find("lw.security.v1"), std::string::npos);
  EXPECT_EQ(written.find(pin), std::string::npos);
}

TEST(PinHash, ChecksOnlyTheSamePin) {
  core::initCrypto();
  // The leading zeros matter: compared as numbers, "042" and "0042" would be the same PIN.
  const PinRecord record = hashPin("0042");
  EXPECT_EQ(record.ops, 2u);
  EXPECT_EQ(record.mem, 33554432u);
  EXPECT_EQ(record.len, 4);
  EXPECT_NE(hashPin("0042").salt, record.salt);
  EXPECT_TRUE(checkPin("0042", record));
  for (const char* other : {"042", "00420", "0043", ""}) EXPECT_FALSE(checkPin(other, record)) << other;
  PinRecord broken = record;
  // Valid base64, but it decodes to 3 bytes instead of 32.
  broken.hash = "AAAA";
  EXPECT_FALSE(checkPin("0042", broken));
}

}  // namespace
}  // namespace kn::ui
