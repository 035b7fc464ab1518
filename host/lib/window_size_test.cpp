/*
 * Runs windowSizeFor over a table of screens and compares all four numbers of each result with the
 * row's expected size.
 */
#include "host/lib/window_size.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace kn::host {
namespace {

struct WindowSizeRow {
  const char* name;
  std::optional<LogicalScreenSize> screen;
  // Filled in the order width, height, minimum width, minimum height.
  WindowSize expected;
};

// GoogleTest finds this by its name and prints the row's name instead of its raw bytes.
void PrintTo(const WindowSizeRow& row, std::ostream* os) { *os << row.name; }

class WindowSizeTest : public ::testing::TestWithParam<WindowSizeRow> {};

TEST_P(WindowSizeTest, FitsTheScreen) {
  const WindowSizeRow& row = GetParam();
  WindowSize got = windowSizeFor(row.screen);
  EXPECT_EQ(got.width, row.expected.width);
  EXPECT_EQ(got.height, row.expected.height);
  EXPECT_EQ(got.minWidth, row.expected.minWidth);
  EXPECT_EQ(got.minHeight, row.expected.minHeight);
}

// Fails the check for a positive width, so its row expects the defaults.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// In the first row 1366 / 1.25 is 1092.8; less 16 and 32 that is 1044.8, floored to 1044. The
// height, 614.4, less 62 and 32 is 520.4, so its 520 comes from flooring and not from the minimum.
// At 800 wide, 784 is left, below the usual minimum of 820, so width and minimum both become 784.
INSTANTIATE_TEST_SUITE_P(Screens, WindowSizeTest,
                         ::testing::Values(
                             // 1366 x 768 at scale 1.25.
                             WindowSizeRow{
                                 "Scaled1366x768", LogicalScreenSize{1366 / 1.25, 768 / 1.25}, {1044, 520, 820, 520}},
                             WindowSizeRow{"Tiny800x600", LogicalScreenSize{800, 600}, {784, 520, 784, 520}},
                             WindowSizeRow{"FullHd", LogicalScreenSize{1920, 1080}, {1180, 760, 820, 520}},
                             // Just wider than the default plus margins: the width is capped, not the margin.
                             WindowSizeRow{"JustRoomForDefault", LogicalScreenSize{1228, 854}, {1180, 760, 820, 520}},
                             WindowSizeRow{"FractionalFloors", LogicalScreenSize{1000.9, 700.9}, {952, 606, 820, 520}},
                             // Smaller than the margins: everything collapses to one pixel, never zero.
                             WindowSizeRow{"SmallerThanMargins", LogicalScreenSize{10, 20}, {1, 1, 1, 1}},
                             WindowSizeRow{"NoScreen", std::nullopt, {1180, 760, 820, 520}},
                             WindowSizeRow{"ZeroWidth", LogicalScreenSize{0, 768}, {1180, 760, 820, 520}},
                             WindowSizeRow{"NegativeHeight", LogicalScreenSize{1366, -1}, {1180, 760, 820, 520}},
                             WindowSizeRow{"NotANumber", LogicalScreenSize{kNaN, 768}, {1180, 760, 820, 520}}),
                         kn::testing::RowName());

}  // namespace
}  // namespace kn::host
