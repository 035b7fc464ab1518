#pragma once
// One-shot timers behind a seam, so timed rules (the native-dialog grace, save delays,
// the scheduler's intervals) are tested without sleeping. The app uses ThreadTimerQueue
// (real time); tests use ManualTimerQueue and move its time by hand.
//
// Threads: schedule and cancel may be called from any thread, callbacks included. A
// callback runs on the queue's own thread (ThreadTimerQueue) or inside `advance`
// (ManualTimerQueue). Once `cancel` returns, the callback will not start; one that has
// already started runs to its end (callers that must tell stale firings apart keep a
// generation of their own).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kn::bridge {

using TimerId = std::uint64_t;

class TimerQueue {
 public:
  virtual ~TimerQueue() = default;
  // Calls `callback` once, `delayMs` from now (a negative delay counts as 0). Never
  // answers 0.
  virtual TimerId schedule(std::int64_t delayMs, std::function<void()> callback) = 0;
  // Unknown or already fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
};

// Runs callbacks on one thread of its own, started with the first timer, so a queue that
// is never used costs no thread. A callback's exception is dropped: it has nobody to
// report to, and the queue keeps running.
class ThreadTimerQueue final : public TimerQueue {
 public:
  ThreadTimerQueue() = default;
  // Drops the timers that have not fired and joins the thread.
  ~ThreadTimerQueue() override;
  ThreadTimerQueue(const ThreadTimerQueue&) = delete;
  ThreadTimerQueue& operator=(const ThreadTimerQueue&) = delete;

  TimerId schedule(std::int64_t delayMs, std::function<void()> callback) override;
  void cancel(TimerId id) override;

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::function<void()> callback;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<TimerId, Timer> timers_;  // guarded by mutex_
  TimerId nextId_ = 1;               // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::thread worker_;               // started under mutex_
};

class ManualTimerQueue final : public TimerQueue {
 public:
  TimerId schedule(std::int64_t delayMs, std::function<void()> callback) override;
  void cancel(TimerId id) override;

  // Moves time forward by `ms`, running every timer that falls due, in due order (timers
  // scheduled by callbacks included), on the calling thread.
  void advance(std::int64_t ms);
  std::size_t pending() const;

 private:
  struct Timer {
    std::int64_t due;
    TimerId id;
    std::function<void()> callback;
  };

  mutable std::mutex mutex_;
  std::int64_t now_ = 0;                                      // guarded by mutex_
  std::map<std::pair<std::int64_t, TimerId>, Timer> timers_;  // guarded by mutex_
  TimerId nextId_ = 1;                                        // guarded by mutex_
};

}  // namespace kn::bridge
