#pragma once
// Calendar fields of an instant in UTC, for the date texts importers and the exporter
// write. Pure; safe on any thread.

#include <cstdint>
#include <string>

namespace kn::core {

struct UtcFields {
  std::int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Proleptic Gregorian calendar; valid for any ms within ±8640000000000000.
UtcFields utcFields(std::int64_t ms);

// "YYYY-MM-DDTHH:MM:SS.mmmZ"; years outside 0-9999 as a sign and six digits.
std::string isoUtcText(std::int64_t ms);

// "YYYY-MM-DD HH:MM".
std::string utcMinuteText(std::int64_t ms);

}  // namespace kn::core
