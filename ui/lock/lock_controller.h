#pragma once
// The window's lock: the flag, the lock settings in force, PIN checks through the
// limiter, and the auto-lock fed by the window's focus, visibility and input. GUI thread
// only; PIN checks and settings writes run off it.

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "bridge/host_bridge.h"
#include "ui/lock/auto_lock.h"
#include "ui/lock/pin_limiter.h"
#include "ui/lock/security_settings.h"

class QWidget;

namespace kn::ui {

inline constexpr int kLockFlushAttempts = 6;
inline constexpr int kLockFlushSpacingMs = 5000;

class LockController : public QObject {
  Q_OBJECT
 public:
  // Locked from the start when `initial` has a PIN.
  LockController(bridge::HostBridge& platform, SecurityRead initial, QObject* parent = nullptr);
  ~LockController() override;

  bool locked() const { return locked_; }
  bool hasPin() const { return settings_.pin.has_value(); }
  const SecuritySettings& settings() const { return settings_; }
  // The stored lock could not be read and no new one was saved since.
  bool lockLost() const { return lockLost_; }
  bool everUnlocked() const { return everUnlocked_; }
  PinAttemptLimiter& limiter() { return *limiter_; }

  // Writes the settings, then applies them; a failed write leaves the ones in force and
  // fails the answer with the store's error.
  QFuture<void> update(SecuritySettings next);
  // False when no PIN is set or already locked. Saves pending edits in the background.
  bool lockNow();
  // Ok at once without a PIN; else the limiter's verdict, computed off the GUI thread.
  QFuture<PinVerdict> verifyPin(const QString& pin);
  void unlock();

  // How pending edits are saved when locking (none until the window content exists).
  void setFlush(std::function<QFuture<void>()> flush) { flush_ = std::move(flush); }
  // Follows `window` for leaving, returning and input.
  void watchWindow(QWidget* window);
  // Follows nothing any more and never locks by itself (the window is going).
  void stopWatching();
  AutoLock& autoLock() { return *autoLock_; }

 signals:
  void lockedChanged(bool locked);
  void settingsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setLocked(bool locked);
  void restartAutoLock();
  void flushWithRetries(int attemptsLeft);
  bool windowShown() const;

  bridge::HostBridge& platform_;
  SecuritySettings settings_;
  bool lockLost_;
  bool locked_;
  bool everUnlocked_ = false;
  QElapsedTimer monotonic_;
  std::unique_ptr<PinAttemptLimiter> limiter_;
  std::unique_ptr<AutoLock> autoLock_;
  std::function<QFuture<void>()> flush_;
  QPointer<QWidget> window_;
};

}  // namespace kn::ui
