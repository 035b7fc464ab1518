#pragma once
// A popup menu at a point of the window, kept 8 pixels inside its right and bottom
// edges. A press outside, leaving the window, a wheel turn or Escape closes it; choosing
// an item closes it first and then runs the item.

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace kn::ui {

class Theme;

struct MenuItem {
  QString label{};
  std::function<void()> run{};
  bool danger = false;
  std::optional<bool> checked{};  // any item with a value gives every item a mark column
  QString hint{};                 // shown at the right, such as a shortcut
  bool separator = false;

  static MenuItem rule() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

// Where a menu of `size` opened at `point` goes so that it stays 8 pixels inside `bounds`.
QPoint placeMenu(QPoint point, QSize size, const QRect& bounds);

class ContextMenu : public QFrame {
  Q_OBJECT
 public:
  // Opens at `windowPoint` (coordinates of `window`) and deletes itself once closed.
  static ContextMenu* open(QWidget* window, QPoint windowPoint, const Theme& theme, std::vector<MenuItem> items,
                           std::function<void()> onClose = {});

  void choose(int index);
  int itemCount() const { return static_cast<int>(items_.size()); }

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ContextMenu(QWidget* window, const Theme& theme, std::vector<MenuItem> items);
  void moveFocus(int step);

  std::vector<MenuItem> items_;
  std::vector<QWidget*> rows_;
  std::function<void()> onClose_;
  bool closed_ = false;
};

}  // namespace kn::ui
