/*
 * Keeps one-shot timers in maps under a mutex, fired either by a worker thread in real time or by
 * advance in simulated time. Both queues take a due timer out of the map and release the mutex
 * before calling it, so a callback can schedule and cancel without deadlocking.
 */
#include "bridge/timer_queue.h"

#include <algorithm>

namespace kn::bridge {

ThreadTimerQueue::~ThreadTimerQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    timers_.clear();
  }
  wake_.notify_one();
  // Joined outside the lock, because run needs the mutex to see stopping_ and leave.
  if (worker_.joinable()) worker_.join();
}

TimerId ThreadTimerQueue::schedule(std::int64_t delayMs, std::function<void()> callback) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    timers_.emplace(
        id, Timer{std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, delayMs)),
                  std::move(callback)});
    // The new thread blocks on the mutex until this scope ends, so it finds the timer already
    // stored.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  // The new timer may be due before the one the worker is waiting for, so it must choose again.
  wake_.notify_one();
  return id;
}

void ThreadTimerQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  // No wake-up is needed: the worker at worst wakes at the old time and looks again.
  timers_.erase(id);
}

void ThreadTimerQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    // A copy: the wait reads the time again after a cancel may have erased the timer.
    const std::chrono::steady_clock::time_point due = next->second.due;
    if (due > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::function<void()> callback = std::move(next->second.callback);
    timers_.erase(next);
    lock.unlock();
    try {
      callback();
    } catch (...) {
    }
    lock.lock();
  }
}

TimerId ManualTimerQueue::schedule(std::int64_t delayMs, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  const std::int64_t due = now_ + std::max<std::int64_t>(0, delayMs);
  // Keyed by due time, then id, so timers due together fire in the order they were scheduled.
  timers_.emplace(std::pair{due, id}, Timer{due, id, std::move(callback)});
  return id;
}

void ManualTimerQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [id](const auto& entry) { return entry.second.id == id; });
}

void ManualTimerQueue::advance(std::int64_t ms) {
  std::unique_lock lock(mutex_);
  const std::int64_t target = now_ + ms;
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    Timer timer = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // Set before the callback runs, so its new timers count from this due time and not from the
    // target.
    now_ = timer.due;
    lock.unlock();
    timer.callback();
    lock.lock();
  }
  now_ = target;
}

std::size_t ManualTimerQueue::pending() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace kn::bridge
