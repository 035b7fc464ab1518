/*
 * Decides from clock readings and delayed tasks when to call lock_. A queued task cannot be
 * cancelled, so each carries the generation_ it was made under, and restart, fire and returned
 * raise the counter to make older ones do nothing. An absence is judged by the task left queues or
 * by returned, whichever comes first.
 */
#include "ui/lock/auto_lock.h"

#include <algorithm>
#include <cmath>

namespace kn::ui {
namespace {

std::int64_t limitMs(double lockSec) { return static_cast<std::int64_t>(std::max(0.0, lockSec) * 1000); }

}  // namespace

bool shouldAutoLock(double lockSec, std::optional<std::int64_t> awayMs, std::int64_t idleMs) {
  const std::int64_t limit = limitMs(lockSec);
  return (awayMs && *awayMs >= limit) || (limit > 0 && idleMs >= limit);
}

AutoLock::AutoLock(Clocks clocks, Schedule schedule, std::function<bool()> nativeDialog, std::function<void()> lock)
    : clocks_(std::move(clocks)),
      schedule_(std::move(schedule)),
      nativeDialog_(std::move(nativeDialog)),
      lock_(std::move(lock)) {}

void AutoLock::restart(bool active, double lockSec) {
  ++generation_;
  active_ = active;
  // NaN and infinity have no valid integer conversion; as 0 they mean locking at once on leaving.
  lockSec_ = std::isfinite(lockSec) ? lockSec : 0;
  leftAt_.reset();
  lastActivity_ = clocks_.wall();
  if (active_ && limitMs(lockSec_) > 0) scheduleIdleCheck();
}

void AutoLock::scheduleIdleCheck() {
  schedule_(kIdleCheckMs, [this, generation = generation_] {
    if (generation != generation_ || !active_) return;
    if (shouldAutoLock(lockSec_, std::nullopt, clocks_.wall() - lastActivity_)) return fire();
    scheduleIdleCheck();
  });
}

void AutoLock::fire() {
  // State is settled before the callback, because lock_ may call restart.
  ++generation_;
  active_ = false;
  lock_();
}

void AutoLock::left() {
  if (!active_ || leftAt_ || nativeDialog_()) return;
  leftAt_ = Moment{clocks_.wall(), clocks_.monotonic()};
  const std::int64_t limit = limitMs(lockSec_);
  if (limit == 0) return fire();
  schedule_(limit, [this, generation = generation_] {
    if (generation == generation_ && active_ && leftAt_) fire();
  });
}

void AutoLock::returned() {
  if (!active_ || !leftAt_) return;
  const Moment leftAt = *leftAt_;
  leftAt_.reset();
  // The larger span counts: after two hours asleep the monotonic clock may show 0, but the wall
  // clock shows 7200000.
  const std::int64_t away = std::max(clocks_.wall() - leftAt.wall, clocks_.monotonic() - leftAt.monotonic);
  // The leave timer is dropped: a new generation for it, and a fresh idle check.
  ++generation_;
  lastActivity_ = clocks_.wall();
  if (shouldAutoLock(lockSec_, away, 0)) return fire();
  if (limitMs(lockSec_) > 0) scheduleIdleCheck();
}

void AutoLock::activity() { lastActivity_ = clocks_.wall(); }

}  // namespace kn::ui
