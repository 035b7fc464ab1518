/*
 * Checks the code generator against published vectors, the matcher at the edges of its window, and
 * base32 in both directions.
 */
#include "testing/cloud_server/totp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kn::testing {
namespace {

const std::string rfcSecret = "12345678901234567890";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Totp, CodesMatchTheRfc6238Vectors) {
  // The RFC's eight-digit SHA-1 codes, cut to their last six digits.
  struct Case {
    std::int64_t seconds;
    const char* code;
  };
  // Second 59 falls in step 1, as 59000 / 30000 rounds down. Two of the codes start with zeros, so
  // lost padding would show.
  for (const Case& c :
       {Case{59, "287082"}, Case{1111111109, "081804"}, Case{1234567890, "005924"}, Case{2000000000, "279037"}}) {
    EXPECT_EQ(totpCode(bytesOf(rfcSecret), totpStep(c.seconds * 1000)), c.code) << c.seconds;
  }
}

TEST(Totp, MatchAcceptsOneStepEitherSideAndNoMore) {
  const auto secret = bytesOf(rfcSecret);
  const std::int64_t now = 1111111109000;
  const std::int64_t step = totpStep(now);
  for (std::int64_t offset = -1; offset <= 1; ++offset) {
    // The result must be the step that matched, not merely the current one.
    EXPECT_EQ(matchTotp(secret, totpCode(secret, step + offset), now), step + offset) << offset;
  }
  EXPECT_FALSE(matchTotp(secret, totpCode(secret, step + 2), now));
  EXPECT_FALSE(matchTotp(secret, totpCode(secret, step - 2), now));
  // An empty text can't equal a code, since codes are always padded to six digits.
  EXPECT_FALSE(matchTotp(secret, "", now));
}

TEST(Totp, Base32FollowsRfc4648WithoutPadding) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "MY"}, Case{"fo", "MZXQ"}, Case{"foo", "MZXW6"},
                        Case{"foob", "MZXW6YQ"}, Case{"fooba", "MZXW6YTB"}, Case{"foobar", "MZXW6YTBOI"}}) {
    // The lengths from zero to six bytes cover each possible count of leftover bits.
    EXPECT_EQ(base32Encode(bytesOf(c.bytes)), c.text);
    EXPECT_EQ(base32Decode(c.text), bytesOf(c.bytes));
  }
  // Lower case and padding are refused, not normalised.
  EXPECT_FALSE(base32Decode("mzxw6"));
  EXPECT_FALSE(base32Decode("MZXW6="));
}

}  // namespace
}  // namespace kn::testing
