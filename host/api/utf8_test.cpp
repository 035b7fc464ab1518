/*
 * Places valid and broken UTF-8 sequences at many offsets inside filler text and checks that
 * isValid judges the whole text by the inserted sequence. The same text then goes through lossy,
 * which must leave valid text untouched and turn broken text into something isValid accepts. A
 * second test runs plain ASCII of 0 to 33 bytes through isValid.
 */
#include "host/api/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kn::utf8 {
namespace {

struct Sequence {
  const char* name;
  std::string bytes;
  bool valid;
};

const Sequence kSequences[] = {
    {"two-byte letter", "\xD0\x96", true},
    {"three-byte sign", "\xE2\x80\xA6", true},
    {"four-byte emoji", "\xF0\x9F\x98\x80", true},
    {"lone continuation byte", "\x80", false},
    {"cut two-byte letter", "\xD0", false},
    {"overlong slash", "\xC0\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"byte FF", "\xFF", false},
    {"overlong two-byte C1", "\xC1\xBF", false},
    {"letter and a stray continuation", "\xD0\x96\xBF", false},
    {"two leads", "\xD0\xD0", false},
    {"cut three-byte sign", "\xE2\x80", false},
};

// ASCII and two-byte letters are checked by whole words; a sequence on either side of a
// word's edge must still be judged by its own bytes.
TEST(Utf8, SequencesAreJudgedWhereverTheyFallInTheText) {
  auto repeat = [](std::string_view fill, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += fill;
    return out;
  };
  for (const Sequence& s : kSequences) {
    for (std::string_view fill : {"a", "\xD0\x96", "a\xD0\x96"})
      for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after : {0, 1, 7, 8, 9}) {
          // With "a" as fill and before = 7, a two-byte sequence takes bytes 7 and 8 and so
          // straddles the first eight-byte edge; the three-byte fill shifts the offsets again.
          const std::string text = repeat(fill, before) + s.bytes + repeat(fill, after);
          EXPECT_EQ(isValid(text), s.valid)
              << s.name << " after " << before << " and before " << after << " of " << fill;
          const std::string mended = lossy(text);
          if (s.valid) {
            EXPECT_EQ(mended, text) << s.name << " after " << before;
          } else {
            // EF BF BD is U+FFFD in UTF-8. No fill contains it, so finding it proves that a
            // replacement took place.
            EXPECT_NE(mended.find("\xEF\xBF\xBD"), std::string::npos) << s.name << " after " << before;
            EXPECT_TRUE(isValid(mended)) << s.name << " after " << before;
          }
        }
      }
  }
}

TEST(Utf8, PlainAsciiOfEveryLengthIsValid) {
  for (std::size_t n = 0; n <= 33; ++n) EXPECT_TRUE(isValid(std::string(n, 'x'))) << n;
}

}  // namespace
}  // namespace kn::utf8
