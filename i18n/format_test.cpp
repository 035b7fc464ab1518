/*
 * Checks sizes, times and dates in both languages against exact texts. Sizes need no set-up, while
 * the date tests run in a fixture that swaps ICU's default zone for a fixed one and puts the old
 * one back. Without that swap the local results would depend on the machine that runs them.
 */
#include "i18n/format.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <memory>

namespace kn::i18n {
namespace {

TEST(FormatSize, UnitsAndRounding) {
  struct Case {
    std::int64_t bytes;
    std::string_view english;
    std::string_view russian;
  };
  // The unit is chosen before rounding, so a value just under the next unit shows as 1024 of the
  // smaller one: 1048575 is 1023 KB and 1023 bytes over, which rounds to 10240 tenths, "1024 KB".
  // In the same way 1280 is 1 KB and 256 over, 13 tenths, "1.3 KB".
  const Case cases[] = {
      {0, "0 B", "0 Б"},
      {1023, "1023 B", "1023 Б"},
      {1024, "1 KB", "1 КБ"},
      {1536, "1.5 KB", "1,5 КБ"},
      {7270, "7.1 KB", "7,1 КБ"},
      {1280, "1.3 KB", "1,3 КБ"},  // exactly 1.25: a tie rounds up
      {1075, "1 KB", "1 КБ"},      // 1.0498…: the trailing ".0" goes
      {1048575, "1024 KB", "1024 КБ"},
      {1048576, "1 MB", "1 МБ"},
      {10485760, "10 MB", "10 МБ"},
      {209715200, "200 MB", "200 МБ"},
      {1073741823, "1024 MB", "1024 МБ"},
      {1073741824, "1 GB", "1 ГБ"},
      {5368709120 + 536870912, "5.5 GB", "5,5 ГБ"},
      {std::int64_t{1} << 50, "1048576 GB", "1048576 ГБ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatSize(Language::En, c.bytes), c.english) << c.bytes;
    EXPECT_EQ(formatSize(Language::Ru, c.bytes), c.russian) << c.bytes;
  }
}

// Dates and times are read in a fixed zone nine hours ahead of UTC, so local and UTC differ.
class FormatDateTime : public ::testing::Test {
 protected:
  // The default zone belongs to the whole process, so a copy of the old one is saved before it is
  // replaced.
  void SetUp() override {
    saved_.reset(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
  }
  // adoptDefault takes ownership, hence release: a plain get would leave two owners of one zone.
  void TearDown() override { icu::TimeZone::adoptDefault(saved_.release()); }

  // 2024-03-05 00:05 UTC = 09:05 in Tokyo; 06:05 UTC = 15:05 there.
  static constexpr std::int64_t kMorning = 1709597100000;
  // Six hours later is past noon in Tokyo, where the 24-hour and 12-hour forms part: "15:05"
  // against "3:05 PM".
  static constexpr std::int64_t kAfternoon = kMorning + 6 * 3600 * 1000;
  // 2024-03-04 23:30 UTC = 5 March 08:30 in Tokyo.
  static constexpr std::int64_t kLateUtc = 1709595000000;

 private:
  std::unique_ptr<icu::TimeZone> saved_;
};

TEST_F(FormatDateTime, TimeOfDay) {
  EXPECT_EQ(formatTime(Language::Ru, kMorning), "09:05");
  EXPECT_EQ(formatTime(Language::En, kMorning), "9:05 AM");  // a plain space, not U+202F
  EXPECT_EQ(formatTime(Language::Ru, kAfternoon), "15:05");
  EXPECT_EQ(formatTime(Language::En, kAfternoon), "3:05 PM");
}

TEST_F(FormatDateTime, DatesWithTheAskedFields) {
  struct Case {
    const char* name;
    std::int64_t ms;
    DateFields fields;
    std::string_view russian;
    std::string_view english;
  };
  // Fields not named keep their defaults, so {} means day and short month. The first two rows use
  // one instant and differ in the zone alone, which moves the date from 4 to 5 March.
  const Case cases[] = {
      {"day and long month, UTC", kLateUtc, {.month = MonthStyle::Long, .utc = true}, "4 марта", "March 4"},
      {"day and long month, local", kLateUtc, {.month = MonthStyle::Long}, "5 марта", "March 5"},
      {"day and short month", kMorning, {}, "5 мар.", "Mar 5"},
      {"with year", kMorning, {.year = true}, "5 мар. 2024 г.", "Mar 5, 2024"},
      {"with year and time", kMorning, {.year = true, .time = true}, "5 мар. 2024 г., 09:05", "Mar 5, 2024, 09:05 AM"},
      {"numeric", kMorning, {.month = MonthStyle::Numeric, .year = true}, "05.03.2024", "3/5/2024"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(Language::Ru, c.ms, c.fields), c.russian) << c.name;
    EXPECT_EQ(formatDate(Language::En, c.ms, c.fields), c.english) << c.name;
  }
}

}  // namespace
}  // namespace kn::i18n
