/*
 * Checks the recovery key's text form in both directions and the keys derived from it. Fixed
 * strings pin the encoding, random keys check the round trip, and a table of spellings separates
 * what the parser tolerates from what it refuses. The accepted rows are variants of a single key,
 * the bytes 0 to 31, so they share one expected result.
 */
#include "core/crypto/recovery_key.h"

#include <algorithm>
#include <numeric>
#include <regex>

#include "core/crypto/test_support.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using test::CryptoTest;

// Thirty-two different bytes, so a swapped or dropped byte changes the result; equal bytes would
// hide it.
std::vector<std::uint8_t> counting() {
  std::vector<std::uint8_t> bytes(32);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

std::vector<std::uint8_t> toVector(const SecretBytes& s) { return {s.data(), s.data() + s.size()}; }

TEST(RecoveryKeyFormat, ZeroBytesGiveThirteenGroupsOfA) {
  std::string text = formatRecoveryKey(std::vector<std::uint8_t>(32, 0));
  std::string expected = "AAAA";
  for (int i = 1; i < 13; ++i) expected += "-AAAA";
  EXPECT_EQ(text, expected);
}

// Reference values from an independent RFC 4648 encoder.
TEST(RecoveryKeyFormat, MatchesRfc4648Base32) {
  EXPECT_EQ(formatRecoveryKey(counting()), "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ");
  // 256 one bits fill 51 letters with the value 31, written '7'. The single bit left over is
  // padded to 10000, which is 16 or 'Q'.
  EXPECT_EQ(formatRecoveryKey(std::vector<std::uint8_t>(32, 0xFF)),
            "7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-777Q");
}

TEST_F(CryptoTest, RecoveryKeyRoundTripsRandomKeys) {
  // Twelve groups that end in a hyphen and a last one without.
  std::regex shape("^([A-Z2-7]{4}-){12}[A-Z2-7]{4}$");
  for (int i = 0; i < 50; ++i) {
    SecretBytes key = newRecoveryKey();
    ASSERT_EQ(key.size(), 32u);
    std::string text = formatRecoveryKey(key);
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(parseRecoveryKey(text), key);
  }
}

struct ParseRow {
  const char* name;
  std::string text;
  bool accepted;
};

class RecoveryKeyParse : public ::testing::TestWithParam<ParseRow> {};

TEST_P(RecoveryKeyParse, AcceptsOnlyTheFiftyTwoLetterForm) {
  const ParseRow& row = GetParam();
  if (row.accepted) {
    EXPECT_EQ(toVector(parseRecoveryKey(row.text)), counting());
  } else {
    EXPECT_APP_ERROR(parseRecoveryKey(row.text), InvalidRecoveryKeyError, "invalid recovery key format");
  }
}

// The encoding of counting(), in grouped form and, below, without hyphens. The rows build on both,
// so the three must be changed together.
const std::string kCanonical = "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ";
const std::string kBare = "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPQ";

// The thirteen groups of kCanonical joined by `separator`.
std::string joinedBy(const std::string& separator) {
  std::string text;
  // Fifty-two letters in steps of four give thirteen pieces; the separator goes before each piece
  // but the first.
  for (std::size_t i = 0; i < kBare.size(); i += 4) text += (i > 0 ? separator : "") + kBare.substr(i, 4);
  return text;
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower has undefined behaviour for negative
  // values other than EOF, which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Most refused rows keep the length at 52 so that the count is not what rejects them: "padding"
// swaps the last letter for '=', the digit rows replace one letter, and "nonAscii" puts a two-byte
// character in place of two letters. The cut no-break space leaves a lone lead byte before a
// letter, which is malformed UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecoveryKeyParse,
    ::testing::Values(
        ParseRow{"grouped", kCanonical, true}, ParseRow{"lowerCase", lower(kCanonical), true},
        ParseRow{"noSeparators", kBare, true},
        ParseRow{"spacesForHyphens", "AAAQ EAYE AUDA OCAJ BIFQ YDIO B4IB CEQT CQKR MFYY DENB WHA5 DYPQ", true},
        ParseRow{"surroundingWhiteSpace", "\t " + kCanonical + " \n", true},
        // Pasted from documents and chat programs: every White_Space character separates.
        ParseRow{"noBreakSpace", joinedBy("\xC2\xA0"), true}, ParseRow{"nextLine", joinedBy("\xC2\x85"), true},
        ParseRow{"oghamSpace", joinedBy("\xE1\x9A\x80"), true}, ParseRow{"enQuad", joinedBy("\xE2\x80\x80"), true},
        ParseRow{"thinSpace", joinedBy("\xE2\x80\x89"), true}, ParseRow{"hairSpace", joinedBy("\xE2\x80\x8A"), true},
        ParseRow{"lineSeparator", joinedBy("\xE2\x80\xA8"), true},
        ParseRow{"paragraphSeparator", joinedBy("\xE2\x80\xA9"), true},
        ParseRow{"narrowNoBreakSpace", joinedBy("\xE2\x80\xAF"), true},
        ParseRow{"mediumMathematicalSpace", joinedBy("\xE2\x81\x9F"), true},
        ParseRow{"ideographicSpace", joinedBy("\xE3\x80\x80"), true},
        ParseRow{"noBreakSpacesAroundHyphens", "\xC2\xA0" + joinedBy("\xE2\x80\xAF-\xE2\x80\xAF") + "\xE3\x80\x80",
                 true},
        // Neither white space nor a hyphen: zero width space (a format character), a cut
        // no-break space and an en dash.
        ParseRow{"zeroWidthSpace", joinedBy("\xE2\x80\x8B"), false},
        ParseRow{"truncatedNoBreakSpace", joinedBy("\xC2"), false}, ParseRow{"enDash", joinedBy("\xE2\x80\x93"), false},
        ParseRow{"mixedSeparators", "AAAQ-EAYE AUDA--OCAJBIFQ YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ", true},
        // Q = 10000: the spare four bits of the last letter must be zero.
        ParseRow{"nonZeroSpareBits", kBare.substr(0, 51) + "R", false},
        ParseRow{"fiftyOneLetters", kBare.substr(0, 51), false}, ParseRow{"fiftyThreeLetters", kBare + "A", false},
        ParseRow{"digitOne", "1" + kBare.substr(1), false}, ParseRow{"digitZero", "0" + kBare.substr(1), false},
        ParseRow{"digitEight", kBare.substr(0, 10) + "8" + kBare.substr(11), false},
        ParseRow{"padding", kBare.substr(0, 51) + "=", false},
        ParseRow{"nonAscii", "\xC3\x84" + kBare.substr(2), false}, ParseRow{"empty", "", false}),
    kn::testing::RowName());

TEST_F(CryptoTest, RecoveryDerivationsAreDistinctAndAcceptTextOrBytes) {
  SecretBytes key = parseRecoveryKey(kCanonical);
  SecretBytes auth = recoveryAuthKey(key);
  EXPECT_EQ(auth.size(), 32u);
  // The text overload parses first, so a lower-case spelling must lead to the same key as the
  // bytes.
  EXPECT_EQ(recoveryAuthKey(lower(kCanonical)), auth);
  // The same recovery key under the two hash messages must not give the same output.
  EXPECT_FALSE(recoveryKek(key) == auth);
  EXPECT_FALSE(recoveryAuthKey(newRecoveryKey()) == auth);
  // Four letters are valid base32 but fail the parser's count of 52.
  EXPECT_APP_ERROR(recoveryAuthKey(std::string("AAAA")), InvalidRecoveryKeyError, "invalid recovery key format");
  // Raw bytes bypass the parser, so the length check in the keyed hash has to refuse these 16.
  EXPECT_APP_ERROR(recoveryAuthKey(std::vector<std::uint8_t>(16, 1)), InvalidRecoveryKeyError,
                   "invalid recovery key format");
}

}  // namespace
}  // namespace kn::core
