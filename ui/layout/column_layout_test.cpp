/*
 * Checks columnLayout against a table of windows and saved widths, then the narrow limit and the
 * rounding of clampWidth on their own.
 */
#include "ui/layout/column_layout.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <limits>

namespace kn::ui {
namespace {

struct LayoutRow {
  const char* name;
  SavedWidths saved;
  double width;
  bool narrow;
  ColumnLayout expected;
};

class ColumnLayoutTable : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(ColumnLayoutTable, MatchesTheRules) {
  const LayoutRow& row = GetParam();
  EXPECT_EQ(columnLayout(row.saved, row.width, row.narrow), row.expected);
}

// Expected values read side, sideMax, list, listMax. For wide1000IsWide sideMax is 1000 - 536 -
// 220 = 244 and listMax is 1000 - 536 - 224 = 240. For savedWidthsClampedToRoom the saved 350
// becomes 344, which leaves 1100 - 536 - 344 = 220 for the list.
INSTANTIATE_TEST_SUITE_P(
    Examples, ColumnLayoutTable,
    ::testing::Values(
        // side 224, list round(1200 × 0.24) = 288, note pane 688
        LayoutRow{"wide1200NothingSaved", {}, 1200, false, {224, 360, 288, 440}},
        LayoutRow{"narrow700", {}, 700, true, {0, 360, 220, 220}},
        LayoutRow{"narrow900SavedList400", {std::nullopt, 400}, 900, true, {0, 360, 364, 364}},
        LayoutRow{"wide1000IsWide", {}, 1000, false, {224, 244, 240, 240}},
        LayoutRow{"savedWidthsClampedToRoom", {350, 500}, 1100, false, {344, 344, 220, 220}},
        LayoutRow{"savedWidthsFitWideWindow", {300, 400}, 1600, false, {300, 360, 400, 520}},
        LayoutRow{"nonPositiveWidthCountsAs1200", {}, 0, false, {224, 360, 288, 440}},
        LayoutRow{"nanWidthCountsAs1200", {}, std::numeric_limits<double>::quiet_NaN(), false, {224, 360, 288, 440}},
        LayoutRow{"tinyNarrowWindowKeepsListMinimum", {}, 200, true, {0, 360, 220, 220}}),
    kn::testing::RowName());

// The limit itself still counts as wide.
TEST(ColumnLayout, NarrowModeStartsBelowOneThousandPixels) {
  EXPECT_FALSE(isNarrow(1000));
  EXPECT_TRUE(isNarrow(999.98));
  EXPECT_TRUE(isNarrow(640));
}

TEST(ColumnLayout, ClampUsesTheLowerBoundWhenTheRangeIsInverted) {
  EXPECT_EQ(clampWidth(500, 220, 100), 220);
  // std::lround takes halves away from zero.
  EXPECT_EQ(clampWidth(287.5, 220, 520), 288);
}

}  // namespace
}  // namespace kn::ui
