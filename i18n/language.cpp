/*
 * Maps the two interface languages to their short codes and locale tags, and a short code back to
 * its language.
 */
#include "i18n/language.h"

namespace kn::i18n {

std::string_view languageCode(Language language) { return language == Language::Ru ? "ru" : "en"; }

// The match is exact: "RU" and "ru-RU" both give none.
std::optional<Language> languageFromCode(std::string_view code) {
  if (code == "ru") return Language::Ru;
  if (code == "en") return Language::En;
  return std::nullopt;
}

std::string_view localeTag(Language language) { return language == Language::Ru ? "ru-RU" : "en-US"; }

}  // namespace kn::i18n
