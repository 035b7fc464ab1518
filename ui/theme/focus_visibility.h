#pragma once
// Whether the keyboard focus is drawn: only when the user is working from the keyboard,
// as browsers do for :focus-visible. A click focuses without a ring; Tab, a shortcut or a
// key pressed while a widget has the focus shows it. The focused widget carries the
// dynamic property knFocusVisible, which the style sheet and custom painting read.

#include <QObject>

class QWidget;

namespace kn::ui {

class FocusVisibility : public QObject {
 public:
  // Watches the whole application while it lives.
  explicit FocusVisibility(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void mark(QWidget* widget, bool visible);

  bool keyboard_ = false;  // the last input was a key, not the pointer
};

// Whether `widget` has the focus and it is to be drawn.
bool focusVisible(const QWidget* widget);

}  // namespace kn::ui
