/*
 * Turns a number or a text into epoch milliseconds, or into nothing when it cannot be read or is
 * out of range. A trimmed text of ten or more digits is a plain count; other text is tried as a
 * date with a time, then as the remaining ISO forms. Both parsers fill a Fields through a Cursor,
 * and toTime checks the calendar, applies the zone and converts.
 */
#include "core/import/import_date.h"

#include <cmath>

#include "core/import/ascii.h"

namespace kn::core {

namespace {

// 100,000,000 days of 86,400,000 ms; it lies below 2^53, so the comparison as a double is exact.
constexpr std::int64_t kMaxTime = 8640000000000000;

// Zero is refused as well, so the epoch itself counts as no date.
std::optional<std::int64_t> inRange(std::int64_t ms) {
  if (ms <= 0 || ms > kMaxTime) return std::nullopt;
  return ms;
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: January of year 0 gives y =
  // -1 and era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, counted from March: April gives (153 * 1 + 2) / 5 = 31. The -3 wraps in
  // unsigned arithmetic and still yields m - 3.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2024-03-01: era 5, yoe 24, doy 0 and doe 8766, so 730485 + 8766 - 719468 = 19783 days.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; toTime tests it first.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// A left-to-right reader over the text; every take* consumes only on success.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Wants exactly this many digits, so "9:30" has no two-digit hour. The position and the value
  // change only after all of them have passed.
  bool takeNumber(std::size_t digits, int& value) {
    if (text_.size() - pos_ < digits) return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[pos_ + i];
      if (!isAsciiDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    pos_ += digits;
    value = v;
    return true;
  }
  // Up to three digits of a fraction as milliseconds; further digits are read and dropped.
  bool takeFraction(int& ms) {
    std::size_t n = 0;
    ms = 0;
    while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) {
      if (n < 3) ms = ms * 10 + (text_[pos_] - '0');
      ++n;
      ++pos_;
    }
    // Pads a short fraction: ".5" reads as 5 and becomes 500 ms.
    for (std::size_t i = n; i < 3; ++i) ms *= 10;
    return n > 0;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The defaults complete a partial date: "2024" means midnight UTC on January 1.
struct Fields {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
  int offsetMinutes = 0;
};

std::optional<std::int64_t> toTime(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const std::int64_t days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  // The offset is subtracted to reach UTC: 09:30+02:00 becomes 07:30.
  const std::int64_t seconds = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - f.offsetMinutes * 60;
  return inRange(seconds * 1000 + f.ms);
}

// Optional "Z", "±hh:mm" or "±hhmm" at the end of the text.
bool takeZone(Cursor& c, Fields& f) {
  if (c.atEnd()) return true;
  if (c.take('Z')) return c.atEnd();
  const char sign = c.peek();
  if (sign != '+' && sign != '-') return false;
  c.take(sign);
  int hh = 0, mm = 0;
  if (!c.takeNumber(2, hh)) return false;
  // The colon is optional, so the result is ignored; "+0200" and "+02:00" read alike.
  c.take(':');
  if (!c.takeNumber(2, mm) || hh > 23 || mm > 59) return false;
  f.offsetMinutes = (sign == '-' ? -1 : 1) * (hh * 60 + mm);
  return c.atEnd();
}

// "YYYY-MM-DD[ T]hh:mm[:ss[.fff]][zone]".
std::optional<std::int64_t> parseDateTime(std::string_view text) {
  Cursor c(text);
  Fields f;
  if (!c.takeNumber(4, f.year) || !c.take('-') || !c.takeNumber(2, f.month) || !c.take('-') ||
      !c.takeNumber(2, f.day) || !(c.take(' ') || c.take('T')) || !c.takeNumber(2, f.hour) || !c.take(':') ||
      !c.takeNumber(2, f.minute)) {
    return std::nullopt;
  }
  if (c.take(':')) {
    if (!c.takeNumber(2, f.second)) return std::nullopt;
    if (c.take('.') && !c.takeFraction(f.ms)) return std::nullopt;
  }
  if (!takeZone(c, f)) return std::nullopt;
  return toTime(f);
}

// The remaining ISO 8601 forms: extended dates and the basic date and date-time.
std::optional<std::int64_t> parseIsoDate(std::string_view text) {
  Cursor c(text);
  Fields f;
  if (!c.takeNumber(4, f.year)) return std::nullopt;
  if (c.atEnd()) return toTime(f);
  if (c.take('-')) {
    if (!c.takeNumber(2, f.month)) return std::nullopt;
    if (c.atEnd()) return toTime(f);
    if (!c.take('-') || !c.takeNumber(2, f.day) || !c.atEnd()) return std::nullopt;
    return toTime(f);
  }
  if (!c.takeNumber(2, f.month) || !c.takeNumber(2, f.day)) return std::nullopt;
  if (c.atEnd()) return toTime(f);
  if (!c.take('T') || !c.takeNumber(2, f.hour) || !c.takeNumber(2, f.minute) || !c.takeNumber(2, f.second)) {
    return std::nullopt;
  }
  if (!takeZone(c, f)) return std::nullopt;
  return toTime(f);
}

}  // namespace

std::optional<std::int64_t> parseImportDate(double value) {
  // Tested before the cast, because converting NaN or a value too large for the integer type is
  // undefined. A fraction such as 0.5 passes here, truncates to 0 and is refused by inRange.
  if (!std::isfinite(value) || value <= 0 || value > static_cast<double>(kMaxTime)) return std::nullopt;
  return inRange(static_cast<std::int64_t>(std::trunc(value)));
}

std::optional<std::int64_t> parseImportDate(std::string_view text) {
  text = trimXmlSpace(text);
  if (text.empty()) return std::nullopt;
  bool digitsOnly = true;
  for (char c : text) digitsOnly = digitsOnly && isAsciiDigit(c);
  // Shorter digit strings such as "2024" and "20240301" are left to parseIsoDate.
  if (digitsOnly && text.size() >= 10) {
    if (text.size() > 16) return std::nullopt;  // beyond the range in any unit
    std::int64_t number = 0;
    for (char c : text) number = number * 10 + (c - '0');
    return inRange(text.size() == 10 ? number * 1000 : number);
  }
  if (auto time = parseDateTime(text)) return time;
  return parseIsoDate(text);
}

}  // namespace kn::core
