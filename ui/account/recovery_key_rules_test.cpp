/*
 * Checks the key rules with tables of inputs, with a scripted source that runs through all draws,
 * and with the real random source.
 */
#include "ui/account/recovery_key_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/crypto/crypto_init.h"

namespace kn::ui {
namespace {

TEST(RecoveryKeyRules, GroupsAreTrimmedUpperCasedAndSplit) {
  const std::pair<const char*, QStringList> cases[] = {
      {"ABCD-EFGH-IJKL", {"ABCD", "EFGH", "IJKL"}},
      {"  abcd-efgh \n", {"ABCD", "EFGH"}},
      {"ABCD--EFGH-", {"ABCD", "EFGH"}},
      {"", {}},
  };
  for (const auto& [key, groups] : cases) EXPECT_EQ(recoveryKeyGroups(key), groups) << key;
}

TEST(RecoveryKeyRules, EveryPairOfGroupsIsEquallyLikely) {
  // Every outcome of the two draws, each exactly once: each of the 78 pairs of 13 groups
  // must come out the same number of times, distinct and ascending.
  constexpr int kGroups = 13;
  // 13 first draws times 12 second draws give 156 outcomes, so each of the 78 pairs is due twice:
  // once with either member drawn first.
  std::map<std::pair<int, int>, int> seen;
  for (std::uint32_t r = 0; r < kGroups; ++r) {
    for (std::uint32_t s = 0; s + 1 < kGroups; ++s) {
      int call = 0;
      const auto pair = drawCheckGroups(kGroups, [&](std::uint32_t bound) {
        // The second bound is one lower because the first position is already taken; call tells
        // the two draws apart.
        EXPECT_EQ(bound, call == 0 ? kGroups : kGroups - 1);
        return call++ == 0 ? r : s;
      });
      EXPECT_LT(pair.first, pair.second);
      EXPECT_GE(pair.first, 0);
      EXPECT_LT(pair.second, kGroups);
      ++seen[pair];
    }
  }
  EXPECT_EQ(seen.size(), 78u);
  for (const auto& [pair, times] : seen) EXPECT_EQ(times, 2) << pair.first << "," << pair.second;
}

TEST(RecoveryKeyRules, TheSecureSourceGivesDistinctGroupsInRange) {
  // The default source is libsodium, which wants initialising before its random functions are
  // used.
  core::initCrypto();
  std::set<std::pair<int, int>> pairs;
  for (int i = 0; i < 20000; ++i) {
    const auto pair = drawCheckGroups(13);
    // ASSERT rather than EXPECT, so a broken draw ends the test at once instead of failing up to
    // 20000 times.
    ASSERT_LT(pair.first, pair.second);
    ASSERT_GE(pair.first, 0);
    ASSERT_LT(pair.second, 13);
    pairs.insert(pair);
  }
  // 20000 fair draws over 78 pairs miss one with a chance below 1e-100.
  EXPECT_EQ(pairs.size(), 78u);
}

TEST(RecoveryKeyRules, TypedGroupsMatchInAnyCaseWithBlanks) {
  const QStringList groups = recoveryKeyGroups("ABCD-EFGH-IJKL-MNOP");
  struct Case {
    const char* name;
    std::pair<int, int> asked;
    const char* first;
    const char* second;
    bool match;
  };
  // Position 9 lies outside the four groups, so even the empty text typed for it must not match.
  const Case cases[] = {
      {"exact", {0, 2}, "ABCD", "IJKL", true},          {"lower case with blanks", {1, 3}, "  efgh ", "\tmnop", true},
      {"swapped", {0, 2}, "IJKL", "ABCD", false},       {"one wrong", {0, 2}, "ABCD", "IJKM", false},
      {"blank inside", {0, 2}, "AB CD", "IJKL", false}, {"outside the key", {0, 9}, "ABCD", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(checkGroupsMatch(groups, c.asked, c.first, c.second), c.match) << c.name;
}

TEST(RecoveryKeyRules, CopiedTextLosesItsWhiteSpace) {
  // U+2029 and U+00A0 stand for white space beyond ASCII: a paragraph separator and a no-break
  // space.
  const std::pair<const char*, const char*> cases[] = {
      {"ABCD - EFGH - IJKL", "ABCD-EFGH-IJKL"}, {"CD -\nEF", "CD-EF"}, {"\u2029AB\u00a0", "AB"}, {"", ""}};
  for (const auto& [shown, copied] : cases) EXPECT_EQ(withoutWhiteSpace(QString::fromUtf8(shown)), copied) << shown;
}

}  // namespace
}  // namespace kn::ui
