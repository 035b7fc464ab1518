/*
 * Turns account numbers, typed passwords, device data and failures into finished text in the given
 * language. Nothing here keeps state, so the calls may come in any order. A new password meets the
 * same strength check twice: its error blocks the form before sending, and its warning shapes the
 * toast after the change. A failure reads as the shared error text unless the forms have wording
 * of their own for its code.
 */
#include "ui/account/cloud_details_rules.h"

#include "bridge/app_error.h"
#include "core/errors/error_message.h"
#include "i18n/format.h"
#include "i18n/texts.h"
#include "sync/accounts/password_strength.h"

namespace kn::ui {
namespace {

// The largest single attachment the server takes.
constexpr std::int64_t kMaxBlobBytes = 10485760;

}  // namespace

std::vector<std::string> usageLines(i18n::Language language, const sync::AccountInfo& account) {
  const auto size = [language](std::int64_t bytes) { return i18n::formatSize(language, bytes); };
  // The day is taken in UTC: 1772323200000 is midnight UTC on 1 March, and a zone west of it would
  // still be on the last day of February.
  const std::string resetDate =
      i18n::formatDate(language, account.trafficResetAt, {.day = true, .month = i18n::MonthStyle::Long, .utc = true});
  return {
      i18n::tr(
          language, "traffic.line",
          {{"used", size(account.trafficUsed)}, {"limit", size(account.maxTrafficBytesPerMonth)}, {"date", resetDate}}),
      i18n::tr(language, "acct.usageDevices", {{"count", account.devices}}),
      i18n::tr(language, "acct.usageBlobs",
               {{"used", size(account.blobBytes)},
                {"limit", size(account.maxBlobBytesTotal)},
                {"count", account.blobCount},
                {"max", size(kMaxBlobBytes)}}),
      i18n::tr(language, "acct.usageHistory", {{"count", account.historyDays}}),
  };
}

std::optional<std::string> newPasswordProblem(i18n::Language language, const std::string& password,
                                              const std::string& repeat) {
  const sync::PasswordStrength strength = sync::passwordStrength(password);
  // The strength error is itself a text key. It is judged before the repeat, so input that is both
  // too weak and mistyped reports only the weakness.
  if (!strength.ok) return i18n::tr(language, strength.error, {{"min", sync::kMinPasswordLength}});
  if (repeat != password) return i18n::tr(language, "acct.pwMismatch");
  return std::nullopt;
}

std::string passwordChangedText(i18n::Language language, const std::string& password) {
  const sync::PasswordStrength strength = sync::passwordStrength(password);
  // A warning takes the place of the usual advice, so the toast never shows both.
  const std::string advice =
      strength.warning.empty() ? i18n::tr(language, "acct.pwChangedText") : i18n::tr(language, strength.warning);
  return i18n::tr(language, "acct.pwChanged") + ". " + advice;
}

std::string deviceTitle(i18n::Language language, const sync::CloudDevice& device) {
  return device.current ? i18n::tr(language, "acct.thisDevice", {{"name", device.name}}) : device.name;
}

std::string deviceSubtitle(i18n::Language language, const sync::CloudDevice& device) {
  return i18n::tr(language, "acct.deviceSub",
                  {{"platform", device.platform},
                   {"date", i18n::formatDate(language, device.lastSeenAt,
                                             {.day = true, .month = i18n::MonthStyle::Short, .year = true})}});
}

std::string credentialFailureText(i18n::Language language, const std::exception_ptr& failure) {
  try {
    // Rethrowing is how the type behind the pointer is reached, so failure must not be null.
    // Exceptions of other types are swallowed here and get their text from the last line.
    std::rethrow_exception(failure);
  } catch (const ApiError& error) {
    // Other codes leave the try block normally and also end at the shared text.
    if (error.code == "wrong_password") return i18n::tr(language, "err.wrongPassword");
  } catch (...) {
  }
  return core::errorMessage(failure, language);
}

}  // namespace kn::ui
