/*
 * Watches one window through an event filter and passes the callback a freshly computed flag,
 * first from the constructor and then at each show, hide, state change or activation. Events go on
 * to the window through the base class's answer.
 */
#include "ui/shell/foreground_tracker.h"

#include <QEvent>
#include <QWidget>

namespace kn::ui {

ForegroundTracker::ForegroundTracker(QWidget* window, Report report, QObject* parent)
    : QObject(parent), window_(window), report_(std::move(report)) {
  window_->installEventFilter(this);
  reportNow();
}

ForegroundTracker::~ForegroundTracker() {
  // The pointer is null when the window was destroyed first.
  if (window_) window_->removeEventFilter(this);
}

bool ForegroundTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
      case QEvent::WindowActivate:
        reportNow();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// A minimised window still counts as visible to Qt, so both tests are needed.
void ForegroundTracker::reportNow() { report_(window_ && window_->isVisible() && !window_->isMinimized()); }

}  // namespace kn::ui
