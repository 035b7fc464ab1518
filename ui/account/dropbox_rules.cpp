/*
 * Decides what the Dropbox dialog says after a failed start and what its password form allows and
 * hints, with the strength checks taken from passwordStrength().
 */
#include "ui/account/dropbox_rules.h"

#include "bridge/app_error.h"
#include "core/errors/error_message.h"
#include "i18n/texts.h"
#include "sync/accounts/password_strength.h"

namespace kn::ui {

std::optional<std::string> dropboxStartFailureText(i18n::Language language, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DropboxCancelledError&) {
    return std::nullopt;
  } catch (const DropboxTimeoutError&) {
    return i18n::t(language, "dropbox.timeout");
  } catch (const DropboxPortsBusyError&) {
    return i18n::t(language, "dropbox.portsBusy");
  } catch (...) {
  }
  // Reached only through the catch-all. The translated text has no full stop of its own, so one is
  // added before the error.
  return i18n::tr(language, "acct.dropboxFailed") + ". " + core::errorMessage(failure, language);
}

bool canContinue(DropboxDialogStep step, const std::string& password, const std::string& repeat) {
  if (password.empty()) return false;
  if (step == DropboxDialogStep::Open) return true;
  // Wait and Failed end as false here, even for a strong password with an equal repeat.
  return step == DropboxDialogStep::Create && sync::passwordStrength(password).ok && repeat == password;
}

std::string createHint(i18n::Language language, const std::string& password, const std::string& repeat) {
  const sync::PasswordStrength strength = sync::passwordStrength(password);
  // The password abc with the repeat abd reads as too short, not as a mismatch, since this check
  // comes first.
  if (!password.empty() && !strength.ok) return i18n::tr(language, strength.error, {{"min", sync::kMinPasswordLength}});
  if (!repeat.empty() && repeat != password) return i18n::t(language, "auth.repeatMismatch");
  if (!password.empty() && !strength.warning.empty()) return i18n::tr(language, strength.warning);
  return {};
}

}  // namespace kn::ui
