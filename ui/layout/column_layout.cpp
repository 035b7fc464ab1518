/*
 * Fits the sidebar and the note list into the window: the note pane's minimum is set aside first,
 * then the sidebar is sized, and the list gets its limit from what remains.
 */
#include "ui/layout/column_layout.h"

#include <algorithm>
#include <cmath>

namespace kn::ui {

int clampWidth(double x, double lo, double hi) {
  // std::clamp needs lo <= hi, so a range turned over by a small window collapses to lo.
  return static_cast<int>(std::lround(std::clamp(x, lo, std::max(lo, hi))));
}

bool isNarrow(double windowWidth) { return windowWidth < kNarrowBelow; }

ColumnLayout columnLayout(const SavedWidths& saved, double windowWidth, bool narrow) {
  const double w = std::isfinite(windowWidth) && windowWidth > 0 ? windowWidth : 1200.0;
  const double wanted = saved.listWidth ? *saved.listWidth : clampWidth(w * (narrow ? 0.30 : 0.24), 240, 300);
  ColumnLayout out;
  if (narrow) {
    out.listMax = clampWidth(w - kNotePaneMin, kListMin, kListMax);
    out.list = clampWidth(wanted, kListMin, out.listMax);
    out.side = 0;
    out.sideMax = kSideMax;
    return out;
  }
  // At 1100 pixels the limit is 1100 - 536 - 220 = 344.
  out.sideMax = clampWidth(w - kNotePaneMin - kListMin, kSideMin, kSideMax);
  out.side = clampWidth(saved.sideWidth.value_or(kSideDefault), kSideMin, out.sideMax);
  out.listMax = clampWidth(w - kNotePaneMin - out.side, kListMin, kListMax);
  out.list = clampWidth(wanted, kListMin, out.listMax);
  return out;
}

}  // namespace kn::ui
