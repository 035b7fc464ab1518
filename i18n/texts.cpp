/*
 * Looks up a text by key in the tables of a language, picks a plural form where the entry has
 * several, and fills in the values. Texts wraps this lookup with a current language and tells its
 * listeners when that changes.
 */
#include "i18n/texts.h"

#include <algorithm>

#include "i18n/plural.h"
#include "i18n/text_table.h"

namespace kn::i18n {
namespace {

// The form of `category`, else other, else many, else one.
std::string_view pluralForm(const detail::PluralForms& forms, PluralCategory category) {
  std::string_view chosen;
  switch (category) {
    case PluralCategory::One:
      chosen = forms.one;
      break;
    case PluralCategory::Few:
      chosen = forms.few;
      break;
    case PluralCategory::Many:
      chosen = forms.many;
      break;
    case PluralCategory::Other:
      chosen = forms.other;
      break;
  }
  // Russian sets have no other form, so 1.5 finds it empty and ends up with many. The loop stops
  // at the first form that is not empty.
  for (const auto fallback : {forms.other, forms.many, forms.one}) {
    if (!chosen.empty()) break;
    chosen = fallback;
  }
  return chosen;
}

}  // namespace

namespace detail {

// The binary search relies on the table being sorted by key. The result points into the table and
// is not a copy.
const Entry* findEntry(std::span<const Entry> table, std::string_view key) {
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const Entry& entry, std::string_view wanted) { return entry.key < wanted; });
  return found != table.end() && found->key == key ? &*found : nullptr;
}

}  // namespace detail

std::string tr(Language language, std::string_view key, const Values& values) {
  const detail::Entry* entry = detail::findEntry(detail::tablesFor(language).shared, key);
  if (!entry) return std::string(key);
  if (!entry->isPlural()) return interpolate(entry->text, values);
  const auto count = values.find("count");
  const std::optional<double> n = count == values.end() ? 0.0 : count->second.number();
  // A count that is no number has no whole value: it takes the "other" form like 1.5 does.
  const PluralCategory category = n ? pluralCategory(language, *n) : PluralCategory::Other;
  return interpolate(pluralForm(entry->forms, category), values);
}

std::string t(Language language, std::string_view key, const Values& values, KeyStorage storage) {
  const detail::Entry* entry = detail::findEntry(detail::tablesFor(language).desktop, key);
  if (!entry) return std::string(key);
  // The wording is adapted before the values go in; the other way round, a user's own "this Mac"
  // would be rewritten too.
  return interpolate(desktopText(entry->text, storage), values);
}

bool Texts::setLanguage(Language language) {
  // The new language is stored before the listeners run, so one that looks up texts already gets
  // the new ones.
  if (language_.exchange(language) == language) return false;
  // A copy, so that a listener may subscribe or unsubscribe while being told.
  const auto listeners = listeners_;
  // A listener that another one removes during this loop is still told this once, because the loop
  // goes over the copy.
  for (const auto& [token, listener] : listeners) listener(language);
  return true;
}

int Texts::subscribe(Listener listener) {
  listeners_.emplace_back(nextToken_, std::move(listener));
  // Tokens count up from 1 and are not given out again after unsubscribe, so an old token cannot
  // remove a later listener.
  return nextToken_++;
}

void Texts::unsubscribe(int token) {
  std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

std::string Texts::tr(std::string_view key, const Values& values) const { return i18n::tr(language(), key, values); }

std::string Texts::t(std::string_view key, const Values& values) const {
  return i18n::t(language(), key, values, storage_);
}

}  // namespace kn::i18n
