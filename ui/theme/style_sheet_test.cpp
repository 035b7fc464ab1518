/*
 * Checks the generated style sheet in both modes, the choice between preference and desktop, and
 * the live path from a portal signal to the applied sheet. The live test calls the watcher's slot
 * directly in place of the bus, then reads the outcome from Theme and from the application. It
 * therefore changes the application-wide style sheet.
 */
#include "ui/theme/style_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusVariant>
#include <QRegularExpression>

#include "ui/theme/color_scheme_watcher.h"
#include "ui/theme/css_color.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

class StyleSheetBothModes : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(StyleSheetBothModes, FillsEveryVariableWithColoursQtReadsAsMeant) {
  const QString sheet = buildStyleSheet(themePalette(GetParam()), {"Cantarell", "DejaVu Sans Mono"});
  ASSERT_FALSE(sheet.isEmpty());
  // A placeholder with no entry in buildStyleSheet's map would survive in this form.
  EXPECT_FALSE(sheet.contains(QRegularExpression("@[A-Za-z]+@"))) << "unfilled variable";
  // Qt would read eight hex digits as AARRGGBB; four as nothing at all.
  EXPECT_FALSE(sheet.contains(QRegularExpression("#[0-9a-fA-F]{8}\\b")));
  EXPECT_FALSE(sheet.contains(QRegularExpression("#[0-9a-fA-F]{4}\\b")));
  // Goes through qssColor because the sheet holds the converted form, not the palette's own text.
  EXPECT_TRUE(sheet.contains(QString::fromStdString(qssColor(themePalette(GetParam()).accent))));
  EXPECT_TRUE(sheet.contains("DejaVu Sans Mono"));
}

INSTANTIATE_TEST_SUITE_P(Modes, StyleSheetBothModes, ::testing::Values(ThemeMode::Light, ThemeMode::Dark),
                         [](const auto& row) { return row.param == ThemeMode::Dark ? "dark" : "light"; });

TEST(Theme, SystemFollowsTheDesktopAndExplicitChoicesWin) {
  EXPECT_EQ(resolveTheme(ThemePref::System, true), ThemeMode::Dark);
  EXPECT_EQ(resolveTheme(ThemePref::System, false), ThemeMode::Light);
  // The explicit choices are paired with the opposite desktop state, so a result that merely
  // followed the desktop would fail.
  EXPECT_EQ(resolveTheme(ThemePref::Light, true), ThemeMode::Light);
  EXPECT_EQ(resolveTheme(ThemePref::Dark, false), ThemeMode::Dark);
}

TEST(Theme, ThemeColoursKeepCssAlphaOrder) {
  // Read as AARRGGBB, this text would give red 1b and alpha 1c, so the two checks tell the orders
  // apart.
  const QColor hover = themeColor("#1c1b1912");
  EXPECT_EQ(hover.red(), 0x1c);
  EXPECT_EQ(hover.alpha(), 0x12);
}

TEST(Theme, WithTheSystemPreferenceADesktopSwitchToDarkAppliesAtOnce) {
  Theme theme;
  theme.setPreference(ThemePref::System);
  // Theme has no accessor used here; the watcher is found as its child object, which relies on
  // Theme passing itself as parent.
  auto* watcher = theme.findChild<ColorSchemeWatcher*>();
  ASSERT_NE(watcher, nullptr);
  int changes = 0;
  // Connected after setPreference, so the first apply is not counted and the single change
  // expected below is the switch from light to dark.
  QObject::connect(&theme, &Theme::changed, [&changes] { ++changes; });
  auto portalSays = [watcher](const char* ns, const char* key, uint value) {
    // The slot is private, so it is called by name through the meta-object; the argument types
    // must match its declaration, and the uint travels in a variant as on the bus.
    QMetaObject::invokeMethod(watcher, "onSettingChanged", Q_ARG(QString, ns), Q_ARG(QString, key),
                              Q_ARG(QDBusVariant, QDBusVariant(QVariant::fromValue(value))));
  };
  portalSays("org.freedesktop.appearance", "color-scheme", 1);
  EXPECT_EQ(theme.mode(), ThemeMode::Dark);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(qApp->styleSheet().contains(QString::fromStdString(qssColor(themePalette(ThemeMode::Dark).bg))));
  // The value 2 would mean light if the key were not checked, so staying dark shows the filter at
  // work.
  portalSays("org.freedesktop.appearance", "accent-color", 2);  // another setting: ignored
  EXPECT_EQ(theme.mode(), ThemeMode::Dark);
  portalSays("org.freedesktop.appearance", "color-scheme", 2);
  EXPECT_EQ(theme.mode(), ThemeMode::Light);
  // An explicit preference does not follow the desktop.
  theme.setPreference(ThemePref::Dark);
  portalSays("org.freedesktop.appearance", "color-scheme", 2);
  EXPECT_EQ(theme.mode(), ThemeMode::Dark);
}

}  // namespace
}  // namespace kn::ui
