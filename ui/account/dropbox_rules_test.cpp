/*
 * Checks the dialog's three rules with tables and without widgets. A loop in each test compares
 * the rows and prints what identifies a failing one.
 */
#include "ui/account/dropbox_rules.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/errors/error_message.h"
#include "i18n/texts.h"

namespace kn::ui {
namespace {

using i18n::Language;

TEST(DropboxRules, AStartFailureReadsByItsKind) {
  // A plain AppError is none of the three Dropbox types, so it takes the general text followed by
  // its own message.
  const std::exception_ptr refused = std::make_exception_ptr(AppError("oauth: no receiver"));
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"Cancelled", std::make_exception_ptr(DropboxCancelledError("cancelled")), std::nullopt},
      {"TimeOut", std::make_exception_ptr(DropboxTimeoutError("timeout")), "Access wasn’t allowed in time. Try again."},
      {"PortsBusy", std::make_exception_ptr(DropboxPortsBusyError("busy")), i18n::t(Language::En, "dropbox.portsBusy")},
      {"Other", refused, "Couldn’t connect Dropbox. " + core::errorMessage(refused, Language::En)},
  };
  for (const Case& c : cases) EXPECT_EQ(dropboxStartFailureText(Language::En, c.failure), c.text) << c.name;
  // A Russian case outside the table shows that the language argument decides the text.
  EXPECT_EQ(dropboxStartFailureText(Language::Ru, std::make_exception_ptr(DropboxTimeoutError("timeout"))),
            i18n::t(Language::Ru, "dropbox.timeout"));
}

TEST(DropboxRules, TheFormContinuesByStep) {
  using S = DropboxDialogStep;
  struct Case {
    S step;
    const char* password;
    const char* repeat;
    bool enabled;
  };
  // The Create rows go from too weak, through strong enough with a repeat that differs in its last
  // letter, to equal. The Wait and Failed rows reuse the accepted pair to show that the step alone
  // refuses it.
  const Case cases[] = {
      {S::Open, "", "", false},
      {S::Open, "x", "", true},  // any password may open a vault
      {S::Create, "abc", "abc", false},
      {S::Create, "abcdefgh", "abcdefgi", false},
      {S::Create, "abcdefgh", "abcdefgh", true},
      {S::Wait, "abcdefgh", "abcdefgh", false},
      {S::Failed, "abcdefgh", "abcdefgh", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(canContinue(c.step, c.password, c.repeat), c.enabled) << static_cast<int>(c.step) << " " << c.password;
}

TEST(DropboxRules, TheCreateHintNamesTheFirstProblem) {
  struct Case {
    const char* password;
    const char* repeat;
    std::string hint;
  };
  // The repeat abd differs too, yet the length error wins. Tram 2 Gra! has 11 characters, one
  // below the advised 12, so it passes as strong enough but still gets a warning.
  const Case cases[] = {
      {"", "", ""},
      {"abc", "", "At least 8 characters"},
      {"abc", "abd", "At least 8 characters"},
      {"Tram 28 to Graça", "Tram", "Passwords don’t match"},
      {"abcdefgh", "", "This password is easy to guess. A phrase of several words is safer."},
      {"Tram 2 Gra!", "Tram 2 Gra!", "12 characters or more is better."},
      {"Tram 28 to Graça", "Tram 28 to Graça", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(createHint(Language::En, c.password, c.repeat), c.hint) << c.password;
}

}  // namespace
}  // namespace kn::ui
