#pragma once
// The vertical separator at a column's right edge: 9 pixels wide, dragged with the
// mouse or moved with the arrow keys (16 px, 64 with Shift; Home and End go to the
// ends); a double-click resets the column to its default width.

#include <QWidget>

namespace kn::ui {

class Theme;

class ColumnSeparator : public QWidget {
  Q_OBJECT
 public:
  ColumnSeparator(const Theme& theme, const QString& label, const QString& hint, QWidget* parent);

  void setRange(int minimum, int maximum);
  void setValue(int value);
  int value() const { return value_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  bool dragging() const { return dragging_; }

 signals:
  void changed(int value);    // live, while dragging
  void committed(int value);  // the width to keep
  void reset();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int clamped(double width) const;
  void endDrag();

  const Theme& theme_;
  int value_ = 0;
  int minimum_ = 0;
  int maximum_ = 0;
  bool dragging_ = false;
  bool hovered_ = false;
  bool keyboardFocus_ = false;
  double dragStartX_ = 0;
  int dragStartValue_ = 0;
};

}  // namespace kn::ui
