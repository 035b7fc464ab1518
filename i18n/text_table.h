#pragma once
// The keyed text tables as data: for each language a shared table (texts and plural sets)
// and a desktop table (texts in macOS terms, adapted when looked up). Each table is an
// array sorted by key, checked at compile time where it is defined.

#include <span>
#include <string_view>

#include "i18n/language.h"

namespace kn::i18n::detail {

// Absent forms are empty. English sets use one and other, Russian sets one, few and many.
struct PluralForms {
  std::string_view one{};
  std::string_view few{};
  std::string_view many{};
  std::string_view other{};
};

struct Entry {
  std::string_view key;
  std::string_view text;  // empty for a plural set
  PluralForms forms{};

  constexpr bool isPlural() const { return text.empty(); }
};

struct LanguageTables {
  std::span<const Entry> shared;
  std::span<const Entry> desktop;
};

template <std::size_t N>
constexpr bool sortedByKey(const Entry (&entries)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(entries[i - 1].key < entries[i].key)) return false;
  }
  return true;
}

LanguageTables englishTables();
LanguageTables russianTables();

inline LanguageTables tablesFor(Language language) {
  return language == Language::Ru ? russianTables() : englishTables();
}

// The entry of `key`, or null.
const Entry* findEntry(std::span<const Entry> table, std::string_view key);

}  // namespace kn::i18n::detail
