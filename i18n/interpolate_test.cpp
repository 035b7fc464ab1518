/*
 * Checks how placeholders are filled and how values are read as numbers. The first test is a table
 * of texts, values and results, mostly about what must stay untouched; the second looks at Value
 * alone.
 */
#include "i18n/interpolate.h"

#include <gtest/gtest.h>

namespace kn::i18n {
namespace {

// The name is printed when a row fails, since several rows have similar texts.
struct Case {
  const char* name;
  std::string_view text;
  Values values;
  std::string_view expected;
};

TEST(Interpolate, FillsNamedPlaceholders) {
  // "{a b}" stays even though a value has that name, because a space ends the word before the
  // closing brace. In "{a}{b}" the value of a is itself "{b}" and must come out as written, while
  // the real "{b}" after it is filled.
  const Case cases[] = {
      {"one value", "Synced {time}", {{"time", "09:05"}}, "Synced 09:05"},
      {"repeated name", "{n} and {n}", {{"n", 7}}, "7 and 7"},
      {"several names", "{used} of {limit}", {{"used", "1 MB"}, {"limit", "2 GB"}}, "1 MB of 2 GB"},
      {"missing value stays", "Hello {name}, {count}", {{"count", 3}}, "Hello {name}, 3"},
      {"no values", "Wait {n} s", {}, "Wait {n} s"},
      {"unused values", "plain", {{"x", "y"}}, "plain"},
      {"empty braces", "{} {x}", {{"x", "1"}}, "{} 1"},
      {"not a word", "{a b} {a-b} {x}", {{"a b", "no"}, {"x", "1"}}, "{a b} {a-b} 1"},
      {"unclosed", "{x", {{"x", "1"}}, "{x"},
      {"brace before a placeholder", "{{x}}", {{"x", "1"}}, "{1}"},
      {"digits and underscore", "{a_1}", {{"a_1", "ok"}}, "ok"},
      {"value not scanned again", "{a}{b}", {{"a", "{b}"}, {"b", "B"}}, "{b}B"},
      {"text after unicode", "«{title}»", {{"title", "Ёлка"}}, "«Ёлка»"},
      {"fractional number", "{n}", {{"n", 1.5}}, "1.5"},
      {"whole double", "{n}", {{"n", 10.0}}, "10"},
      {"negative integer", "{n}", {{"n", -3}}, "-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(interpolate(c.text, c.values), c.expected) << c.name;
}

// An empty text or one with a tail is no number, not zero, so the caller can tell it from a count
// of 0.
TEST(Value, NumbersForPluralChoice) {
  EXPECT_EQ(Value(5).number(), 5.0);
  EXPECT_EQ(Value(2.5).number(), 2.5);
  EXPECT_EQ(Value("21").number(), 21.0);
  EXPECT_EQ(Value("-1.5").number(), -1.5);
  EXPECT_EQ(Value("").number(), std::nullopt);
  EXPECT_EQ(Value("5 files").number(), std::nullopt);
  EXPECT_EQ(Value(std::uint64_t{4096}).text(), "4096");
}

}  // namespace
}  // namespace kn::i18n
