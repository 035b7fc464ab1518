#include "ui/theme/focus_visibility.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QWidget>

namespace kn::ui {
namespace {

constexpr const char* kProperty = "knFocusVisible";

bool isModifier(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr;
}

}  // namespace

FocusVisibility::FocusVisibility(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool FocusVisibility::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      keyboard_ = false;
      // A click on the widget that already has the focus gives it no FocusIn: its ring
      // from the keyboard would stay.
      if (QWidget* focused = QApplication::focusWidget()) mark(focused, false);
      break;
    case QEvent::KeyPress:
      // Ctrl or Shift alone may start a click with a modifier.
      if (!keyboard_ && !isModifier(static_cast<QKeyEvent*>(event)->key())) {
        keyboard_ = true;
        if (QWidget* focused = QApplication::focusWidget()) mark(focused, true);
      }
      break;
    case QEvent::FocusIn:
      if (watched->isWidgetType()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byKey = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        mark(static_cast<QWidget*>(watched), keyboard_ || byKey);
      }
      break;
    case QEvent::FocusOut:
      if (watched->isWidgetType()) mark(static_cast<QWidget*>(watched), false);
      break;
    default:
      break;
  }
  return false;
}

void FocusVisibility::mark(QWidget* widget, bool visible) {
  if (widget->property(kProperty).toBool() == visible) return;
  widget->setProperty(kProperty, visible);
  // Style sheet rules on the property apply only after the widget is polished again.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
  if (auto* scroller = qobject_cast<QAbstractScrollArea*>(widget)) scroller->viewport()->update();
}

bool focusVisible(const QWidget* widget) {
  return widget && widget->hasFocus() && widget->property(kProperty).toBool();
}

}  // namespace kn::ui
