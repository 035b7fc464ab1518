/*
 * Checks the text rules with plain values, without widgets or a server, mostly through tables of
 * cases run in a loop. English expectations are written out, so they pin the wording itself.
 * Russian ones are mostly built from the same text keys and formatters the code uses, so they
 * prove which key and values were chosen rather than how the translation reads.
 */
#include "ui/account/cloud_details_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/app_error.h"
#include "core/errors/error_message.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::ui {
namespace {

using i18n::Language;

TEST(CloudDetailsRules, UsageLinesFillEveryValueInBothLanguages) {
  // The sizes come out as short round figures: 1536 is 1.5 times 1024 and reads "1.5 KB", and 3 *
  // 1048576 reads "3 MB". The LL matters for the limit, since 5 * 1073741824 is 5368709120 and
  // does not fit a 32-bit int.
  const sync::AccountInfo account{.email = std::nullopt,
                                  .totpEnabled = false,
                                  .trafficUsed = 1536,
                                  .trafficResetAt = 1772323200000,  // 1 March 2026, 00:00 UTC
                                  .devices = 2,
                                  .blobBytes = 3 * 1048576,
                                  .blobCount = 1,
                                  .maxTrafficBytesPerMonth = 5LL * 1073741824,
                                  .maxBlobBytesTotal = 1073741824,
                                  .historyDays = 30};
  struct Case {
    Language language;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Language::En,
       {"Traffic this month: 1.5 KB of 5 GB, resets on March 1", "Devices: 2",
        "Attachments: 3 MB of 1 GB (1 file, up to 10 MB each)", "Version history: 30 days"}},
      {Language::Ru,
       {i18n::tr(Language::Ru, "traffic.line",
                 {{"used", i18n::formatSize(Language::Ru, 1536)},
                  {"limit", i18n::formatSize(Language::Ru, 5LL * 1073741824)},
                  {"date", "1 марта"}}),
        i18n::tr(Language::Ru, "acct.usageDevices", {{"count", 2}}),
        i18n::tr(Language::Ru, "acct.usageBlobs",
                 {{"used", i18n::formatSize(Language::Ru, 3 * 1048576)},
                  {"limit", i18n::formatSize(Language::Ru, 1073741824)},
                  {"count", 1},
                  {"max", i18n::formatSize(Language::Ru, 10485760)}}),
        i18n::tr(Language::Ru, "acct.usageHistory", {{"count", 30}})}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = usageLines(c.language, account);
    EXPECT_EQ(lines, c.lines) << static_cast<int>(c.language);
    // Looks for a placeholder that got no value. The comparison above could miss one in Russian,
    // where both sides come from the same texts.
    for (const std::string& line : lines) EXPECT_EQ(line.find('{'), std::string::npos) << line;
  }
}

TEST(CloudDetailsRules, NewPasswordIsCheckedForStrengthThenRepeat) {
  struct Case {
    const char* password;
    const char* repeat;
    std::optional<std::string> problem;
  };
  // The second row fails both checks and so fixes their order. In the third the two entries differ
  // only in c and ç, so the comparison must not fold accents.
  const Case cases[] = {
      {"abc", "abc", "At least 8 characters"},
      {"abc", "xyz", "At least 8 characters"},  // strength first
      {"Tram 28 to Graca", "Tram 28 to Graça", "Passwords don’t match"},
      {"Tram 28 to Graça", "Tram 28 to Graça", std::nullopt},
      {"abcdefgh", "abcdefgh", std::nullopt},  // weak is allowed, only warned about
  };
  for (const Case& c : cases)
    EXPECT_EQ(newPasswordProblem(Language::En, c.password, c.repeat), c.problem) << c.password;
}

TEST(CloudDetailsRules, ChangedToastCarriesTheStrengthWarning) {
  // One row for each outcome: 8 characters pass the minimum but are easy to guess, 13 varied ones
  // get the plain advice, and 11 fall one short of the suggested 12.
  const std::pair<const char*, const char*> cases[] = {
      {"abcdefgh", "Password changed. This password is easy to guess. A phrase of several words is safer."},
      {"Tram 28 Graça", "Password changed. Use it the next time you sign in on another device."},
      {"Tram 2 Gra!", "Password changed. 12 characters or more is better."},
  };
  for (const auto& [password, text] : cases) EXPECT_EQ(passwordChangedText(Language::En, password), text) << password;
}

TEST(CloudDetailsRules, TheCallingDeviceIsMarked) {
  const sync::CloudDevice other{.id = "d1", .name = "Laptop", .platform = "linux", .lastSeenAt = 0};
  // A copy that differs only in the flag, so the changed title can come from nothing else.
  sync::CloudDevice self = other;
  self.current = true;
  EXPECT_EQ(deviceTitle(Language::En, other), "Laptop");
  EXPECT_EQ(deviceTitle(Language::En, self), "Laptop — this device");
  // rfind from position 0 matches only at the very start. The date after it is not requested in
  // UTC, so it stays out of the comparison.
  EXPECT_EQ(deviceSubtitle(Language::En, other).rfind("linux · last seen ", 0), 0u)
      << deviceSubtitle(Language::En, other);
}

TEST(CloudDetailsRules, OnlyWrongPasswordHasTheFormsOwnText) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    std::string text;
  };
  // Both refusals carry status 403, so only the code can tell them apart.
  const std::exception_ptr wrong = std::make_exception_ptr(ApiError("wrong password", 403, "wrong_password"));
  const std::exception_ptr totp = std::make_exception_ptr(ApiError("wrong code", 403, "totp_invalid"));
  const std::exception_ptr offline = std::make_exception_ptr(NetworkError("connection refused"));
  const Case cases[] = {
      {"WrongPassword", wrong, "Wrong password"},
      {"WrongPasswordRu", wrong, i18n::tr(Language::Ru, "err.wrongPassword")},
      {"TotpInvalid", totp, core::errorMessage(totp, Language::En)},
      {"Offline", offline, core::errorMessage(offline, Language::En)},
  };
  for (const Case& c : cases) {
    // The language is read from the end of the case name, so a further Russian case needs a name
    // ending in "Ru".
    const Language language = std::string(c.name).ends_with("Ru") ? Language::Ru : Language::En;
    EXPECT_EQ(credentialFailureText(language, c.failure), c.text) << c.name;
  }
  // The table takes the expected text for a bad code from errorMessage itself, and would still
  // pass if that read "Wrong password" too.
  EXPECT_NE(credentialFailureText(Language::En, totp), "Wrong password");
}

}  // namespace
}  // namespace kn::ui
