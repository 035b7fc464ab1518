#pragma once
// CSS colour texts (#RGB, #RGBA, #RRGGBB, #RRGGBBAA) in the forms Qt understands: Qt
// reads eight hex digits as AARRGGBB, and Qt SVG draws nothing for colours with alpha.

#include <optional>
#include <string>
#include <string_view>

namespace kn::ui {

struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 255;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// nullopt for anything but the four hex forms.
std::optional<Rgba> parseCssColor(std::string_view text);

// "#rrggbb" when opaque, else "rgba(r, g, b, a)" with a in 0–255. Throws
// std::invalid_argument for a text parseCssColor refuses (the colours are ours).
std::string qssColor(std::string_view cssColor);

// A fill or stroke for Qt SVG: the opaque colour and its opacity in 0–1.
struct SvgPaint {
  std::string rgb;  // "#rrggbb"
  double opacity = 1.0;
};
SvgPaint svgPaint(const Rgba& color);

}  // namespace kn::ui
