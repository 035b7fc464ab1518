/*
 * Picks a count's plural category, in Russian from its last digits and in English by comparing it
 * with 1.
 */
#include "i18n/plural.h"

#include <cmath>

namespace kn::i18n {

PluralCategory pluralCategory(Language language, double n) {
  const double abs = std::fabs(n);
  if (!std::isfinite(abs) || abs != std::floor(abs)) return PluralCategory::Other;
  if (language == Language::En) return abs == 1 ? PluralCategory::One : PluralCategory::Other;
  const double mod10 = std::fmod(abs, 10);
  const double mod100 = std::fmod(abs, 100);
  if (mod10 == 1 && mod100 != 11) return PluralCategory::One;
  // The second test keeps out 12 to 14: 112 ends in 2, but 112 mod 100 is 12, so it is Many, while
  // 22 is Few.
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralCategory::Few;
  return PluralCategory::Many;
}

}  // namespace kn::i18n
