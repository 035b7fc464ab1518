/*
 * Fixes how stored lock records and wrong-PIN counts are read, what comes back after a write, and
 * what a failing store gives. The parsing rules are tables run through a loop, while the other
 * tests go through the secret store of a test host. Where a read failure is injected, a good value
 * is stored first, so the result can be told from that of an empty store.
 */
#include "ui/lock/security_settings.h"

#include <gtest/gtest.h>

#include "core/crypto/crypto_init.h"
#include "testing/test_host.h"

namespace kn::ui {
namespace {

// 16 and 32 bytes of base64.
constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kHash = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Builds the text by hand, not with the serializer, so that a case can hold a bad salt or leave a
// number out through `rest`. The arguments go in unescaped and must not need JSON escaping.
std::string pinJson(const std::string& salt, const std::string& hash,
                    const std::string& rest = R"("ops":2,"mem":33554432,"len":4)") {
  return R"({"pin":{"salt":")" + salt + R"(","hash":")" + hash + R"(",)" + rest + "}}";
}

// The fields after `stored` are the expected results. With no PIN, lockLost tells a lock that was
// never set (false) from one that could not be read (true).
struct ReadCase {
  const char* name;
  std::optional<std::string> stored;
  bool hasPin;
  bool lockLost;
  double autoLockSec;
};

TEST(SecuritySettings, ReadsByTheRules) {
  core::initCrypto();  // base64 goes through libsodium
  // "null pin" also shows that the other fields still count without a PIN. "hash unpadded" differs
  // from the valid hash only by the missing "=" at the end. A lock time that is text gives 0 and
  // not the default 60, yet the lock is not reported lost; -5 is a number and is kept as it is.
  const ReadCase cases[] = {
      {"missing", std::nullopt, false, false, 60},
      {"empty object", "{}", false, false, 60},
      {"null pin", R"({"pin":null,"autoLockSec":300})", false, false, 300},
      {"valid pin", pinJson(kSalt, kHash), true, false, 60},
      {"not json", "{pin", false, true, 60},
      {"array", "[]", false, true, 60},
      {"pin not an object", R"({"pin":"1234"})", false, true, 60},
      {"salt not base64", pinJson("%%%", kHash), false, true, 60},
      {"salt too short", pinJson("AAEC", kHash), false, true, 60},
      {"hash not base64", pinJson(kSalt, "not base64!"), false, true, 60},
      {"hash unpadded", pinJson(kSalt, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"), false, true, 60},
      {"ops missing", pinJson(kSalt, kHash, R"("mem":33554432)"), false, true, 60},
      {"memory absurd", pinJson(kSalt, kHash, R"("ops":2,"mem":1e15)"), false, true, 60},
      {"lock time text", R"({"autoLockSec":"soon"})", false, false, 0},
      {"lock time negative", R"({"autoLockSec":-5})", false, false, -5},
  };
  for (const ReadCase& c : cases) {
    // Puts the case's name into a failure message, since the rows share the checks below.
    SCOPED_TRACE(c.name);
    const SecurityRead read = parseSecuritySettings(c.stored);
    EXPECT_EQ(read.settings.pin.has_value(), c.hasPin);
    EXPECT_EQ(read.lockLost, c.lockLost);
    EXPECT_EQ(read.settings.autoLockSec, c.autoLockSec);
  }
}

TEST(SecuritySettings, KeepsWhatItWrites) {
  // Reading the PIN back decodes its base64, which needs the crypto library ready.
  core::initCrypto();
  kn::testing::TestHost host;
  // The values differ from the defaults throughout, so a field dropped in writing or in reading
  // makes the comparison fail.
  const SecuritySettings settings{.pin = PinRecord{.salt = kSalt, .hash = kHash, .ops = 2, .mem = 33554432, .len = 6},
                                  .biometrics = true,
                                  .autoLockSec = 900,
                                  .blockScreenshots = true};
  writeSecuritySettings(host.bridge.secrets(), settings);
  const SecurityRead read = readSecuritySettings(host.bridge.secrets());
  EXPECT_FALSE(read.lockLost);
  EXPECT_EQ(read.settings, settings);
}

TEST(SecuritySettings, AFailingStoreReadsAsALostLock) {
  kn::testing::TestHost host;
  // With nothing stored, lockLost would be false; a good record shows that the flag comes from the
  // failed read.
  writeSecuritySettings(host.bridge.secrets(), {.pin = PinRecord{kSalt, kHash, 2, 33554432, 4}});
  host.faults.failCommand("secret_get", "credential manager: error 5");
  const SecurityRead read = readSecuritySettings(host.bridge.secrets());
  EXPECT_FALSE(read.settings.pin);
  EXPECT_TRUE(read.lockLost);
}

// Read with the settings while the vault opens, so the lock's first wait needs no read
// of the store on the GUI thread.
TEST(PinFails, AreReadWithTheSettings) {
  kn::testing::TestHost host;
  EXPECT_EQ(readSecuritySettings(host.bridge.secrets()).pinFails, 0) << "nothing stored";
  // 6 differs from the fallback of 5, so the two checks below cannot be mistaken for each other.
  host.bridge.secrets().set(kPinFailsSecret, serializePinFails(6));
  EXPECT_EQ(readSecuritySettings(host.bridge.secrets()).pinFails, 6);
  host.faults.failCommand("secret_get", "credential manager: error 5");
  EXPECT_EQ(readSecuritySettings(host.bridge.secrets()).pinFails, kPinFailsBeforeWait) << "an unreadable count";
}

TEST(PinFails, ReadsOnlyAWholeCount) {
  // A number is neither taken out of text ("3") nor rounded (2.5). The last row uses
  // serializePinFails, so writer and reader must agree on the field name.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {std::nullopt, 0},
      {R"({"fails":3})", 3},
      {R"({"fails":0})", 0},
      {R"({"fails":-2})", 0},
      {R"({"fails":"3"})", 0},
      {R"({"fails":2.5})", 0},
      {"[3]", 0},
      {"broken", 0},
      {serializePinFails(7), 7},
  };
  for (const auto& [stored, fails] : cases) {
    SCOPED_TRACE(stored.value_or("<none>"));
    EXPECT_EQ(parsePinFails(stored), fails);
  }
}

}  // namespace
}  // namespace kn::ui
