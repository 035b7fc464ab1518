#pragma once
// When an unlocked window locks by itself: after it was left for the lock time (at once
// with a lock time of 0), or after that long without any input. Free of widgets: the
// window reports leaving, returning and input, and the clocks and the timer are handed
// in, so the rules run in tests without waiting. GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>

namespace kn::ui {

inline constexpr std::int64_t kIdleCheckMs = 5000;

// With L = max(0, lockSec) seconds: locked when the time away is known and at least L,
// or when L > 0 and the idle time is at least L.
bool shouldAutoLock(double lockSec, std::optional<std::int64_t> awayMs, std::int64_t idleMs);

class AutoLock {
 public:
  struct Clocks {
    std::function<std::int64_t()> wall;       // milliseconds since the epoch; jumps over sleep
    std::function<std::int64_t()> monotonic;  // milliseconds; may stop while asleep
  };
  // Runs `task` once after `delayMs`; the rules drop tasks that a restart made stale.
  using Schedule = std::function<void(std::int64_t delayMs, std::function<void()> task)>;

  // `nativeDialog` answers whether a native file dialog is open (or just closed), which
  // takes the focus without the user leaving.
  AutoLock(Clocks clocks, Schedule schedule, std::function<bool()> nativeDialog, std::function<void()> lock);

  // Active while a PIN is set and the window is unlocked; each call starts afresh.
  void restart(bool active, double lockSec);

  void left();
  void returned();
  void activity();

  bool active() const { return active_; }
  bool isLeft() const { return leftAt_.has_value(); }

 private:
  struct Moment {
    std::int64_t wall;
    std::int64_t monotonic;
  };
  void scheduleIdleCheck();
  void fire();

  Clocks clocks_;
  Schedule schedule_;
  std::function<bool()> nativeDialog_;
  std::function<void()> lock_;
  bool active_ = false;
  double lockSec_ = 0;
  std::optional<Moment> leftAt_;
  std::int64_t lastActivity_ = 0;
  int generation_ = 0;  // tasks of an earlier start or leave do nothing
};

}  // namespace kn::ui
