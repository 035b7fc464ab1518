/*
 * Checks the English texts and flags row by row: one table feeds exceptions to syncErrorInfo, the
 * other feeds statuses to syncStatusText. The status tests run with ICU's default time zone set to
 * Honolulu, where the fixed instant still belongs to the previous day, so a traffic date formatted
 * locally would read February 28 instead of March 1. The last test covers the time of the last
 * sync and builds its expected text with the same formatting functions.
 */
#include "sync/scheduler/sync_texts.h"

#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include "bridge/app_error.h"
#include "i18n/format.h"
#include "testing/row_name.h"

namespace kn::sync {
namespace {

using i18n::Language;

// 2026-03-01 05:00 UTC: still 28 February in Honolulu.
constexpr std::int64_t kMarch1 = 1772341200000;

// One error with the exact English text and the two flags it must give; `name` labels the row in
// the test output.
struct ErrorCase {
  const char* name;
  std::exception_ptr error;
  const char* message;
  bool auth;
  bool deleted;
};
// Googletest finds this overload by argument type and prints the row's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

class SyncErrorInfoTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SyncErrorInfoTest, ErrorKindGivesItsTextAndFlags) {
  const SyncErrorInfo info = syncErrorInfo(GetParam().error, Language::En);
  EXPECT_EQ(info.message, GetParam().message);
  EXPECT_EQ(info.auth, GetParam().auth);
  EXPECT_EQ(info.deleted, GetParam().deleted);
}

// The status also goes into the exception text, so api(500, "internal") carries "api 500", which
// the OtherApi row expects inside the server error message.
std::exception_ptr api(int status, const char* code) {
  return std::make_exception_ptr(ApiError("api " + std::to_string(status), status, code));
}

// The sign-in rows separate the conditions: Status401 has an unrelated code, so the status alone
// must be enough, while the 403 and 400 rows must be recognised by their codes. The soft traffic
// limit has no handler of its own and ends as a plain server error. The thrown 42 does not derive
// from std::exception and reaches the last handler.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncErrorInfoTest,
    ::testing::Values(
        ErrorCase{"HardLimit", std::make_exception_ptr(TrafficHardLimitError("hard", nullptr, kMarch1, 60)),
                  "Monthly sync limit exceeded. Sync resumes on March 1. Changes are saved on this device.", false,
                  false},
        ErrorCase{"AccountDeleted", api(410, "account_deleted"), "Account deleted. Your notes remain on this device.",
                  false, true},
        ErrorCase{"Status401", api(401, "whatever"), "You’ve been signed out. Sign in again.", true, false},
        ErrorCase{"Unauthorized", api(403, "unauthorized"), "You’ve been signed out. Sign in again.", true, false},
        ErrorCase{"InvalidGrant", api(400, "invalid_grant"), "You’ve been signed out. Sign in again.", true, false},
        ErrorCase{"Quota", api(413, "quota_exceeded"), "Attachment storage limit reached.", false, false},
        ErrorCase{"OtherApi", api(500, "internal"), "Server error (api 500). Try again later.", false, false},
        ErrorCase{"SoftLimitIsAnApiError",
                  std::make_exception_ptr(TrafficLimitError("soft", 403, "traffic_limit", nullptr, kMarch1)),
                  "Server error (soft). Try again later.", false, false},
        ErrorCase{"Network", std::make_exception_ptr(NetworkError("network error: POST /v1/pull")),
                  "Can’t reach the server. We’ll try again later.", false, false},
        ErrorCase{"Other", std::make_exception_ptr(ProtocolError("push results count mismatch")),
                  "push results count mismatch", false, false},
        ErrorCase{"NotAnException", std::make_exception_ptr(42), "unknown error", false, false}),
    kn::testing::RowName());

// Honolulu's day boundary falls inside the dates shown, so a local date would be wrong.
class SyncStatusTextTest : public ::testing::Test {
 protected:
  // createDefault returns a copy that the caller owns, and adoptDefault takes ownership of its
  // argument, so the new zone needs no deletion here.
  void SetUp() override {
    saved_.reset(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Honolulu"));
  }
  // Hands the saved zone back to ICU; without this, later tests in the process would run in
  // Honolulu time. release() gives up ownership, so the zone is not deleted twice.
  void TearDown() override { icu::TimeZone::adoptDefault(saved_.release()); }

 private:
  std::unique_ptr<icu::TimeZone> saved_;
};

struct TextCase {
  const char* name;
  SyncStatus status;
  const char* text;
};
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

// Joins the time zone fixture with the row parameter, so every row runs in Honolulu time.
class SyncStatusTextRowsTest : public SyncStatusTextTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SyncStatusTextRowsTest, PhaseAndFieldsGiveTheLine) {
  EXPECT_EQ(syncStatusText(GetParam().status, Language::En, kMarch1), GetParam().text);
}

