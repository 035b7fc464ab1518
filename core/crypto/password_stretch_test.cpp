/*
 * Checks the limits on hashing parameters, the stretch itself and the two keys taken from it.
 * Parameter rows go through the JSON reader, while the stretch is compared with a direct libsodium
 * call on text normalised by hand. A recording hook stands in the hashing path to show that
 * refused input is not hashed and that one stretch means one hash.
 */
#include "core/crypto/password_stretch.h"

#include "core/crypto/base64.h"
#include "core/crypto/test_support.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using test::bytesOf;
using test::CryptoTest;
using test::kFastKdf;
using test::RecordingHashHook;

// Sixteen bytes, the one salt length stretchPassword accepts; the value 7 is arbitrary.
const std::vector<std::uint8_t> kSalt(16, 7);

// The parameters are held as JSON so that a row can choose the stored number type: signed,
// unsigned or floating point.
struct RangeRow {
  const char* name;
  nlohmann::json ops;
  nlohmann::json mem;
  bool accepted;
};

class KdfRange : public ::testing::TestWithParam<RangeRow> {};

TEST_P(KdfRange, AdmitsIntegersWithinTheRangeOnly) {
  const RangeRow& row = GetParam();
  if (row.accepted) {
    KdfParams p = kdfParamsFromJson(row.ops, row.mem);
    // Reading through double lets one comparison serve both 3 and 3.0; the largest accepted value,
    // 1073741824, is exact in a double.
    EXPECT_EQ(p.ops, static_cast<std::int64_t>(row.ops.get<double>()));
    EXPECT_EQ(p.mem, static_cast<std::int64_t>(row.mem.get<double>()));
  } else {
    EXPECT_APP_ERROR(kdfParamsFromJson(row.ops, row.mem), UnsupportedFormatError, "unsupported KDF parameters");
  }
}

// The edges are inclusive: ops 1 to 16 and mem 8192 to 1073741824. A float passes when it is
// integral, and 18446744073709551615 does not fit a signed 64-bit integer, so a careless cast
// could turn it into -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, KdfRange,
    ::testing::Values(RangeRow{"defaults", 3, 67108864, true}, RangeRow{"lowestEdges", 1, 8192, true},
                      RangeRow{"highestEdges", 16, 1073741824, true}, RangeRow{"integralFloat", 3.0, 8192.0, true},
                      RangeRow{"opsZero", 0, 8192, false}, RangeRow{"opsSeventeen", 17, 8192, false},
                      RangeRow{"memBelow", 1, 4096, false}, RangeRow{"memAbove", 1, 1073741825, false},
                      RangeRow{"opsFraction", 2.5, 8192, false}, RangeRow{"memFraction", 1, 8192.5, false},
                      RangeRow{"negative", -3, 8192, false}, RangeRow{"hugeUnsigned", 1, 18446744073709551615u, false},
                      RangeRow{"hugeFloat", 1e300, 8192, false}),
    kn::testing::RowName());

TEST(KdfMinimum, NamesTheMinimumInItsMessage) {
  EXPECT_NO_THROW(checkKdfMinimum(kDefaultKdf));
  EXPECT_APP_ERROR(checkKdfMinimum({2, 67108864}), UnsupportedFormatError,
                   "KDF parameters are weaker than the minimum (ops>=3, mem>=67108864); refusing to send credentials");
  // Here ops 3 meets the minimum of 1 and mem alone falls short, which is enough to refuse. The
  // message must quote the minimum passed in, not the default.
  EXPECT_APP_ERROR(checkKdfMinimum({3, 8192}, {1, 65536}), UnsupportedFormatError,
                   "KDF parameters are weaker than the minimum (ops>=1, mem>=65536); refusing to send credentials");
  // Parameters equal to the minimum are admitted.
  EXPECT_NO_THROW(checkKdfMinimum(kFastKdf, kFastKdf));
}

