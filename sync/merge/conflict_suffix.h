#pragma once
// The text appended to a conflict copy's title, by interface language. Both begin with one
// space.

#include <string>

#include "i18n/language.h"

namespace kn::sync {

// English " (conflict)", every other language " (конфликт)".
std::string conflictSuffix(i18n::Language language);

}  // namespace kn::sync