SyncStatus with(SyncPhase phase, std::int64_t pending = 0) {
  SyncStatus status;
  status.phase = phase;
  status.pending = pending;
  return status;
}

// `soft` pauses blob transfers and `hard` pauses all sync; a row can set both, and the quota flag
// too, to test which one wins.
SyncStatus idle(std::int64_t pending, std::optional<std::int64_t> soft, std::optional<std::int64_t> hard, bool quota) {
  SyncStatus status = with(SyncPhase::Idle, pending);
  status.trafficResetAt = soft;
  status.trafficHardResetAt = hard;
  status.quotaExceeded = quota;
  return status;
}

SyncStatus failed(std::optional<std::string> error, std::int64_t pending) {
  SyncStatus status = with(SyncPhase::Error, pending);
  status.error = std::move(error);
  return status;
}

// Off, Auth and Deleted carry a pending count that must not appear in the text. HardLimitFirst
// sets all three limits with the soft reset a day later, so the expected March 1 can only come
// from the hard one. SoftLimit has the quota flag set as well and must still show the traffic
// text.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncStatusTextRowsTest,
    ::testing::Values(
        TextCase{"Off", with(SyncPhase::Off, 4), ""}, TextCase{"Syncing", with(SyncPhase::Syncing), "Syncing…"},
        TextCase{"SyncingPending", with(SyncPhase::Syncing, 2), "Syncing… (not sent: 2)"},
        TextCase{"Auth", with(SyncPhase::Auth, 2), "Sign in again — sync is stopped"},
        TextCase{"Deleted", with(SyncPhase::Deleted, 2), "Account deleted — sync is off"},
        TextCase{"Error", failed("Can’t reach the server. We’ll try again later.", 3),
                 "Can’t reach the server. We’ll try again later. · not sent: 3"},
        TextCase{"ErrorDefault", failed(std::nullopt, 0), "Sync error"},
        TextCase{"Waiting", with(SyncPhase::Idle), "Waiting to sync"},
        TextCase{"WaitingPending", with(SyncPhase::Idle, 1), "Waiting to sync · not sent: 1"},
        TextCase{"HardLimitFirst", idle(5, kMarch1 + 86400000, kMarch1, true),
                 "Monthly sync limit exceeded. Sync resumes on March 1. Changes are saved on this device. · not "
                 "sent: 5"},
        TextCase{"SoftLimit", idle(0, kMarch1, std::nullopt, true),
                 "Monthly traffic limit reached. Attachments will sync again on March 1; notes keep syncing."},
        TextCase{"QuotaLeavesPendingOut", idle(5, std::nullopt, std::nullopt, true),
                 "Some attachments weren’t sent: storage is full"}),
    kn::testing::RowName());

// The expected times come from the i18n functions, so this test fixes how the line is put
// together, not how a time is written.
TEST_F(SyncStatusTextTest, LastSyncShowsTheTimeTodayAndTheDayBefore) {
  SyncStatus status = with(SyncPhase::Idle, 2);
  status.lastSyncAt = kMarch1 - 3600000;  // 18:00 on 28 February in Honolulu, like now
  EXPECT_EQ(syncStatusText(status, Language::En, kMarch1),
            "Synced " + i18n::formatTime(Language::En, *status.lastSyncAt) + " · not sent: 2");
  // Three full days back is another calendar day in any time zone, so the line must now include
  // the date.
  status.lastSyncAt = kMarch1 - 3 * 86400000LL;
  EXPECT_EQ(syncStatusText(status, Language::En, kMarch1),
            "Synced " + i18n::formatDate(Language::En, *status.lastSyncAt, {.month = i18n::MonthStyle::Short}) + ", " +
                i18n::formatTime(Language::En, *status.lastSyncAt) + " · not sent: 2");
}

}  // namespace
}  // namespace kn::sync
