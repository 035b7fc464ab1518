/*
 * Takes margins off the screen, lowers the minimum size to what is left, then clamps the default
 * size between the two.
 */
#include "host/lib/window_size.h"

#include <algorithm>
#include <cmath>

namespace kn::host {

WindowSize windowSizeFor(std::optional<LogicalScreenSize> screen) {
  WindowSize size;
  // Written as !(x > 0) so that NaN, which fails the comparison, also gets the defaults.
  if (!screen || !(screen->width > 0) || !(screen->height > 0)) return size;
  // Room for the window frame and the desktop's panels.
  const double w = std::max(screen->width - 16, 1.0);
  const double h = std::max(screen->height - 62, 1.0);
  const double minWidth = std::floor(std::min(w, double(size.minWidth)));
  const double minHeight = std::floor(std::min(h, double(size.minHeight)));
  // The outer max lets the minimum win over the 32 pixel margin.
  size.width = int(std::floor(std::max(std::min(w - 32, double(size.width)), minWidth)));
  size.height = int(std::floor(std::max(std::min(h - 32, double(size.height)), minHeight)));
  size.minWidth = int(minWidth);
  size.minHeight = int(minHeight);
  return size;
}

}  // namespace kn::host
