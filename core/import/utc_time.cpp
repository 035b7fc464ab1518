/*
 * Splits milliseconds since 1970 into UTC calendar fields with integer arithmetic alone, and
 * formats those fields as text.
 */
#include "core/import/utc_time.h"

namespace kn::core {
namespace {

std::string padded(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  // Zeros go in front of the whole text, sign included, so values must not be negative; yearText
  // negates first.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string yearText(std::int64_t year) {
  if (year >= 0 && year <= 9999) return padded(year, 4);
  // Year -5 gives "-000005" and 12345 gives "+012345".
  return (year < 0 ? "-" : "+") + padded(year < 0 ? -year : year, 6);
}

std::string dateText(const UtcFields& f) {
  return yearText(f.year) + "-" + padded(f.month, 2) + "-" + padded(f.day, 2);
}

}  // namespace

UtcFields utcFields(std::int64_t ms) {
  constexpr std::int64_t kDay = 86400000;
  std::int64_t days = ms / kDay;
  std::int64_t rest = ms % kDay;
  // Division truncates toward zero: ms = -1 gives day 0, rest -1, which becomes day -1, rest
  // 86399999.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  // An era is 400 years, or 146097 days; the adjustment rounds negative values down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March. For ms = 0, yoe is 369, doy 306 and mp 10: 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  UtcFields f;
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.year = yoe + era * 400 + (f.month <= 2 ? 1 : 0);
  f.hour = static_cast<int>(rest / 3600000);
  f.minute = static_cast<int>(rest / 60000 % 60);
  f.second = static_cast<int>(rest / 1000 % 60);
  f.millisecond = static_cast<int>(rest % 1000);
  return f;
}

std::string isoUtcText(std::int64_t ms) {
  const UtcFields f = utcFields(ms);
  return dateText(f) + "T" + padded(f.hour, 2) + ":" + padded(f.minute, 2) + ":" + padded(f.second, 2) + "." +
         padded(f.millisecond, 3) + "Z";
}

std::string utcMinuteText(std::int64_t ms) {
  const UtcFields f = utcFields(ms);
  return dateText(f) + " " + padded(f.hour, 2) + ":" + padded(f.minute, 2);
}

}  // namespace kn::core
