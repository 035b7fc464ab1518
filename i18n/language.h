#pragma once
// The two interface languages and their locale names.

#include <optional>
#include <string_view>

namespace kn::i18n {

enum class Language { Ru, En };

// "ru" or "en".
std::string_view languageCode(Language language);
// "ru" → Ru, "en" → En, anything else → none (callers resolve other tags first).
std::optional<Language> languageFromCode(std::string_view code);
// "ru-RU" or "en-US": the locale of every date, time and number shown in that language.
std::string_view localeTag(Language language);

}  // namespace kn::i18n
