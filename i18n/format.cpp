#include "i18n/format.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "i18n/texts.h"

namespace kn::i18n {
namespace {

icu::Locale localeOf(Language language) {
  return language == Language::Ru ? icu::Locale("ru", "RU") : icu::Locale("en", "US");
}

// Building a pattern from a skeleton is the slow step; the patterns are few, so keep them.
icu::UnicodeString patternFor(Language language, const icu::UnicodeString& skeleton) {
  static std::mutex mutex;
  static std::map<std::pair<Language, icu::UnicodeString>, icu::UnicodeString> patterns;
  std::lock_guard lock(mutex);
  const auto key = std::pair{language, skeleton};
  if (const auto found = patterns.find(key); found != patterns.end()) return found->second;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(localeOf(language), status));
  icu::UnicodeString pattern;
  // Keep the hour's width as asked: two-digit hours stay two digits in English too.
  if (U_SUCCESS(status)) pattern = generator->getBestPattern(skeleton, UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
  // Without locale data ICU still formats the bare skeleton, which beats an empty text.
  if (U_FAILURE(status) || pattern.isEmpty()) pattern = skeleton;
  patterns.emplace(key, pattern);
  return pattern;
}

// Building a formatter costs far more than formatting, and the list formats a date per row.
// DateFormat::format is not safe on one object across threads, so each thread keeps its own.
// A formatter copies the default zone when it is made, so the zone's ID is part of the key:
// a later change of the default zone then gets a new formatter.
icu::SimpleDateFormat* formatterFor(Language language, const icu::UnicodeString& skeleton, bool utc) {
  icu::UnicodeString zone = icu::UnicodeString("UTC");
  if (!utc) {
    const std::unique_ptr<icu::TimeZone> current(icu::TimeZone::createDefault());
    current->getID(zone);
  }
  using Key = std::tuple<Language, icu::UnicodeString, bool, icu::UnicodeString>;
  thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> formatters;
  Key key{language, skeleton, utc, zone};
  if (const auto found = formatters.find(key); found != formatters.end()) return found->second.get();
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(patternFor(language, skeleton), localeOf(language), status);
  if (U_FAILURE(status)) return nullptr;
  if (utc) formatter->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  return formatters.emplace(std::move(key), std::move(formatter)).first->second.get();
}

std::string format(Language language, std::int64_t ms, const icu::UnicodeString& skeleton, bool utc) {
  icu::SimpleDateFormat* formatter = formatterFor(language, skeleton, utc);
  if (formatter == nullptr) return {};
  icu::UnicodeString text;
  formatter->format(static_cast<UDate>(ms), text);
  // ICU 72 puts a narrow no-break space before AM/PM; the interface uses a plain one.
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string formatSize(Language language, std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " " + tr(language, "unit.b");
  struct Unit {
    std::int64_t size;
    const char* key;
  };
  const Unit unit = bytes < (std::int64_t{1} << 20)   ? Unit{std::int64_t{1} << 10, "unit.kb"}
                    : bytes < (std::int64_t{1} << 30) ? Unit{std::int64_t{1} << 20, "unit.mb"}
                                                      : Unit{std::int64_t{1} << 30, "unit.gb"};
  // Tenths rounded half up, in integers: the quotient is exact, so no binary rounding creeps in.
  const std::int64_t whole = bytes / unit.size;
  const std::int64_t rest = bytes % unit.size;
  const std::int64_t tenths = whole * 10 + (rest * 20 + unit.size) / (unit.size * 2);
  std::string number = std::to_string(tenths / 10);
  // Russian writes the decimal separator as a comma.
  if (tenths % 10 != 0) number += (language == Language::Ru ? "," : ".") + std::to_string(tenths % 10);
  return number + " " + tr(language, unit.key);
}

std::string formatTime(Language language, std::int64_t ms) {
  return format(language, ms, language == Language::Ru ? "HHmm" : "hmm", false);
}

std::string formatDate(Language language, std::int64_t ms, const DateFields& fields) {
  icu::UnicodeString skeleton;
  if (fields.year) skeleton += "y";
  switch (fields.month) {
    case MonthStyle::None:
      break;
    case MonthStyle::Numeric:
      skeleton += "M";
      break;
    case MonthStyle::Short:
      skeleton += "MMM";
      break;
    case MonthStyle::Long:
      skeleton += "MMMM";
      break;
  }
  if (fields.day) skeleton += "d";
  if (fields.time) skeleton += "jjmm";
  return format(language, ms, skeleton, fields.utc);
}

}  // namespace kn::i18n
