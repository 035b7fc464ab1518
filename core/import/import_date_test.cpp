/*
 * Checks both overloads of the date reader: numbers at and beyond the limits, and a table of texts
 * with counts, zones, fractions, partial dates and malformed input. Expected times are mostly
 * written as an offset from one fixed midnight, so the arithmetic shows the UTC time meant.
 */
#include "core/import/import_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kn::core {
namespace {

constexpr std::int64_t k20240301 = 1709251200000;  // 2024-03-01T00:00:00Z

TEST(ParseImportDate, Numbers) {
  EXPECT_EQ(parseImportDate(1700000000000.0), 1700000000000);
  EXPECT_EQ(parseImportDate(8640000000000000.0), 8640000000000000);
  // Doubled to land far above the limit.
  EXPECT_EQ(parseImportDate(8640000000000001.0 * 2), std::nullopt);
  EXPECT_EQ(parseImportDate(0.0), std::nullopt);
  EXPECT_EQ(parseImportDate(-5.0), std::nullopt);
  EXPECT_EQ(parseImportDate(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(parseImportDate(std::numeric_limits<double>::infinity()), std::nullopt);
}

// Zones move the time against their sign: 09:30+02:00 expects 07:30, and 09:30-0130 expects 11:00.
// "2024-03" equals the fixed midnight because a missing day means the first. Ten zeros are read as
// a count and refused for being zero, whereas "1969-12-31" is a proper date that falls before the
// epoch.
TEST(ParseImportDate, Texts) {
  struct Row {
    const char* input;
    std::optional<std::int64_t> expected;
  } rows[] = {
      {"1700000000", 1700000000000},
      {" 1700000000123 ", 1700000000123},
      {"0000000000", std::nullopt},
      {"99999999999999999", std::nullopt},
      {"2024-03-01 09:30", k20240301 + (9 * 60 + 30) * 60000},
      {"2024-03-01T09:30:15", k20240301 + ((9 * 60 + 30) * 60 + 15) * 1000},
      {"2024-03-01T09:30:15.5Z", k20240301 + ((9 * 60 + 30) * 60 + 15) * 1000 + 500},
      {"2024-03-01T09:30:15.123456Z", k20240301 + ((9 * 60 + 30) * 60 + 15) * 1000 + 123},
      {"2024-03-01 09:30+02:00", k20240301 + (7 * 60 + 30) * 60000},
      {"2024-03-01T09:30-0130", k20240301 + (11 * 60) * 60000},
      {"2024-03-01", k20240301},
      {"2024-03", 1709251200000},
      {"2024", 1704067200000},
      {"20240301", k20240301},
      {"20240301T093000Z", k20240301 + (9 * 60 + 30) * 60000},
      {"2023-02-29", std::nullopt},
      {"2024-02-29", 1709164800000},
      {"2024-13-01", std::nullopt},
      {"2024-03-01 25:00", std::nullopt},
      {"2024-03-01 09:30 junk", std::nullopt},
      {"1969-12-31", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parseImportDate(std::string_view(row.input)), row.expected) << row.input;
}

}  // namespace
}  // namespace kn::core
