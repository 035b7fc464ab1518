#pragma once
// The main window's size and minimum size, derived from the primary screen's logical
// size so the window fits beside panels and decorations.

#include <optional>

namespace kn::host {

struct LogicalScreenSize {
  double width = 0;
  double height = 0;
};

struct WindowSize {
  int width = 1180;
  int height = 760;
  int minWidth = 820;
  int minHeight = 520;
};

// The defaults when `screen` is absent or not positive in both directions; otherwise
// the fitted size (never below the minimum, the minimum never above the screen).
WindowSize windowSizeFor(std::optional<LogicalScreenSize> screen);

}  // namespace kn::host
