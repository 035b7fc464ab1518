/*
 * Checks the plural category of sample counts in both languages, including negative, fractional
 * and non-finite ones.
 */
#include "i18n/plural.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kn::i18n {
namespace {

struct Case {
  double n;
  PluralCategory russian;
  PluralCategory english;
};

// Short names keep the table below readable.
constexpr auto One = PluralCategory::One;
constexpr auto Few = PluralCategory::Few;
constexpr auto Many = PluralCategory::Many;
constexpr auto Other = PluralCategory::Other;

TEST(PluralCategory, RussianAndEnglishRules) {
  // The rows sit at the edges of the Russian rules: 4 and 5, 14, 20 and 21, and 111, which ends in
  // 1 but is Many because of its last two digits. Negative counts go by their absolute value, so
  // -22 is Few like 22.
  const Case cases[] = {
      {0, Many, Other},      {1, One, One},     {2, Few, Other},   {4, Few, Other},     {5, Many, Other},
      {11, Many, Other},     {12, Many, Other}, {14, Many, Other}, {20, Many, Other},   {21, One, Other},
      {22, Few, Other},      {25, Many, Other}, {101, One, Other}, {111, Many, Other},  {112, Many, Other},
      {1001, One, Other},    {-1, One, One},    {-22, Few, Other}, {1.5, Other, Other}, {0.1, Other, Other},
      {1e9 + 2, Few, Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pluralCategory(Language::Ru, c.n), c.russian) << c.n;
    EXPECT_EQ(pluralCategory(Language::En, c.n), c.english) << c.n;
  }
}

TEST(PluralCategory, NonFiniteCountsAreOther) {
  // Negative infinity shows that taking the absolute value first does not hide a non-finite count.
  for (const double n : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(pluralCategory(Language::Ru, n), Other);
    EXPECT_EQ(pluralCategory(Language::En, n), Other);
  }
}

}  // namespace
}  // namespace kn::i18n
