#pragma once
// The interface preferences: one JSON record in the secret store. Reading never fails
// (anything unreadable gives the defaults); each field has its own read rule.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/host_bridge.h"

namespace kn::ui {

inline constexpr const char* kUiPrefsSecret = "lw.uiPrefs.v1";

enum class ThemePref { System, Light, Dark };
enum class LanguagePref { System, Ru, En };
enum class SortField { Updated, Created, Title };

struct SortPref {
  SortField field = SortField::Updated;
  bool reverse = false;

  friend bool operator==(const SortPref&, const SortPref&) = default;
};

struct UiPrefs {
  ThemePref theme = ThemePref::System;
  LanguagePref language = LanguagePref::System;
  SortPref sort{};
  bool checkUpdates = true;
  std::optional<double> updateCheckedAt{};
  std::optional<std::string> updateDismissed{};
  std::optional<double> sideWidth{};
  std::optional<double> listWidth{};

  friend bool operator==(const UiPrefs&, const UiPrefs&) = default;
};

// The record read by the rules; any text that is not a JSON object gives the defaults.
UiPrefs parseUiPrefs(std::string_view json);
std::string serializeUiPrefs(const UiPrefs& prefs);

// A saved width is kept only when finite and within half the minimum and twice the
// maximum, then clamped to [min, max].
std::optional<double> readSavedWidth(std::optional<double> stored, double min, double max);

// Defaults when the record is missing or the read fails.
UiPrefs readUiPrefs(bridge::HostBridge::Secrets& secrets);
// Throws the secret store's error; callers ignore it (the change still applies).
void writeUiPrefs(bridge::HostBridge::Secrets& secrets, const UiPrefs& prefs);

}  // namespace kn::ui
