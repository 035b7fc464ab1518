/*
 * Checks the account record's JSON form in both directions with two parameterized tables. Good
 * rows pair a state with its exact text, and one test writes the state and reads the text back.
 * Bad rows hold texts that must give no state at all. A new field or kind needs rows in both
 * tables.
 */
#include "sync/accounts/account_state.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

struct GoodRecord {
  const char* name;
  AccountState state;
  const char* json;
};

class AccountStateRecordTest : public ::testing::TestWithParam<GoodRecord> {};

TEST_P(AccountStateRecordTest, ReadsBackAsWritten) {
  // Compares exact text, so the rows list keys alphabetically, the order in which nlohmann::json
  // keeps object keys by default.
  EXPECT_EQ(accountStateJson(GetParam().state), GetParam().json);
  // An empty result never equals a state, so a failed parse fails here without a separate check.
  EXPECT_EQ(parseAccountState(GetParam().json), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Records, AccountStateRecordTest,
    ::testing::Values(
        GoodRecord{"Cloud",
                   {AccountKind::Cloud, "ann@example.com", "dev-1", true},
                   R"({"deviceId":"dev-1","email":"ann@example.com","kind":"cloud","recoveryConfirmed":true})"},
        GoodRecord{"Dropbox",
                   {.kind = AccountKind::Dropbox, .recoveryConfirmed = false, .accountId = "dbid:AAB"},
                   R"({"accountId":"dbid:AAB","kind":"dropbox","recoveryConfirmed":false})"},
        GoodRecord{"DropboxWithoutAccountId",
                   {.kind = AccountKind::Dropbox, .recoveryConfirmed = true},
                   R"({"kind":"dropbox","recoveryConfirmed":true})"}),
    kn::testing::RowName());

struct BadRecord {
  const char* name;
  const char* text;
};

class AccountStateBadRecordTest : public ::testing::TestWithParam<BadRecord> {};

TEST_P(AccountStateBadRecordTest, IsNoAccount) { EXPECT_FALSE(parseAccountState(GetParam().text)); }

// Apart from the first two texts, which are not objects, rows differ in where parsing stops.
// "UnknownKind" has valid cloud fields, so only its kind is refused, whereas "KindNone" already
// stops at the absent `recoveryConfirmed`.
INSTANTIATE_TEST_SUITE_P(
    Records, AccountStateBadRecordTest,
    ::testing::Values(
        BadRecord{"NotJson", "{kind: cloud"}, BadRecord{"NotAnObject", "[\"cloud\"]"},
        BadRecord{"UnknownKind", R"({"kind":"ftp","email":"a@b.c","deviceId":"d","recoveryConfirmed":true})"},
        BadRecord{"KindNone", R"({"kind":"none"})"},
        BadRecord{"NoEmail", R"({"kind":"cloud","deviceId":"d","recoveryConfirmed":true})"},
        BadRecord{"DeviceIdNumber", R"({"kind":"cloud","email":"a@b.c","deviceId":7,"recoveryConfirmed":true})"},
        BadRecord{"ConfirmedText", R"({"kind":"cloud","email":"a@b.c","deviceId":"d","recoveryConfirmed":"yes"})"},
        BadRecord{"DropboxWithoutConfirmed", R"({"kind":"dropbox"})"},
        BadRecord{"DropboxAccountIdNumber", R"({"kind":"dropbox","recoveryConfirmed":true,"accountId":5})"}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::sync
