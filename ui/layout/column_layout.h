#pragma once
// Widths of the main window's columns: free of widgets so the rules are testable.

#include <optional>

namespace kn::ui {

inline constexpr int kSideMin = 180;
inline constexpr int kSideMax = 360;
inline constexpr int kSideDefault = 224;
inline constexpr int kListMin = 220;
inline constexpr int kListMax = 520;
// The note pane keeps at least this much whenever the window allows it.
inline constexpr int kNotePaneMin = 536;
// Below this window width the sidebar becomes a drawer.
inline constexpr double kNarrowBelow = 1000.0;

struct SavedWidths {
  std::optional<double> sideWidth;
  std::optional<double> listWidth;
};

struct ColumnLayout {
  int side = 0;
  int sideMax = 0;
  int list = 0;
  int listMax = 0;

  friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
};

// x limited to [lo, max(lo, hi)] and rounded to a whole pixel.
int clampWidth(double x, double lo, double hi);

// A window width that is not a positive number counts as 1200.
ColumnLayout columnLayout(const SavedWidths& saved, double windowWidth, bool narrow);

bool isNarrow(double windowWidth);

}  // namespace kn::ui
