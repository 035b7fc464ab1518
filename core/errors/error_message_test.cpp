/*
 * Pins the exact English text for the known error kinds and server codes, and the fallbacks for
 * what has no text. A parameterised table holds one row per case, and its rows go through the
 * exception_ptr overload, which in turn calls the one for std::exception. Separate tests cover the
 * Russian texts, the data folder named in storage errors, and the mapping for attachments.
 */
#include "core/errors/error_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "bridge/app_error.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using i18n::Language;
using nlohmann::json;

// One case of the table: its name, the failure and the text expected for it in English.
struct MessageRow {
  const char* name;
  // Returns an exception_ptr so that a row can also hold something that is not a std::exception,
  // such as the int in the last row.
  std::function<std::exception_ptr()> make;
  const char* english;
};

// The message is built from the code, so a row whose code has no text shows it: teapot gives "api
// failure teapot". The status of 400 is a filler, as errorMessage doesn't look at it. Details stay
// null unless a row gives them, which is the case of a server that sent none.
std::exception_ptr api(const char* code, json details = nullptr) {
  return std::make_exception_ptr(ApiError("api failure " + std::string(code), 400, code, std::move(details)));
}

class ErrorMessageTable : public ::testing::TestWithParam<MessageRow> {};

TEST_P(ErrorMessageTable, GivesTheUserText) {
  // Passing the pointer rather than the exception runs the rethrow as well as the choice of text.
  EXPECT_EQ(errorMessage(GetParam().make(), Language::En), GetParam().english);
}

// Nothing ties these rows to the table of server codes, so a code added there goes untested until
// it gets a row here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorMessageTable,
    ::testing::Values(
        MessageRow{"wrongSecret", [] { return std::make_exception_ptr(WrongSecretError("bad mac")); },
                   "Wrong password"},
        MessageRow{"badRecoveryKey", [] { return std::make_exception_ptr(InvalidRecoveryKeyError("bad key")); },
                   "The recovery key is incorrect. Check the characters and dashes."},
        MessageRow{"network", [] { return std::make_exception_ptr(NetworkError("network: timeout", 502)); },
                   "Can’t reach the server. Check your connection and try again."},
        MessageRow{"deviceLimitBeforeItsCode",
                   [] { return std::make_exception_ptr(DeviceLimitError("limit", nullptr, json::array(), 3)); },
                   "Device limit reached. Choose a device to disconnect."},
        MessageRow{"wrongLogin", [] { return api("wrong_password"); }, "Wrong email or password"},
        MessageRow{"totpRequired", [] { return api("totp_required"); }, "Enter the code from your authenticator app"},
        MessageRow{"totpInvalid", [] { return api("totp_invalid"); }, "Wrong code, or it was already used"},
        MessageRow{"emailTaken", [] { return api("email_taken"); },
                   "This email is already registered. Sign in or recover access."},
        MessageRow{"invalidEmail", [] { return api("invalid_email"); }, "Enter a valid email address"},
        MessageRow{"tooManySeconds",
                   [] {
                     // Below 60, so it is given in seconds, and 41.2 is rounded up to 42.
                     return api("too_many_attempts", {{"retryAfterSec", 41.2}});
                   },
                   "Too many attempts. Try again in 42 s."},
        MessageRow{"tooManyUnderOneSecond",
                   [] {
                     // Rounded up to 1, so the text doesn't ask for a wait of 0 s.
                     return api("too_many_attempts", {{"retryAfterSec", 0.2}});
                   },
                   "Too many attempts. Try again in 1 s."},
        MessageRow{"tooManyMinutes",
                   [] {
                     // 61 / 60 is a little over 1 and is rounded up to 2 minutes.
                     return api("too_many_attempts", {{"retryAfterSec", 61}});
                   },
                   "Too many attempts. Try again in 2 min."},
        MessageRow{"tooManyExactlyOneMinute",
                   [] {
                     // The boundary: 60 is not below 60, so it is given in minutes, and 60 / 60 is
                     // exactly 1.
                     return api("too_many_attempts", {{"retryAfterSec", 60}});
                   },
                   "Too many attempts. Try again in 1 min."},
        MessageRow{"tooManyZeroRetry",
                   [] {
                     // Zero is a number but fails the test for a positive one, so no time is
                     // named.
                     return api("too_many_attempts", {{"retryAfterSec", 0}});
                   },
                   "Too many attempts. Try again later."},
        MessageRow{"tooManyTextRetry",
                   [] {
                     // A number sent as text is not parsed; it counts as no retry time at all.
                     return api("too_many_attempts", {{"retryAfterSec", "30"}});
                   },
                   "Too many attempts. Try again later."},
        MessageRow{"tooManyNoDetails", [] { return api("too_many_attempts"); }, "Too many attempts. Try again later."},
        MessageRow{"unauthorized", [] { return api("unauthorized"); }, "You’ve been signed out. Sign in again."},
        MessageRow{"deviceNotFound", [] { return api("device_not_found"); },
                   "Device not found. It may already be disconnected."},
        MessageRow{"totpEnabled", [] { return api("totp_already_enabled"); },
                   "Two-factor authentication is already on"},
        MessageRow{"accountDeleted", [] { return api("account_deleted"); },
                   "Account deleted. Your notes remain on this device."},
        MessageRow{"httpsRequired", [] { return api("https_required"); },
                   "The connection to the server must be secure (HTTPS). Check the server address."},
        MessageRow{"quota", [] { return api("quota_exceeded"); }, "Attachment storage limit reached"},
        MessageRow{"otherApiCode", [] { return api("teapot"); }, "api failure teapot"},
        MessageRow{"trafficLimitByItsMessage",
                   [] {
                     // Neither this kind nor its code traffic_limit has a text, so the message
                     // passes through unchanged.
                     return std::make_exception_ptr(
                         TrafficLimitError("traffic limit reached", 429, "traffic_limit", nullptr, 0));
                   },
                   "traffic limit reached"},
        MessageRow{"storageReadOnly",
                   [] {
                     // The first argument is the database's message, which the user text replaces;
                     // the second is the folder that the text names.
                     return std::make_exception_ptr(
                         StorageReadOnlyError("attempt to write a readonly database", "/home/u/.local/share/kn"));
                   },
                   "Kestrelnote can’t write to its data folder /home/u/.local/share/kn: the folder or the database is "
                   "read-only. Check that they belong to you and are writable."},
        MessageRow{"storageFull",
                   [] { return std::make_exception_ptr(StorageFullError("database or disk is full", "/data")); },
                   "The disk that holds Kestrelnote’s data folder /data is full. Free up some space, then open the app "
                   "again."},
        MessageRow{"storageIo", [] { return std::make_exception_ptr(StorageIoError("open: disk I/O error", "/data")); },
                   "The disk failed while Kestrelnote was reading or writing its data folder /data. Check the disk, "
                   "then open the app again."},
        MessageRow{"storageDamaged",
                   [] { return std::make_exception_ptr(StorageMalformedError("file is not a database", "/data")); },
                   "The notes database in the data folder /data is damaged and can’t be read. Nothing has been "
                   "deleted. Restore kestrelnote.db in that folder from a backup, then open the app again."},
        MessageRow{"storageOfNoKnownKind",
                   [] { return std::make_exception_ptr(StorageError("storage failed", "/data")); }, "storage failed"},
        MessageRow{"otherKind", [] { return std::make_exception_ptr(NotFoundError("note not found")); },
                   "note not found"},
        MessageRow{"hostText", [] { return std::make_exception_ptr(AppError("key_missing")); }, "key_missing"},
        MessageRow{"plainStd", [] { return std::make_exception_ptr(std::runtime_error("disk full")); }, "disk full"},
        MessageRow{"notAnException", [] { return std::make_exception_ptr(42); }, "unknown error"}),
    kn::testing::RowName());

