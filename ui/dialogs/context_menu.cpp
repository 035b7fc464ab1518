/*
 * Shows a list of actions as a popup and reports its closing once. open() builds the rows, sizes
 * the menu, places it through placeMenu() and focuses the first row that is not a separator; a
 * click or a key then leads to choose(). Hiding the popup ends in hideEvent(), which tells the
 * listeners and lets the menu delete itself. items_ and rows_ run in parallel, with a null row for
 * each separator.
 */
#include "ui/dialogs/context_menu.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/dialogs/icons.h"
#include "ui/theme/focus_visibility.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

// One row: mark column, label and hint, 26 pixels high; the hovered or focused row is
// drawn in the accent colour.
class MenuRow : public QAbstractButton {
 public:
  // The theme is held by reference and read at each paint, so it must outlive the menu; the item
  // is copied.
  MenuRow(const Theme& theme, const MenuItem& item, bool markColumn, QWidget* parent)
      : QAbstractButton(parent), theme_(theme), item_(item), markColumn_(markColumn) {
    setText(item.label);
    setAccessibleName(item.label);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(26);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
  }

  // With a mark column, a 60 pixel label and a 40 pixel hint this gives 12 + 20 + 60 + 12 + 24 +
  // 40 = 168. paintEvent() then has 168 - 30 - 10 = 128 pixels for both texts, which leaves 28
  // between them.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    int width = 12 + (markColumn_ ? 20 : 0) + metrics.horizontalAdvance(item_.label) + 12;
    if (!item_.hint.isEmpty()) width += 24 + metrics.horizontalAdvance(item_.hint);
    return {width, 26};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ThemePalette& p = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The focus sits on the first row from the start; it is marked only once keys move it.
    const bool active = underMouse() || focusVisible(this);
    if (active) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(themeColor(p.accent));
      painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 0), 4, 4);
    }
    // An active row uses accentText even for a danger item, since it is drawn on the accent fill.
    const QColor text = themeColor(active ? p.accentText : item_.danger ? p.danger : p.text);
    int x = 10;
    if (markColumn_) {
      if (item_.checked.value_or(false)) paintIcon(painter, QRectF(x, 6, 14, 14), "check", 14, text);
      x += 20;
    }
    painter.setPen(text);
    painter.setFont(font());
    const QRect textRect(x, 0, width() - x - 10, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, item_.label);
    if (!item_.hint.isEmpty()) {
      painter.setPen(active ? text : themeColor(p.muted));
      painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, item_.hint);
    }
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  const Theme& theme_;
  MenuItem item_;
  bool markColumn_;
};

}  // namespace

// QRect::right() is left + width - 1, hence the + 1. For bounds at x 100 and 800 wide, a 200 wide
// menu opened at 880 goes to min(880, 899 + 1 - 8 - 200) = 692. The outer max wins, so a menu
// larger than the bounds starts at their left or top edge.
QPoint placeMenu(QPoint point, QSize size, const QRect& bounds) {
  const int x = std::max(bounds.left(), std::min(point.x(), bounds.right() + 1 - 8 - size.width()));
  const int y = std::max(bounds.top(), std::min(point.y(), bounds.bottom() + 1 - 8 - size.height()));
  return {x, y};
}

ContextMenu* ContextMenu::open(QWidget* window, QPoint windowPoint, const Theme& theme, std::vector<MenuItem> items,
                               std::function<void()> onClose) {
  auto* menu = new ContextMenu(window, theme, std::move(items));
  menu->onClose_ = std::move(onClose);
  // The size must be final before placing, and a popup is a top-level window, so move() takes
  // global coordinates.
  menu->adjustSize();
  const QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
  menu->move(placeMenu(window->mapToGlobal(windowPoint), menu->size(), bounds));
  menu->show();
  for (QWidget* row : menu->rows_) {
    if (row) {
      row->setFocus(Qt::PopupFocusReason);
      break;
    }
  }
  return menu;
}

ContextMenu::ContextMenu(QWidget* window, const Theme& theme, std::vector<MenuItem> items)
    : QFrame(window, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), items_(std::move(items)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("menu"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setProperty("knRole", "menu");
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  const bool markColumn =
      std::any_of(items_.begin(), items_.end(), [](const MenuItem& item) { return item.checked.has_value(); });
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].separator) {
      auto* rule = new QFrame(panel);
      rule->setProperty("knRole", "rule");
      layout->addSpacing(4);
      layout->addWidget(rule);
      layout->addSpacing(4);
      rows_.push_back(nullptr);
      continue;
    }
    auto* row = new MenuRow(theme, items_[i], markColumn, panel);
    connect(row, &QAbstractButton::clicked, this, [this, i] { choose(static_cast<int>(i)); });
    layout->addWidget(row);
    rows_.push_back(row);
  }
  setMinimumWidth(190);
}

// The action is copied first because close() runs hideEvent(), and with it onClose_, before the
// action starts. Separators and indexes out of range are ignored.
void ContextMenu::choose(int index) {
  if (index < 0 || index >= itemCount() || items_[index].separator) return;
  std::function<void()> run = items_[index].run;
  close();
  if (run) run();
}

void ContextMenu::moveFocus(int step) {
  const int count = itemCount();
  int current = -1;
  for (int i = 0; i < count; ++i) {
    if (rows_[i] && rows_[i]->hasFocus()) current = i;
  }
  // Starts with the neighbour and wraps round. In [A, rule, B] a step of 1 from A skips the null
  // at 1 and lands on B; a step of -1 gives -1 % 3 + 3 = 2, also B. The + count is needed because
  // % keeps the sign in C++.
  for (int n = 1; n <= count; ++n) {
    const int next = ((current + step * n) % count + count) % count;
    if (rows_[next]) {
      rows_[next]->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void ContextMenu::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Down:
    case Qt::Key_Tab:
      moveFocus(1);
      return;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
      moveFocus(-1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      for (int i = 0; i < itemCount(); ++i) {
        if (rows_[i] && rows_[i]->hasFocus()) choose(i);
      }
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

void ContextMenu::wheelEvent(QWheelEvent*) { close(); }

void ContextMenu::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // closed_ is set before anyone is told, so a handler that hides the menu again causes no second
  // report. The close() at the end matters when the popup was merely hidden, since
  // WA_DeleteOnClose acts on closing.
  if (closed_) return;
  closed_ = true;
  emit closed();
  if (onClose_) onClose_();
  close();
}

}  // namespace kn::ui
