/*
 * Checks the built page by searching its text: the head and body around a note, then the `:root`
 * rule made from a real palette and from a spoiled value.
 */
#include "ui/preview/preview_page.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

TEST(PreviewPage, CarriesThePolicyTheLanguageAndTheBody) {
  // The language holds all three characters that `escapeLang` replaces.
  const std::string page = previewPage("<p>hi</p>\n", "e\"n&<", previewTheme(themePalette(ThemeMode::Light)));
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"e&quot;n&amp;&lt;\">"));
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: "
                      "blob:; style-src 'unsafe-inline'\">"),
            std::string::npos);
  EXPECT_NE(page.find("<body>\n<p>hi</p>\n</body>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(PreviewPage, RootRuleCopiesTheThemeAndCleansValues) {
  PreviewTheme theme = previewTheme(themePalette(ThemeMode::Dark), "Inter, sans-serif", "");
  const std::string dark = previewPage("", "ru", theme);
  EXPECT_NE(dark.find(":root{--surface:#1e1e1c;--text:#ecebe6;"), std::string::npos);
  EXPECT_NE(dark.find("--font:Inter, sans-serif;--lw-scale:0.82;--measure:620px;--gutter:28px;--scheme:dark}"),
            std::string::npos)
      << "the empty --mono is left out";
  // The colon matters: the style sheet itself contains var(--mono), which a search for the bare
  // name would find.
  EXPECT_EQ(dark.find("--mono:"), std::string::npos);

  // Replaces the whole list, so the rule holds just this value and the scheme. The slash and the
  // letters survive the cleaning, which gives red/stylescriptx.
  theme.variables = {{"--accent", "red;}</style><script>x{"}};
  theme.dark = false;
  const std::string hostile = previewPage("", "en", theme);
  EXPECT_NE(hostile.find(":root{--accent:red/stylescriptx;--scheme:light}"), std::string::npos);
  EXPECT_EQ(hostile.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace kn::ui
