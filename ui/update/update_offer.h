#pragma once
// Whether a newer version is offered: the once-a-day check and the strict reading of the
// latest-version document. Everything that fails is silent and simply offers nothing.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme/ui_prefs.h"

namespace kn::ui {

inline constexpr std::int64_t kUpdateCheckEveryMs = 86400000;
inline constexpr std::int64_t kUpdateScheduleMs = 10800000;
// The document's entry for this platform.
inline constexpr std::string_view kUpdatePlatform = "linux";

struct Version {
  std::uint32_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

// Three numbers joined by dots, each "0" or without leading zeros and at most 9 digits.
std::optional<Version> parseVersion(std::string_view text);

// An https URL on exactly `siteHost`, without port or user information, at most 512
// characters; answered in its normalised form.
std::optional<std::string> acceptDownloadPage(std::string_view url, std::string_view siteHost);

struct UpdateOffer {
  std::string version;
  std::string page;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The entry of `platform` when the document is valid throughout.
std::optional<UpdateOffer> readUpdateDocument(std::string_view text, std::string_view platform,
                                              std::string_view siteHost);

// Whether the banner may show `offer`: strictly newer than `current` and not put off.
bool offerStands(const UpdateOffer& offer, std::string_view current, const std::optional<std::string>& dismissed);

struct UpdateCheck {
  std::string_view platform = kUpdatePlatform;
  std::string_view current;
  std::string_view siteHost;
  std::function<std::string()> fetchLatest;     // throws on any failure
  std::function<void(double now)> markChecked;  // records the time before asking
};

// Nothing when checking is off or was done less than a day ago (a check time in the
// future does not count); otherwise marks the check, asks once and reads the answer.
std::optional<UpdateOffer> checkForUpdate(const UiPrefs& prefs, double now, const UpdateCheck& check);

}  // namespace kn::ui
