/*
 * Turns an exception into the text a user reads by testing its dynamic type, then its server code,
 * and looking up a translation. What matches no test falls through to the exception's own message.
 * The overload for exception_ptr rethrows to recover the type and hands over to the main one,
 * while attachment failures have a separate, narrower mapping.
 */
#include "core/errors/error_message.h"

#include <cmath>
#include <string_view>

#include "bridge/app_error.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

struct CodeText {
  std::string_view code;
  std::string_view key;
};

// A code that is not listed is shown by the error's own message. too_many_attempts is handled
// apart because its text depends on the error details.
constexpr CodeText kApiCodes[] = {
    {"wrong_password", "err.wrongLogin"},       {"totp_required", "err.totpRequired"},
    {"totp_invalid", "err.totpInvalid"},        {"email_taken", "err.emailTaken"},
    {"invalid_email", "err.invalidEmail"},      {"unauthorized", "err.unauthorized"},
    {"device_not_found", "err.deviceNotFound"}, {"totp_already_enabled", "err.totpEnabled"},
    {"account_deleted", "err.accountDeleted"},  {"https_required", "err.httpsRequired"},
    {"quota_exceeded", "err.quotaAttachments"},
};

std::string tooManyAttempts(const ApiError& error, i18n::Language language) {
  const nlohmann::json& details = error.details;
  if (details.is_object()) {
    const auto retry = details.find("retryAfterSec");
    // A retry value that is absent, text such as "30", not finite, zero or negative gives the
    // general text without a time.
    if (retry != details.end() && retry->is_number() && std::isfinite(retry->get<double>()) &&
        retry->get<double>() > 0) {
      const double seconds = retry->get<double>();
      // Rounded up, so the user isn't told to come back too early: 41.2 gives 42 s, 60 gives 1 min
      // and 61 gives 2 min.
      const std::string time =
          seconds < 60 ? i18n::tr(language, "time.sec", {{"n", std::max<std::int64_t>(1, std::ceil(seconds))}})
                       : i18n::tr(language, "time.min", {{"n", static_cast<std::int64_t>(std::ceil(seconds / 60))}});
      return i18n::tr(language, "err.tooManyRetry", {{"time", time}});
    }
  }
  return i18n::tr(language, "err.tooMany");
}

// Null for a storage kind without a text of its own.
const char* storageKey(const StorageError& error) {
  if (dynamic_cast<const StorageReadOnlyError*>(&error)) return "err.storageReadOnly";
  if (dynamic_cast<const StorageFullError*>(&error)) return "err.storageFull";
  if (dynamic_cast<const StorageIoError*>(&error)) return "err.storageIo";
  if (dynamic_cast<const StorageMalformedError*>(&error)) return "err.storageDamaged";
  return nullptr;
}

}  // namespace

std::string errorMessage(const std::exception& error, i18n::Language language) {
  // This reads "Wrong password" in English, while the server code wrong_password reads "Wrong
  // email or password".
  if (dynamic_cast<const WrongSecretError*>(&error)) return i18n::tr(language, "err.wrongPassword");
  if (dynamic_cast<const InvalidRecoveryKeyError*>(&error)) return i18n::tr(language, "err.badRecoveryKey");
  if (dynamic_cast<const NetworkError*>(&error)) return i18n::tr(language, "err.network");
  if (dynamic_cast<const DeviceLimitError*>(&error)) return i18n::tr(language, "err.deviceLimit");
  // The kinds above are tested first, so one that is also an ApiError keeps its own text whatever
  // code it carries.
  if (const auto* api = dynamic_cast<const ApiError*>(&error)) {
    if (api->code == "too_many_attempts") return tooManyAttempts(*api, language);
    for (const CodeText& known : kApiCodes) {
      if (api->code == known.code) return i18n::tr(language, known.key);
    }
  }
  if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
    // A null key falls through to the error's own message.
    if (const char* key = storageKey(*storage)) return i18n::tr(language, key, {{"dir", storage->dataDir}});
  }
  return error.what();
}

std::string errorMessage(const std::exception_ptr& error, i18n::Language language) {
  try {
    // A null pointer throws nothing and ends at the last return, like an exception not derived
    // from std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorMessage(e, language);
  } catch (...) {
  }
  return "unknown error";
}

// Kinds other than a too large attachment are not translated here, not even those errorMessage
// knows.
std::string attachmentErrorMessage(const std::exception& error, i18n::Language language) {
  if (const auto* tooLarge = dynamic_cast<const AttachmentTooLargeError*>(&error)) {
    return i18n::tr(language, "err.fileTooLarge", {{"size", i18n::formatSize(language, tooLarge->maxBytes)}});
  }
  return error.what();
}

}  // namespace kn::core
