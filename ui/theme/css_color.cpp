/*
 * Parses hex colour texts into channels of 0 to 255 and writes them back as style sheet colours or
 * as SVG colour and opacity. parseCssColor is the single reader; the writers differ only in where
 * they put alpha.
 */
#include "ui/theme/css_color.h"

#include <cstdio>
#include <stdexcept>

namespace kn::ui {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexRgb(const Rgba& c) {
  // Seven characters and the terminator fit exactly, which relies on channels within 0 to 255.
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  return out;
}

}  // namespace

std::optional<Rgba> parseCssColor(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  const std::string_view digits = text.substr(1);
  int values[8];
  // Stops at eight digits to stay inside values; longer texts are refused by the length check
  // below.
  for (std::size_t i = 0; i < digits.size() && i < 8; ++i) {
    values[i] = hexDigit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  const bool shortForm = digits.size() == 3 || digits.size() == 4;
  const bool longForm = digits.size() == 6 || digits.size() == 8;
  if (!shortForm && !longForm) return std::nullopt;
  // A short digit is doubled: 6 gives 6 * 17 = 102, the same as 66. In the long form 1c gives 1 *
  // 16 + 12 = 28.
  auto channel = [&](int index) {
    return shortForm ? values[index] * 17 : values[2 * index] * 16 + values[2 * index + 1];
  };
  const bool hasAlpha = digits.size() == 4 || digits.size() == 8;
  return Rgba{channel(0), channel(1), channel(2), hasAlpha ? channel(3) : 255};
}

std::string qssColor(std::string_view cssColor) {
  const auto c = parseCssColor(cssColor);
  if (!c) throw std::invalid_argument("not a hex colour: " + std::string(cssColor));
  if (c->a == 255) return hexRgb(*c);
  return "rgba(" + std::to_string(c->r) + ", " + std::to_string(c->g) + ", " + std::to_string(c->b) + ", " +
         std::to_string(c->a) + ")";
}

SvgPaint svgPaint(const Rgba& color) { return {hexRgb(color), color.a / 255.0}; }

}  // namespace kn::ui
