/*
 * Turns mouse drags and key presses into column widths within a range set by its owner. It resizes
 * no column itself: changed reports a width as it varies, committed the one to keep, and the owner
 * answers through setRange and setValue. Those two emit nothing, so the owner can write a
 * corrected width back from inside a changed handler without a loop.
 */
#include "ui/layout/column_separator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/layout/column_layout.h"
#include "ui/theme/theme.h"

namespace kn::ui {

ColumnSeparator::ColumnSeparator(const Theme& theme, const QString& label, const QString& hint, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setFixedWidth(9);
  setCursor(Qt::SplitHCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(label);
  setToolTip(hint);
  setAttribute(Qt::WA_Hover);
  connect(&theme_, &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ColumnSeparator::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  // Keeps the range valid when the maximum falls below the minimum.
  maximum_ = std::max(minimum, maximum);
  setAccessibleDescription(QStringLiteral("%1 (%2–%3)").arg(value_).arg(minimum_).arg(maximum_));
}

void ColumnSeparator::setValue(int value) {
  value_ = value;
  setAccessibleDescription(QStringLiteral("%1 (%2–%3)").arg(value_).arg(minimum_).arg(maximum_));
}

int ColumnSeparator::clamped(double width) const { return clampWidth(width, minimum_, maximum_); }

void ColumnSeparator::paintEvent(QPaintEvent*) {
  const ThemePalette& p = theme_.palette();
  QPainter painter(this);
  const int centre = width() / 2;
  if (keyboardFocus_) {
    painter.fillRect(QRect(centre - 1, 0, 3, height()), themeColor(p.accent));
  } else if (dragging_ || hovered_) {
    painter.fillRect(QRect(centre, 0, 1, height()), themeColor(p.borderStrong));
  }
}

void ColumnSeparator::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // Global coordinates, because the separator itself moves with the column while it is dragged.
  dragStartX_ = event->globalPosition().x();
  dragStartValue_ = value_;
  QApplication::setOverrideCursor(Qt::SplitHCursor);
  update();
}

void ColumnSeparator::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // Measured from the start of the drag, so steps lost to clamping do not add up: from 288, a
  // pointer 30 pixels to the right asks for 318.
  const int next = clamped(dragStartValue_ + (event->globalPosition().x() - dragStartX_));
  if (next == value_) return;
  setValue(next);
  emit changed(next);
}

void ColumnSeparator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) endDrag();
}

// Called on release and on loss of focus. The early return keeps restoreOverrideCursor paired with
// the setOverrideCursor of the press.
void ColumnSeparator::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  QApplication::restoreOverrideCursor();
  update();
  if (value_ != dragStartValue_) emit committed(value_);
}

// Qt sends the second press here instead of to mousePressEvent, so no drag starts with it.
void ColumnSeparator::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit reset();
}

void ColumnSeparator::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return QWidget::keyPressEvent(event);
  }
  const int step = event->modifiers() & Qt::ShiftModifier ? 64 : 16;
  int next;
  switch (event->key()) {
    case Qt::Key_Left:
      next = clamped(value_ - step);
      break;
    case Qt::Key_Right:
      next = clamped(value_ + step);
      break;
    case Qt::Key_Home:
      next = minimum_;
      break;
    case Qt::Key_End:
      next = maximum_;
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  // Taken even at the end of the range, so the key does not travel on to the parent.
  event->accept();
  if (next == value_) return;
  setValue(next);
  emit changed(next);
  emit committed(next);
}

void ColumnSeparator::focusInEvent(QFocusEvent* event) {
  // The accent bar is for focus that arrives from the keyboard.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void ColumnSeparator::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  endDrag();
  update();
  QWidget::focusOutEvent(event);
}

void ColumnSeparator::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void ColumnSeparator::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace kn::ui
