/*
 * Checks the colour conversions on literal texts: the table compares qssColor's output for short,
 * long, opaque and translucent forms, and the plain tests cover refused texts and the split into
 * SVG colour and opacity.
 */
#include "ui/theme/css_color.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kn::ui {
namespace {

struct ColorRow {
  const char* name;
  const char* css;
  const char* qss;
};

class QssColorTable : public ::testing::TestWithParam<ColorRow> {};

TEST_P(QssColorTable, ConvertsToAFormQtReadsRight) { EXPECT_EQ(qssColor(GetParam().css), GetParam().qss); }

// In the first row the last pair is alpha: 12 is 1 * 16 + 2 = 18. Alpha ff counts as opaque, so
// that row drops to the six-digit form, and hex digits come out in lower case.
INSTANTIATE_TEST_SUITE_P(Forms, QssColorTable,
                         ::testing::Values(ColorRow{"rrggbbaaAlphaLast", "#1c1b1912", "rgba(28, 27, 25, 18)"},
                                           ColorRow{"rgbaShort", "#0006", "rgba(0, 0, 0, 102)"},
                                           ColorRow{"rgbaShortDark", "#0009", "rgba(0, 0, 0, 153)"},
                                           ColorRow{"rgbShortOpaque", "#fff", "#ffffff"},
                                           ColorRow{"rrggbbOpaque", "#2F5D50", "#2f5d50"},
                                           ColorRow{"rrggbbffOpaque", "#2f5d50ff", "#2f5d50"},
                                           ColorRow{"accentSoft", "#7fb8a42e", "rgba(127, 184, 164, 46)"}),
                         kn::testing::RowName());

TEST(CssColor, RefusesTextsThatAreNotHexColours) {
  // Covers a missing #, wrong lengths on either side of the valid ones, and a right length with a
  // bad digit (g).
  for (const char* bad : {"", "fff", "#ff", "#fffff", "#1234567", "#12345g", "rgba(0,0,0,0.4)", "#123456789"}) {
    EXPECT_FALSE(parseCssColor(bad).has_value()) << bad;
  }
  EXPECT_THROW(qssColor("blue"), std::invalid_argument);
}

TEST(CssColor, SvgPaintSplitsOpacityFromTheOpaqueColour) {
  // Alpha 80 is 8 * 16 = 128, hence 128 / 255.
  const SvgPaint paint = svgPaint(*parseCssColor("#1c1b1980"));
  EXPECT_EQ(paint.rgb, "#1c1b19");
  EXPECT_NEAR(paint.opacity, 128.0 / 255.0, 1e-9);
}

}  // namespace
}  // namespace kn::ui
