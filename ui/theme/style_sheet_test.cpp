#include "ui/theme/style_sheet.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ui/theme/css_color.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

class StyleSheetBothModes : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(StyleSheetBothModes, FillsEveryVariableWithColoursQtReadsAsMeant) {
  const QString sheet = buildStyleSheet(themePalette(GetParam()), {"Cantarell", "DejaVu Sans Mono"});
  ASSERT_FALSE(sheet.isEmpty());
  EXPECT_FALSE(sheet.contains(QRegularExpression("@[A-Za-z]+@"))) << "unfilled variable";
  // Qt would read eight hex digits as AARRGGBB; four as nothing at all.
  EXPECT_FALSE(sheet.contains(QRegularExpression("#[0-9a-fA-F]{8}\\b")));
  EXPECT_FALSE(sheet.contains(QRegularExpression("#[0-9a-fA-F]{4}\\b")));
  EXPECT_TRUE(sheet.contains(QString::fromStdString(qssColor(themePalette(GetParam()).accent))));
  EXPECT_TRUE(sheet.contains("DejaVu Sans Mono"));
}

INSTANTIATE_TEST_SUITE_P(Modes, StyleSheetBothModes, ::testing::Values(ThemeMode::Light, ThemeMode::Dark),
                         [](const auto& info) { return info.param == ThemeMode::Dark ? "dark" : "light"; });

TEST(Theme, SystemFollowsTheDesktopAndExplicitChoicesWin) {
  EXPECT_EQ(resolveTheme(ThemePref::System, true), ThemeMode::Dark);
  EXPECT_EQ(resolveTheme(ThemePref::System, false), ThemeMode::Light);
  EXPECT_EQ(resolveTheme(ThemePref::Light, true), ThemeMode::Light);
  EXPECT_EQ(resolveTheme(ThemePref::Dark, false), ThemeMode::Dark);
}

TEST(Theme, ThemeColoursKeepCssAlphaOrder) {
  const QColor hover = themeColor("#1c1b1912");
  EXPECT_EQ(hover.red(), 0x1c);
  EXPECT_EQ(hover.alpha(), 0x12);
}

}  // namespace
}  // namespace kn::ui
