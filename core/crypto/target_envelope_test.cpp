/*
 * Runs envelope creation and opening against an in-memory target that applies the version rule of
 * the real interface. The fixture readies libsodium, and the cheapest hash parameters keep the
 * password hashing quick.
 */
#include "core/crypto/target_envelope.h"

#include "core/crypto/key_envelope.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/test_support.h"

namespace kn::core {
namespace {

using test::kFastKdf;

// A target that keeps one envelope with a version counter, like a Dropbox folder.
class MemoryTarget : public KeyEnvelopeTarget {
 public:
  std::optional<KeyEnvelopeRecord> getKeyEnvelope() override { return record; }
  KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) override {
    // Counted before the version check, so a refused attempt shows up too.
    ++puts;
    // No record counts as version 0. The first put expects 0 and stores version 1; a second put
    // expecting 0 meets 1 and gets ok = false.
    if ((record ? record->version : 0) != expectedVersion) return {};
    record = KeyEnvelopeRecord{envelope, expectedVersion + 1};
    return {true, record->version};
  }

  std::optional<KeyEnvelopeRecord> record;
  int puts = 0;
};

class TargetEnvelopeTest : public test::CryptoTest {
 protected:
  MemoryTarget target;
};

TEST_F(TargetEnvelopeTest, CreatesOnceThenOpensWithThePassword) {
  TargetKeys made = createTargetEnvelope(target, "pw", {std::nullopt, kFastKdf});
  ASSERT_TRUE(target.record);
  EXPECT_EQ(made.envelopeVersion, 1);
  EXPECT_EQ(made.keys.mk.size(), 32u);
  // The grouped recovery key text must open the same envelope as the password does.
  EXPECT_EQ(openEnvelopeWithRecoveryKey(target.record->envelope, made.recoveryKey), made.keys.mk);

  TargetKeys opened = openTargetEnvelope(target, "pw");
  EXPECT_TRUE(opened.keys == made.keys);
  // Comparing two VaultKeys looks at the master keys alone, so a derived subkey is compared
  // separately.
  EXPECT_EQ(opened.keys.item, made.keys.item);
  EXPECT_EQ(opened.envelopeVersion, 1);
  EXPECT_APP_ERROR(openTargetEnvelope(target, "other"), WrongSecretError, "wrong password");

  std::string first = target.record->envelope;
  EXPECT_APP_ERROR(createTargetEnvelope(target, "pw", {std::nullopt, kFastKdf}), EnvelopeExistsError,
                   "key envelope already exists");
  // A refused creation must leave the stored envelope as it was, or the first recovery key would
  // stop working.
  EXPECT_EQ(target.record->envelope, first);
}

TEST_F(TargetEnvelopeTest, UsesAGivenMasterKey) {
  SecretBytes mk = newMasterKey();
  TargetKeys made = createTargetEnvelope(target, "pw", {mk.span(), kFastKdf});
  EXPECT_EQ(made.keys.mk, mk);
  EXPECT_EQ(openTargetEnvelope(target, "pw").keys.mk, mk);
  MemoryTarget other;
  // The span covers the first 16 of the 32 bytes.
  EXPECT_APP_ERROR(createTargetEnvelope(other, "pw", {std::span<const std::uint8_t>(mk.data(), 16), kFastKdf}),
                   AppError, "master key must be 32 bytes");
  // No put was attempted, which shows that the size check comes before storing.
  EXPECT_EQ(other.puts, 0);
}

TEST_F(TargetEnvelopeTest, OpeningAnEmptyTargetFails) {
  EXPECT_APP_ERROR(openTargetEnvelope(target, "pw"), EnvelopeMissingError, "no key envelope on server");
}

}  // namespace
}  // namespace kn::core
