#pragma once
// Delayed tasks behind a seam, so the bridge's timed rules are tested without sleeping.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kn::bridge {

class TimerQueue {
 public:
  virtual ~TimerQueue() = default;
  // Runs `task` once, `delay` from now, on a thread of the queue's choosing. Thread-safe.
  virtual void runAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Runs tasks on one thread of its own, started with the first task. Tasks still
// pending when the queue is destroyed are dropped.
class ThreadTimerQueue final : public TimerQueue {
 public:
  ThreadTimerQueue() = default;
  ~ThreadTimerQueue() override;
  ThreadTimerQueue(const ThreadTimerQueue&) = delete;
  ThreadTimerQueue& operator=(const ThreadTimerQueue&) = delete;

  void runAfter(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                                                              // guarded by mutex_
  std::thread thread_;                                                                 // started under mutex_
};

}  // namespace kn::bridge
