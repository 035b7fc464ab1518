/*
 * Checks the e-mail pattern and the submit rule with two tables of inputs and expected answers.
 * The loops use EXPECT_EQ, so a failing row doesn't stop the rest, and they print the address or
 * the row's name to tell which one broke.
 */
#include "ui/account/sign_in_rules.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

TEST(SignInRules, EmailNeedsNameAtSignDomainFullStopAndEnding) {
  // In "a@..b" the first full stop counts as the domain's leading character and the second as the
  // separator, with "b" after it. "ann@.com" has a single full stop, so nothing is left to stand
  // before it and the match fails.
  const std::pair<const char*, bool> cases[] = {
      {"ann@example.com", true},
      {"  ann@example.com\t", true},  // trimmed first
      {"a@b.c", true},
      {"ann@mail.example.co.uk", true},
      {"анна@пример.рф", true},
      {"a@..b", true},  // the full stop after the first domain character
      {"", false},
      {"   ", false},
      {"ann", false},
      {"ann@example", false},
      {"@example.com", false},
      {"ann@.com", false},
      {"ann@example.", false},
      {"ann@@example.com", false},
      {"ann@exa@mple.com", false},
      {"an n@example.com", false},
      {"ann@exam ple.com", false},
      {"ann@example.c om", false},
      {"ann\u00a0b@example.com", false},  // a no-break space is white space too
  };
  // The literals hold UTF-8, and fromUtf8 decodes them so that the Cyrillic and no-break space
  // rows reach the pattern as whole characters.
  for (const auto& [email, valid] : cases) EXPECT_EQ(isValidEmail(QString::fromUtf8(email)), valid) << email;
}

// The same "abc" is accepted for signing in but refused for signup and recovery, which ties the
// strength check to the modes that also ask for a repeat.
TEST(SignInRules, EachModeAsksForItsOwnFields) {
  const QString strong = QStringLiteral("Tram 28 to Graça");
  struct Case {
    const char* name;
    SignInMode mode;
    SignInForm form;
    bool enabled;
  };
  // The forms are filled by position: e-mail, recovery key, password, repeat, code, then
  // codeShown, devicesShown and devicePicked. Swapping two members of the same type in SignInForm
  // would still compile and quietly change what the rows mean. Rows that stop after the first flag
  // leave both device flags false.
  const Case cases[] = {
      {"signin, e-mail and password", SignInMode::Signin, {"ann@example.com", "", "x", "", "", false}, true},
      {"signin, weak password is fine", SignInMode::Signin, {"ann@example.com", "", "abc", "", "", false}, true},
      {"signin, bad e-mail", SignInMode::Signin, {"ann@example", "", "x", "", "", false}, false},
      {"signin, no password", SignInMode::Signin, {"ann@example.com", "", "", "", "", false}, false},
      {"signin, code asked, none typed", SignInMode::Signin, {"ann@example.com", "", "x", "", "", true}, false},
      {"signin, code asked and typed", SignInMode::Signin, {"ann@example.com", "", "x", "", "123456", true}, true},
      {"signin, device asked, none picked",
       SignInMode::Signin,
       {"ann@example.com", "", "x", "", "", false, true, false},
       false},
      {"signin, device asked and picked",
       SignInMode::Signin,
       {"ann@example.com", "", "x", "", "", false, true, true},
       true},
      {"recover, device asked, none picked",
       SignInMode::Recover,
       {"ann@example.com", "ABCD", strong, strong, "", false, true, false},
       false},
      {"signup, strong and repeated", SignInMode::Signup, {"ann@example.com", "", strong, strong, "", false}, true},
      {"signup, weak but ok", SignInMode::Signup, {"ann@example.com", "", "abcdefgh", "abcdefgh", "", false}, true},
      {"signup, too short", SignInMode::Signup, {"ann@example.com", "", "abc", "abc", "", false}, false},
      {"signup, repeat differs", SignInMode::Signup, {"ann@example.com", "", strong, strong + "x", "", false}, false},
      {"signup, bad e-mail", SignInMode::Signup, {"ann", "", strong, strong, "", false}, false},
      {"recover, all there", SignInMode::Recover, {"ann@example.com", "ABCD-EFGH", strong, strong, "", false}, true},
      {"recover, blank key", SignInMode::Recover, {"ann@example.com", "  ", strong, strong, "", false}, false},
      {"recover, repeat differs", SignInMode::Recover, {"ann@example.com", "ABCD", strong, "", "", false}, false},
      {"recover, too short", SignInMode::Recover, {"ann@example.com", "ABCD", "abc", "abc", "", false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(canSubmit(c.mode, c.form), c.enabled) << c.name;
}

}  // namespace
}  // namespace kn::ui
