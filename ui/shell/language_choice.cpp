/*
 * Picks the interface language from a fixed preference, or from the primary part of the detected
 * tag when the preference names none.
 */
#include "ui/shell/language_choice.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kn::ui {

i18n::Language resolveLanguage(LanguagePref preference, std::string_view detected) {
  if (preference == LanguagePref::Ru) return i18n::Language::Ru;
  if (preference == LanguagePref::En) return i18n::Language::En;
  // "de_DE.UTF-8" is cut to "de"; without a separator the whole tag stays.
  std::string primary(detected.substr(0, detected.find_first_of("-_.@")));
  // The unsigned char parameter keeps negative char values out of tolower, where they are
  // undefined.
  std::transform(primary.begin(), primary.end(), primary.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool russian = primary == "ru" || primary == "uk" || primary == "be" || primary == "kk";
  return russian ? i18n::Language::Ru : i18n::Language::En;
}

}  // namespace kn::ui
