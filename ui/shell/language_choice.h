#pragma once

#include <string_view>

#include "i18n/language.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

// The interface language: the preference when it names one; for `system` the detected
// tag cut at the first - _ . or @ and lower-cased — Russian for ru, uk, be and kk,
// English otherwise.
i18n::Language resolveLanguage(LanguagePref preference, std::string_view detected);

}  // namespace kn::ui
