/*
 * Runs the settings window inside a complete root over a test host and drives it as a user would,
 * with key presses and clicks. The results are read where they land: in the window's labels, the
 * context's preferences, the theme, the secret store and the calls the host recorded. Preferences
 * a test wants stored go into the secret store before start(), because booting reads them there.
 * The first test stands apart and checks only how a stored lock time maps to an offered choice.
 */
#include "ui/settings/settings_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <cmath>

#include "ui/lock/lock_controller.h"
#include "ui/settings/pin_section.h"
#include "ui/shell/build_settings.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::RootOverHost;
using testing::waitUntil;

TEST(LockChoice, ShowsTheNearestTimeTheSmallerOnATie) {
  // The results are 0, 60, 300 and 900. 180 is 120 away from both 60 and 300, so the smaller wins;
  // 600 ties between 300 and 900 in the same way, while 601 is already nearer to 900. A large
  // finite value ends at 900, but a negative one, NaN and infinity give 0.
  const std::pair<double, int> cases[] = {{0, 0},        {60, 60},   {200, 300},        {180, 60},
                                          {30, 0},       {600, 300}, {601, 900},        {900, 900},
                                          {100000, 900}, {-5, 0},    {std::nan(""), 0}, {INFINITY, 0}};
  for (const auto& [stored, shown] : cases) EXPECT_EQ(lockChoiceFor(stored), shown) << stored;
}

// Goes through the menu id, so the menu's route to the window is tested too. The main view must be
// on screen, since mainView() is null while loading or after a failed start. Returns null when the
// topmost layer is not the settings window.
SettingsWindow* openSettings(RootOverHost& world) {
  world.root->mainView()->handleMenu("settings");
  return qobject_cast<SettingsWindow*>(world.root->modals().top());
}

// Searches the whole widget tree, so labels inside nested sections count, and hidden ones as well.
QStringList labelTexts(QWidget* widget) {
  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

TEST(SettingsWindow, ChoosingEnglishRelabelsTheWindowAndTheMenusAtOnce) {
  RootOverHost world;
  world.bridge.secrets().set(kUiPrefsSecret, R"({"language":"ru"})");
  world.start();
  ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
  SettingsWindow* settings = openSettings(world);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->title(), "Настройки");
  EXPECT_TRUE(labelTexts(settings).contains(
      "Версия 0.2.0 · SQLCipher " + QString::fromStdString(world.root->context()->services().info.cipherVersion)));
  // Starting has already sent the menu language once, so the test compares against this count
  // rather than against zero.
  const int menuCallsBefore = static_cast<int>(world.recorder.argsOf("set_menu_language").size());

  QComboBox* language = settings->languageChoice();
  language->setFocus();
  // On a closed combo box the arrow key changes the selection directly, without opening the list.
  QTest::keyClick(language, Qt::Key_Down);  // from "Русский" to "English"

  EXPECT_EQ(world.root->context()->prefs().language, LanguagePref::En);
  EXPECT_EQ(world.root->texts().language(), i18n::Language::En);
  EXPECT_EQ(settings->title(), "Settings");
  EXPECT_EQ(settings->themeChoice()->itemText(0), "System");
  const QStringList labels = labelTexts(settings);
  EXPECT_TRUE(labels.contains("APPEARANCE")) << labels.join(" | ").toStdString();
  EXPECT_TRUE(labels.contains("Off"));
  EXPECT_EQ(settings->updateToggle()->text(), "Check for new versions");
  const auto menuCalls = world.recorder.argsOf("set_menu_language");
  ASSERT_EQ(static_cast<int>(menuCalls.size()), menuCallsBefore + 1);
  EXPECT_EQ(menuCalls.back().value("lang", ""), "en");
  // The preference is written on a background thread; reading the store before that write ends
  // could still find "ru".
  world.root->context()->waitForWrites();
  EXPECT_EQ(parseUiPrefs(world.bridge.secrets().get(kUiPrefsSecret).value_or("")).language, LanguagePref::En);
}

TEST(SettingsWindow, NamesTheServerOnlyWhenItIsNotTheBuiltInOne) {
  struct Case {
    const char* name;
    std::optional<std::string> apiUrl;
    bool shown;
  };
  const Case cases[] = {
      {"built-in", std::nullopt, false},
      {"built-in with a slash", builtInApiUrl() + "/", false},
      {"another server", "http://127.0.0.1:9", true},
  };
  // Each case boots a root of its own, since the server address is part of the host's
  // configuration at start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootOverHost world([&](host::HostConfig& config) { config.apiUrl = c.apiUrl; });
    world.start();
    ASSERT_EQ(world.root->state(), AppRoot::State::Ready);
    SettingsWindow* settings = openSettings(world);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->serverLine() != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(settings->serverLine()->text(), "Server: http://127.0.0.1:9");
    }
    // Looks through all the labels too, so a server line that was built but not returned by
    // serverLine() would still fail the test.
    const bool anyServerText = labelTexts(settings).filter("Server:").size() > 0;
    EXPECT_EQ(anyServerText, c.shown);
  }
}

TEST(SettingsWindow, TheUpdateToggleAndTheThemeApplyAtOnce) {
  RootOverHost world;
  world.start();
  SettingsWindow* settings = openSettings(world);
  ASSERT_NE(settings, nullptr);
  settings->updateToggle()->setFocus();
  // Space flips the focused check box; the preference starts as true here because nothing was
  // stored.
  QTest::keyClick(settings->updateToggle(), Qt::Key_Space);
  EXPECT_FALSE(world.root->context()->prefs().checkUpdates);
  QComboBox* theme = settings->themeChoice();
  theme->setFocus();
  QTest::keyClick(theme, Qt::Key_End);  // "Dark"
  EXPECT_EQ(world.root->context()->prefs().theme, ThemePref::Dark);
  EXPECT_EQ(world.root->theme().mode(), ThemeMode::Dark);
}

TEST(SettingsWindow, ThePrivacyLinkFollowsTheLanguagePreference) {
  struct Case {
    const char* prefs;
    const char* lang;
  };
  // The test host's own language is English.
  const Case cases[] = {{R"({"language":"en"})", "en"}, {R"({"language":"ru"})", "ru"}, {"{}", "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    RootOverHost world;
    world.bridge.secrets().set(kUiPrefsSecret, c.prefs);
    world.start();
    SettingsWindow* settings = openSettings(world);
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings->privacyButton(), Qt::LeftButton);
    const auto calls = world.recorder.argsOf("open_help");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.back().value("kind", ""), "privacy");
    EXPECT_EQ(calls.back().value("lang", ""), c.lang);
  }
}

}  // namespace
}  // namespace kn::ui
