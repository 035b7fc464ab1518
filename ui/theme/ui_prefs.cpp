/*
 * Turns the preferences into one JSON record and back, and moves that record through the secret
 * store. Reading looks at each field separately, so one bad value costs only that field its stored
 * setting. The names written by the `...Name` functions must match the ones `parseUiPrefs`
 * compares with, or a saved choice comes back as the default.
 */
#include "ui/theme/ui_prefs.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "host/api/utf8.h"
#include "ui/layout/column_layout.h"

namespace kn::ui {
namespace {

using nlohmann::json;

// A number held as text, such as "17", is not converted; it counts as missing.
std::optional<double> finiteNumber(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The view points into `record`, so it must not outlive it. A missing or non-string value gives an
// empty view, which matches none of the known names and so leads to the default.
std::string_view textOr(const json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

// "system" has no comparison of its own in `parseUiPrefs`; it reads back correctly because any
// unknown name gives System. "updated" works the same way for the sort field.
const char* themeName(ThemePref theme) {
  switch (theme) {
    case ThemePref::Light:
      return "light";
    case ThemePref::Dark:
      return "dark";
    case ThemePref::System:
      break;
  }
  return "system";
}

const char* languageName(LanguagePref language) {
  switch (language) {
    case LanguagePref::Ru:
      return "ru";
    case LanguagePref::En:
      return "en";
    case LanguagePref::System:
      break;
  }
  return "system";
}

const char* sortName(SortField field) {
  switch (field) {
    case SortField::Created:
      return "created";
    case SortField::Title:
      return "title";
    case SortField::Updated:
      break;
  }
  return "updated";
}

}  // namespace

// With 180 and 360, values from 90 to 720 are accepted: 500 becomes 360, while 721 is dropped
// rather than clamped. `min` must not exceed `max`, as std::clamp requires.
std::optional<double> readSavedWidth(std::optional<double> stored, double min, double max) {
  if (!stored || !std::isfinite(*stored) || *stored < min / 2 || *stored > max * 2) return std::nullopt;
  return std::clamp(*stored, min, max);
}

UiPrefs parseUiPrefs(std::string_view text) {
  UiPrefs prefs;
  // The `false` turns off parse exceptions; broken text gives a discarded value, which is not an
  // object and so ends in the defaults below.
  const json record = json::parse(text, nullptr, false);
  if (!record.is_object()) return prefs;

  const std::string_view theme = textOr(record, "theme");
  prefs.theme = theme == "light" ? ThemePref::Light : theme == "dark" ? ThemePref::Dark : ThemePref::System;
  const std::string_view language = textOr(record, "language");
  prefs.language = language == "ru" ? LanguagePref::Ru : language == "en" ? LanguagePref::En : LanguagePref::System;

  // The two halves are read apart: an unknown field with `reverse` true gives Updated, reversed.
  if (const auto sort = record.find("sort"); sort != record.end() && sort->is_object()) {
    const std::string_view field = textOr(*sort, "field");
    prefs.sort.field = field == "created" ? SortField::Created
                       : field == "title" ? SortField::Title
                                          : SortField::Updated;
    const auto reverse = sort->find("reverse");
    prefs.sort.reverse = reverse != sort->end() && reverse->is_boolean() && reverse->get<bool>();
  }
  const auto check = record.find("checkUpdates");
  // Only a literal `false` switches the check off; a missing key or a 0 leaves it on.
  prefs.checkUpdates = !(check != record.end() && check->is_boolean() && !check->get<bool>());
  prefs.updateCheckedAt = finiteNumber(record, "updateCheckedAt");
  // The limit counts UTF-16 units, not bytes: 32 are kept, and a longer text is dropped whole
  // rather than cut.
  if (const auto dismissed = record.find("updateDismissed");
      dismissed != record.end() && dismissed->is_string() &&
      utf8::utf16Length(dismissed->get_ref<const std::string&>()) <= 32) {
    prefs.updateDismissed = dismissed->get<std::string>();
  }
  prefs.sideWidth = readSavedWidth(finiteNumber(record, "sideWidth"), kSideMin, kSideMax);
  prefs.listWidth = readSavedWidth(finiteNumber(record, "listWidth"), kListMin, kListMax);
  return prefs;
}

std::string serializeUiPrefs(const UiPrefs& prefs) {
  json record = {{"theme", themeName(prefs.theme)},
                 {"language", languageName(prefs.language)},
                 {"sort", {{"field", sortName(prefs.sort.field)}, {"reverse", prefs.sort.reverse}}},
                 {"checkUpdates", prefs.checkUpdates}};
  // Unset optionals get no key at all, which reads back as unset.
  if (prefs.updateCheckedAt) record["updateCheckedAt"] = *prefs.updateCheckedAt;
  if (prefs.updateDismissed) record["updateDismissed"] = *prefs.updateDismissed;
  if (prefs.sideWidth) record["sideWidth"] = *prefs.sideWidth;
  if (prefs.listWidth) record["listWidth"] = *prefs.listWidth;
  return record.dump();
}

UiPrefs readUiPrefs(bridge::HostBridge::Secrets& secrets) {
  try {
    const auto stored = secrets.get(kUiPrefsSecret);
    return stored ? parseUiPrefs(*stored) : UiPrefs{};
  } catch (const std::exception&) {
    return UiPrefs{};
  }
}

// Replaces the whole record, so a caller changing one field must pass the others as they were
// read.
void writeUiPrefs(bridge::HostBridge::Secrets& secrets, const UiPrefs& prefs) {
  secrets.set(kUiPrefsSecret, serializeUiPrefs(prefs));
}

}  // namespace kn::ui
