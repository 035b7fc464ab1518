/*
 * Ties the locked flag, the settings, the PIN limiter and the auto-lock rules to one window.
 * eventFilter turns window and input events into activity, left and returned calls, and the
 * auto-lock comes back through lockNow. Every change of flag or settings ends in restartAutoLock,
 * so the rules are active only while a PIN is set and the window is unlocked.
 */
#include "ui/lock/lock_controller.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {

LockController::LockController(bridge::HostBridge& platform, SecurityRead initial, QObject* parent)
    : QObject(parent),
      platform_(platform),
      settings_(std::move(initial.settings)),
      lockLost_(initial.lockLost),
      locked_(settings_.pin.has_value()) {
  // Started first, because the limiter and the auto-lock both read its elapsed time.
  monotonic_.start();
  limiter_ = std::make_unique<PinAttemptLimiter>(platform_.secrets(), [this] { return monotonic_.elapsed(); });
  limiter_->arm(initial.pinFails);
  autoLock_ = std::make_unique<AutoLock>(
      AutoLock::Clocks{.wall = [] { return QDateTime::currentMSecsSinceEpoch(); },
                       .monotonic = [this] { return monotonic_.elapsed(); }},
      [this](std::int64_t delayMs, std::function<void()> task) {
        QTimer::singleShot(std::chrono::milliseconds(delayMs), this, std::move(task));
      },
      [&platform] { return platform.nativeDialogGrace() > 0; }, [this] { lockNow(); });
  restartAutoLock();
}

LockController::~LockController() { stopWatching(); }

// Also run by the destructor, so it has to bear a second call; window_ is null by then.
void LockController::stopWatching() {
  if (window_) window_->removeEventFilter(this);
  window_ = nullptr;
  qApp->removeEventFilter(this);
  autoLock_->restart(false, settings_.autoLockSec);
}

QFuture<void> LockController::update(SecuritySettings next) {
  bridge::HostBridge::Secrets& secrets = platform_.secrets();
  return thenOnGui(
      QtConcurrent::run(workPool(), [&secrets, next] { writeSecuritySettings(secrets, next); }), this,
      [this, next] {
        // Reached only after a successful write. The locked flag stays as it is: saving a first
        // PIN arms the auto-lock but does not lock.
        settings_ = next;
        lockLost_ = false;
        restartAutoLock();
        emit settingsChanged();
      },
      [](std::exception_ptr failure) { std::rethrow_exception(failure); });
}

bool LockController::lockNow() {
  if (!hasPin() || locked_) return false;
  setLocked(true);
  // The window is locked before saving starts, so a slow or failing save cannot hold up the lock.
  flushWithRetries(kLockFlushAttempts);
  return true;
}

// Only a failed save is repeated. With 6 attempts that fail at once, the last starts 25 seconds
// after the first; an unlock in between does not stop them.
void LockController::flushWithRetries(int attemptsLeft) {
  if (!flush_ || attemptsLeft <= 0) return;
  whenSettled(
      flush_(), this, [] {},
      [this, attemptsLeft](std::exception_ptr) {
        if (attemptsLeft > 1)
          QTimer::singleShot(kLockFlushSpacingMs, this, [this, attemptsLeft] { flushWithRetries(attemptsLeft - 1); });
      });
}

QFuture<PinVerdict> LockController::verifyPin(const QString& pin) {
  if (!settings_.pin) return QtFuture::makeReadyFuture(PinVerdict::Ok);
  // The task gets copies of the record and the PIN, but a bare pointer to the limiter, so the
  // controller must outlive a running check.
  return QtConcurrent::run(workPool(), [limiter = limiter_.get(), record = *settings_.pin, text = pin.toStdString()] {
    return limiter->attempt(record, text);
  });
}

// Checks no PIN itself, so it belongs after an Ok from verifyPin.
void LockController::unlock() {
  everUnlocked_ = true;
  setLocked(false);
}

void LockController::setLocked(bool locked) {
  if (locked_ == locked) return;
  locked_ = locked;
  // Needs the new flag, so it follows the assignment; listeners of the signal then find everything
  // up to date.
  restartAutoLock();
  emit lockedChanged(locked_);
}

void LockController::restartAutoLock() { autoLock_->restart(hasPin() && !locked_, settings_.autoLockSec); }

void LockController::watchWindow(QWidget* window) {
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  window_->installEventFilter(this);
  // Input anywhere in the window reaches the application first.
  qApp->installEventFilter(this);
}

bool LockController::windowShown() const { return window_ && window_->isVisible() && !window_->isMinimized(); }

// Events of the window pass here twice, through its own filter and the application's. That does no
// harm, since a repeated left or returned is ignored.
bool LockController::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      autoLock_->activity();
      break;
    case QEvent::WindowDeactivate:
      if (watched == window_) {
        // Focus may move to another window of the app within the same turn of events.
        QTimer::singleShot(0, this, [this] {
          // With no active window at all, the user has left the application; a dialog of its own
          // does not count.
          if (!QApplication::activeWindow()) autoLock_->left();
        });
      }
      break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      if (watched == window_ && !windowShown()) autoLock_->left();
      break;
    case QEvent::WindowActivate:
      if (watched == window_) autoLock_->returned();
      break;
    case QEvent::Show:
      // A window shown without focus is not a return yet; its later activation is.
      if (watched == window_ && QApplication::activeWindow() == window_) autoLock_->returned();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kn::ui
