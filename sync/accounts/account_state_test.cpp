#include "sync/accounts/account_state.h"

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

TEST(AccountStateTest, ACloudRecordReadsBackAsWritten) {
  const AccountState state{AccountKind::Cloud, "ann@example.com", "dev-1", true};
  EXPECT_EQ(parseAccountState(accountStateJson(state)), state);
}

struct BadRecord {
  const char* name;
  const char* text;
};

class AccountStateBadRecordTest : public ::testing::TestWithParam<BadRecord> {};

TEST_P(AccountStateBadRecordTest, IsNoAccount) { EXPECT_FALSE(parseAccountState(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Records, AccountStateBadRecordTest,
    ::testing::Values(
        BadRecord{"NotJson", "{kind: cloud"}, BadRecord{"NotAnObject", "[\"cloud\"]"},
        BadRecord{"UnknownKind", R"({"kind":"ftp","email":"a@b.c","deviceId":"d","recoveryConfirmed":true})"},
        BadRecord{"KindNone", R"({"kind":"none"})"},
        BadRecord{"NoEmail", R"({"kind":"cloud","deviceId":"d","recoveryConfirmed":true})"},
        BadRecord{"DeviceIdNumber", R"({"kind":"cloud","email":"a@b.c","deviceId":7,"recoveryConfirmed":true})"},
        BadRecord{"ConfirmedText", R"({"kind":"cloud","email":"a@b.c","deviceId":"d","recoveryConfirmed":"yes"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kn::sync
