/*
 * Places widgets in wrapping lines for Qt's layout system. Both heightForWidth and setGeometry go
 * through `arrange`, the first only to measure and the second to move the items, so the height
 * promised for a width matches the lines drawn at it. The layout owns the items in items_ until
 * takeAt hands one to its caller.
 */
#include "ui/note/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace kn::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) { setSpacing(spacing); }

// Deletes the layout items only; the widgets belong to their parent widget.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::insertWidget(int index, QWidget* widget) {
  // Makes the widget a child of the layout's parent widget, which a QWidgetItem alone does not do.
  addChildWidget(widget);
  // An index out of range is moved to the nearest end: -1 inserts at the front.
  items_.insert(std::clamp(index, 0, static_cast<int>(items_.size())), new QWidgetItem(widget));
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// Qt's walks over a layout count up until they get null, so an index past the end must be answered
// that way.
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < count() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // An item can have a line to itself, so the widest and the tallest minimum are enough.
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One line of everything; the height at a given width comes from `heightForWidth`.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // A rectangle narrower than its margins would otherwise give items a width of zero or less.
  const int lineWidth = std::max(area.width(), 1);
  struct Placed {
    QLayoutItem* item;
    int x;
    int width;
  };
  std::vector<Placed> line;
  int x = 0;
  int y = area.top();
  int lineHeight = 0;
  // Items wait in `line` until it is full, because centring needs the height of the tallest one:
  // in a 28 px line a 20 px item moves down by 4.
  const auto endLine = [&] {
    for (const Placed& placed : line) {
      const int height = placed.item->sizeHint().height();
      if (apply)
        placed.item->setGeometry(QRect(area.left() + placed.x, y + (lineHeight - height) / 2, placed.width, height));
    }
    if (!line.empty()) y += lineHeight + spacing();
    line.clear();
    x = 0;
    lineHeight = 0;
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const bool fills = item->expandingDirections() & Qt::Horizontal;
    const int wanted = std::min(fills ? item->minimumSize().width() : item->sizeHint().width(), lineWidth);
    const int start = line.empty() ? 0 : x + spacing();
    // With a line of 200, spacing 6 and items of 120 and 90, the second would end at 126 + 90 =
    // 216, so it wraps. `endLine` resets x, which is why the left edge is worked out again below.
    if (!line.empty() && start + wanted > lineWidth) endLine();
    const int left = line.empty() ? 0 : x + spacing();
    const int width = fills ? lineWidth - left : wanted;
    line.push_back({item, left, width});
    x = left + width;
    lineHeight = std::max(lineHeight, item->sizeHint().height());
  }
  endLine();
  // `endLine` adds the spacing after the last line too, so one is taken back: two 24 px lines with
  // spacing 6 use 60 - 6 = 54.
  const int used = y - area.top() - (y > area.top() ? spacing() : 0);
  const QMargins margins = contentsMargins();
  return used + margins.top() + margins.bottom();
}

}  // namespace kn::ui
