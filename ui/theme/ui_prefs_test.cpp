/*
 * Checks the read rules of the preferences on literal JSON, the width rule on bare numbers, and
 * the round trip through the secret store of a test host. Several tests compare with a default
 * `UiPrefs{}` as a whole, so a field added to the struct is covered by them as well.
 */
#include "ui/theme/ui_prefs.h"

#include <gtest/gtest.h>

#include "testing/test_host.h"

namespace kn::ui {
namespace {

TEST(UiPrefs, UnknownValuesReadAsDefaults) {
  const UiPrefs prefs = parseUiPrefs(R"({"theme":"blue"})");
  EXPECT_EQ(prefs, UiPrefs{});
  EXPECT_EQ(prefs.theme, ThemePref::System);
  EXPECT_EQ(prefs.language, LanguagePref::System);
  EXPECT_EQ(prefs.sort, (SortPref{SortField::Updated, false}));
  EXPECT_TRUE(prefs.checkUpdates);
}

// Every field gets a value other than its default, so a field that is not read at all fails here.
TEST(UiPrefs, EachFieldFollowsItsReadRule) {
  const UiPrefs prefs =
      parseUiPrefs(R"({"theme":"dark","language":"ru","sort":{"field":"title","reverse":true},"checkUpdates":false,)"
                   R"("updateCheckedAt":1700000000000,"updateDismissed":"0.3.0","sideWidth":500,"listWidth":1000})");
  EXPECT_EQ(prefs.theme, ThemePref::Dark);
  EXPECT_EQ(prefs.language, LanguagePref::Ru);
  EXPECT_EQ(prefs.sort, (SortPref{SortField::Title, true}));
  EXPECT_FALSE(prefs.checkUpdates);
  EXPECT_EQ(prefs.updateCheckedAt, 1700000000000.0);
  EXPECT_EQ(prefs.updateDismissed, "0.3.0");
  EXPECT_EQ(prefs.sideWidth, 360.0);  // accepted up to 720, clamped
  EXPECT_EQ(prefs.listWidth, 520.0);  // accepted up to 1040, clamped
}

// Each value just misses its rule: wrong case, a longer language tag, text for a boolean or a
// number, 0 for false, 33 characters where 32 are allowed, and widths beyond 720 and below 110.
TEST(UiPrefs, LooseValuesAreNotTakenForTheirLookAlikes) {
  const UiPrefs prefs =
      parseUiPrefs(R"({"theme":"Dark","language":"en-US","sort":{"field":"name","reverse":"true"},"checkUpdates":0,)"
                   R"("updateCheckedAt":"1700000000000","updateDismissed":"123456789012345678901234567890123",)"
                   R"("sideWidth":1000,"listWidth":100})");
  EXPECT_EQ(prefs, UiPrefs{});
}

// For 180 to 360 the lower bound itself, 90, is still accepted and raised to 180, while 89.9 is
// not.
TEST(UiPrefs, SavedWidthBoundsAreHalfTheMinimumAndTwiceTheMaximum) {
  EXPECT_EQ(readSavedWidth(90, 180, 360), 180.0);
  EXPECT_EQ(readSavedWidth(89.9, 180, 360), std::nullopt);
  EXPECT_EQ(readSavedWidth(720, 180, 360), 360.0);
  EXPECT_EQ(readSavedWidth(250, 180, 360), 250.0);
  EXPECT_EQ(readSavedWidth(110, 220, 520), 220.0);
  EXPECT_EQ(readSavedWidth(100, 220, 520), std::nullopt);
}

// The first two texts fail to parse; the other three are valid JSON of another type.
TEST(UiPrefs, NotJsonOrNotAnObjectGivesDefaults) {
  for (const char* text : {"", "{", "[1,2]", "\"dark\"", "null"}) EXPECT_EQ(parseUiPrefs(text), UiPrefs{}) << text;
}

TEST(UiPrefs, RoundTripsThroughTheSecretStore) {
  testing::TestHost host;
  // Nothing has been written yet, so this covers the missing record.
  EXPECT_EQ(readUiPrefs(host.bridge.secrets()), UiPrefs{});
  UiPrefs prefs;
  prefs.theme = ThemePref::Light;
  prefs.sort = {SortField::Created, true};
  // Inside the list's limits, so it returns unclamped and the comparison can be exact.
  prefs.listWidth = 300;
  prefs.updateDismissed = "0.2.1";
  writeUiPrefs(host.bridge.secrets(), prefs);
  EXPECT_EQ(readUiPrefs(host.bridge.secrets()), prefs);
}

TEST(UiPrefs, AFailingReadGivesDefaults) {
  testing::TestHost host;
  UiPrefs prefs;
  // A stored value other than the default shows that the defaults below come from the failed read,
  // not from the record.
  prefs.theme = ThemePref::Dark;
  writeUiPrefs(host.bridge.secrets(), prefs);
  host.faults.failCommand("secret_get", "credential manager: error 5");
  EXPECT_EQ(readUiPrefs(host.bridge.secrets()), UiPrefs{});
}

}  // namespace
}  // namespace kn::ui