TEST_F(CryptoTest, StretchingIsArgon2idOverTheNfkcUtf8Password) {
  std::vector<std::uint8_t> expected(32);
  std::string nfkc = "fi caf\xC3\xA9 2";  // "fi café 2"
  // The reference hash uses ops 1 and mem 8192 written out, so kFastKdf must hold those same
  // values for the comparison to succeed.
  ASSERT_EQ(
      crypto_pwhash(expected.data(), 32, nfkc.data(), nfkc.size(), kSalt.data(), 1, 8192, crypto_pwhash_ALG_ARGON2ID13),
      0);
  // U+FB01 (ligature fi), e + U+0301 (combining acute), U+00B2 (superscript two).
  SecretBytes s = stretchPassword("\xEF\xAC\x81 cafe\xCC\x81 \xC2\xB2", kSalt, kFastKdf);
  EXPECT_EQ(std::vector<std::uint8_t>(s.data(), s.data() + s.size()), expected);
  // Text already in NFKC is left unchanged by normalisation, so both spellings give the same
  // stretch.
  EXPECT_EQ(stretchPassword(nfkc, kSalt, kFastKdf), s);
  EXPECT_FALSE(stretchPassword(nfkc, std::vector<std::uint8_t>(16, 8), kFastKdf) == s);
  EXPECT_FALSE(stretchPassword(nfkc, kSalt, {2, 8192}) == s);
}

TEST_F(CryptoTest, PasswordKeysAreDistinctSubkeysOfTheStretch) {
  SecretBytes s = stretchPassword("pw", kSalt, kFastKdf);
  PasswordKeys keys = passwordKeys(s);
  EXPECT_EQ(keys.kekPw.size(), 32u);
  EXPECT_FALSE(keys.kekPw == keys.authKey);
  EXPECT_FALSE(keys.kekPw == s);
  // The sign-in path must reach the same keys as the two separate steps, since both start from the
  // same password, salt and parameters.
  PasswordKeys login = deriveLoginKeys("pw", toBase64(kSalt), kFastKdf, kFastKdf);
  EXPECT_EQ(login.kekPw, keys.kekPw);
  EXPECT_EQ(login.authKey, keys.authKey);
}

// Every refusal happens before the password is hashed.
TEST_F(CryptoTest, ParameterAndSaltChecksComeBeforeHashing) {
  // The recorder has to exist before the first call, so that a hash started by one of the refused
  // inputs would show up in calls().
  RecordingHashHook hook;
  std::string salt = toBase64(kSalt);
  // With no fourth argument the default minimum applies; ops 2 is within the range but below that
  // minimum.
  EXPECT_APP_ERROR(deriveLoginKeys("pw", salt, {2, 67108864}), UnsupportedFormatError,
                   "KDF parameters are weaker than the minimum (ops>=3, mem>=67108864); refusing to send credentials");
  EXPECT_APP_ERROR(deriveLoginKeys("pw", salt, {17, 67108864}), UnsupportedFormatError, "unsupported KDF parameters");
  // kFastKdf is also passed as the minimum; under the default one the call would be refused before
  // the salt was decoded.
  EXPECT_APP_ERROR(deriveLoginKeys("pw", "not base64!", kFastKdf, kFastKdf), MalformedDataError,
                   "key envelope: invalid base64 in salt");
  EXPECT_APP_ERROR(deriveLoginKeys("pw", toBase64(std::vector<std::uint8_t>(12, 1)), kFastKdf, kFastKdf),
                   UnsupportedFormatError, "unsupported KDF salt length");
  EXPECT_APP_ERROR(stretchPassword("pw", std::vector<std::uint8_t>(15, 1), kFastKdf), UnsupportedFormatError,
                   "unsupported KDF salt length");
  EXPECT_APP_ERROR(stretchPassword("pw", kSalt, {1, 4096}), UnsupportedFormatError, "unsupported KDF parameters");
  EXPECT_TRUE(hook.calls().empty());
}

TEST_F(CryptoTest, StretchingHashesOnceThroughTheInstalledHook) {
  RecordingHashHook hook;
  stretchPassword("caf\x65\xCC\x81", kSalt, {2, 16384});
  auto calls = hook.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ops, 2u);
  EXPECT_EQ(calls[0].mem, 16384u);
  // The input spells the last letter as e plus U+0301, six bytes in total; the hook must receive
  // the composed five-byte form.
  std::string composed = "caf\xC3\xA9";
  EXPECT_EQ(calls[0].password, std::vector<std::uint8_t>(composed.begin(), composed.end()));
}

}  // namespace
}  // namespace kn::core
