/*
 * Runs passwordStrength over a table of passwords and compares the three result fields with the
 * expected ones. Several rows sit close to the rule's limits: one character too few, a common word
 * in mixed case, four against five distinct characters.
 */
#include "sync/accounts/password_strength.h"

#include <gtest/gtest.h>

#include <string>

namespace kn::sync {
namespace {

struct Case {
  const char* name;
  std::string password;
  bool ok;
  std::string_view warning;
  std::string_view error;
};

TEST(PasswordStrength, FollowsTheFormRule) {
  // Pairs of rows separate neighbouring rules. tramvaiq has eight letters of one class and is
  // weak, while tramlisbonriver has fifteen and passes, since the class rule stops at twelve.
  // 1234567Tx! holds seven digits of the run, one short of the listed 12345678, so it gets
  // pw.longer for its ten characters.
  const Case cases[] = {
      {"empty", "", false, "", "pw.min"},
      {"seven characters", "Ab1!xyz", false, "", "pw.min"},
      // Eight Cyrillic letters are sixteen bytes but eight characters.
      {"seven Cyrillic letters", "Щукадом", false, "", "pw.min"},
      {"eight Cyrillic letters, two classes", "Щукадом7", true, "pw.longer", ""},
      {"common word inside", "myPassWord!9", true, "pw.weak", ""},
      {"common Russian word, upper case", "ПАРОЛЬ-2024-x", true, "pw.weak", ""},
      {"Russian keyboard row", "xЙцУкЕн77q", true, "pw.weak", ""},
      {"digit run", "ab123456789", true, "pw.weak", ""},
      {"one character repeated", "zzzzzzzzzzzzzzzz", true, "pw.weak", ""},
      {"short, one class", "tramvaiq", true, "pw.weak", ""},
      {"short, one class of Cyrillic with ё", "ёжикёлкаж", true, "pw.weak", ""},
      {"long, one class", "tramlisbonriver", true, "", ""},
      {"fewer than five distinct", "abABabABabABabAB", true, "pw.weak", ""},
      {"five distinct", "abAB1abAB1abAB1a", true, "", ""},
      {"short, two classes", "Tram28lis", true, "pw.longer", ""},
      {"long and varied", "Tram 28 to Graça", true, "", ""},
      {"fifteen characters of all four classes", "Tram-28-lis-Bon", true, "", ""},
      {"eight different lower-case letters", "abcdefgh", true, "pw.weak", ""},
      {"three characters", "abc", false, "", "pw.min"},
      {"common password alone", "iloveyou", true, "pw.weak", ""},
      {"common word among others", "Xadmin-Tram28", true, "pw.weak", ""},
      {"Latin keyboard row", "9QWERTY-river", true, "pw.weak", ""},
      {"short digit run is not common", "1234567Tx!", true, "pw.longer", ""},
      {"eight-digit run", "x12345678Tram!", true, "pw.weak", ""},
      {"letmein inside", "Tram-LetMeIn-9", true, "pw.weak", ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the rows share the three expectations below.
    SCOPED_TRACE(c.name);
    const PasswordStrength strength = passwordStrength(c.password);
    EXPECT_EQ(strength.ok, c.ok);
    EXPECT_EQ(strength.warning, c.warning);
    EXPECT_EQ(strength.error, c.error);
  }
}

}  // namespace
}  // namespace kn::sync
