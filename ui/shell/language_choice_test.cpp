/*
 * Checks the system preference against tags with various separators, then that a named preference
 * overrides the detected tag.
 */
#include "ui/shell/language_choice.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

using i18n::Language;

TEST(ResolveLanguage, PreferenceWinsAndSystemReadsTheDetectedTag) {
  EXPECT_EQ(resolveLanguage(LanguagePref::System, "uk-UA"), Language::Ru);
  EXPECT_EQ(resolveLanguage(LanguagePref::System, "de_DE.UTF-8"), Language::En);
  // Covers upper case and the "@" cut together: "KK@latin" becomes "kk".
  EXPECT_EQ(resolveLanguage(LanguagePref::System, "KK@latin"), Language::Ru);
  EXPECT_EQ(resolveLanguage(LanguagePref::System, "ru"), Language::Ru);
  // The primary part must match as a whole; beginning with "ru" is not enough.
  EXPECT_EQ(resolveLanguage(LanguagePref::System, "rus"), Language::En);
  EXPECT_EQ(resolveLanguage(LanguagePref::System, ""), Language::En);
  EXPECT_EQ(resolveLanguage(LanguagePref::En, "ru-RU"), Language::En);
  EXPECT_EQ(resolveLanguage(LanguagePref::Ru, "en"), Language::Ru);
}

}  // namespace
}  // namespace kn::ui