TEST(ErrorMessage, SpeaksTheInterfaceLanguage) {
  // The wording itself is left open: it need only differ from the English one.
  EXPECT_NE(errorMessage(WrongSecretError("x"), Language::Ru), "Wrong password");
  // A key shown in place of a missing translation would also differ from the English text, so it
  // is ruled out separately.
  EXPECT_NE(errorMessage(WrongSecretError("x"), Language::Ru), "err.wrongPassword");
}

TEST(ErrorMessage, StorageTextsNameTheDataFolderInBothLanguages) {
  // The message "x" holds no folder, so a text that names the folder can't have come from what().
  const std::exception_ptr kinds[] = {
      std::make_exception_ptr(StorageReadOnlyError("x", "/srv/kn-data")),
      std::make_exception_ptr(StorageFullError("x", "/srv/kn-data")),
      std::make_exception_ptr(StorageIoError("x", "/srv/kn-data")),
      std::make_exception_ptr(StorageMalformedError("x", "/srv/kn-data")),
  };
  for (Language language : {Language::En, Language::Ru}) {
    // A set drops equal texts, so two kinds sharing one wording would make it smaller than the
    // list of kinds.
    std::set<std::string> texts;
    for (const auto& kind : kinds) {
      const std::string text = errorMessage(kind, language);
      EXPECT_NE(text.find("/srv/kn-data"), std::string::npos) << text;
      // Key names start with "err.", so finding that would mean a key was shown in place of its
      // text.
      EXPECT_EQ(text.find("err."), std::string::npos) << text;
      texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(kinds)) << "each kind has a text of its own";
  }
}

TEST(AttachmentErrorMessage, NamesTheLimitForTooLargeAttachments) {
  // 10485760 is 10 * 1024 * 1024, shown as 10 MB. The limit comes from the error object, not from
  // its message.
  EXPECT_EQ(attachmentErrorMessage(AttachmentTooLargeError("too large", 10485760), Language::En),
            "The file is larger than 10 MB. Choose a smaller one.");
  // Another kind keeps its own message even though the language is given.
  EXPECT_EQ(attachmentErrorMessage(NotFoundError("blob missing"), Language::En), "blob missing");
}

}  // namespace
}  // namespace kn::core
