#pragma once
// Plural categories of counts in the interface languages.

#include "i18n/language.h"

namespace kn::i18n {

enum class PluralCategory { One, Few, Many, Other };

// By the absolute value of `n`; a count that is not a whole number (or not finite) is Other.
// Russian: One (1, 21, 101…), Few (2–4, 22–24…, not 12–14), Many otherwise.
// English: One for exactly 1, Other otherwise.
PluralCategory pluralCategory(Language language, double n);

}  // namespace kn::i18n
