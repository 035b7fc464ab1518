#pragma once
// Sizes, times of day and dates in the interface language. Times and dates are in the
// process's local time zone (ICU's default zone) unless asked for in UTC. Every function
// here may be called from any thread.

#include <cstdint>
#include <string>

#include "i18n/language.h"

namespace kn::i18n {

// Under 1024: "N B"; then KB, MB, GB (powers of 1024) with one decimal, rounded half up and
// a trailing ".0" dropped: 1536 → "1.5 KB", 10485760 → "10 MB". Units come from the table.
std::string formatSize(Language language, std::int64_t bytes);

// Hour and minute of the instant: "09:05" in Russian, "9:05 AM" in English.
std::string formatTime(Language language, std::int64_t ms);

enum class MonthStyle { None, Numeric, Short, Long };

// The fields of a date that a caller shows, as the locale arranges them.
struct DateFields {
  bool day = true;
  MonthStyle month = MonthStyle::Short;
  bool year = false;
  bool time = false;  // two-digit hour and minute
  bool utc = false;   // in UTC instead of the local zone
};

// "5 марта" / "March 5" for {day, Long}; "5 мар. 2024 г., 09:05" / "Mar 5, 2024, 09:05 AM" for
// {day, Short, year, time}; "05.03.2024" / "3/5/2024" for {day, Numeric, year}.
std::string formatDate(Language language, std::int64_t ms, const DateFields& fields);

}  // namespace kn::i18n
