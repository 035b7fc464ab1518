/*
 * Exercises the threaded queue in real time, using promises to wait for callbacks instead of
 * sleeping, and the manual queue by moving its clock. A callback that should not run reports a
 * failure or adds 99 to the recorded order.
 */
#include "bridge/timer_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kn::bridge {
namespace {

TEST(ThreadTimerQueue, RunsTasksByDueTimeAndDropsPendingOnes) {
  std::vector<int> order;
  std::mutex mutex;
  std::promise<void> done;
  {
    ThreadTimerQueue timers;
    // Due in an hour, so it is still pending when the queue is destroyed.
    timers.schedule(3600000, [&] { order.push_back(99); });
    timers.schedule(60, [&] {
      std::lock_guard lock(mutex);
      order.push_back(3);
      done.set_value();
    });
    timers.schedule(0, [&] {
      std::lock_guard lock(mutex);
      order.push_back(1);
    });
    timers.schedule(30, [&] {
      std::lock_guard lock(mutex);
      order.push_back(2);
    });
    // Waits for the last of the three short timers. Leaving the scope then joins the worker, so
    // order can be read below without the mutex.
    done.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadTimerQueue, FiresAndCancels) {
  ThreadTimerQueue timers;
  std::promise<void> fired;
  const TimerId cancelled = timers.schedule(3600000, [] { ADD_FAILURE() << "a cancelled timer fired"; });
  timers.cancel(cancelled);
  timers.schedule(0, [&] { fired.set_value(); });
  fired.get_future().get();
}

// Covers a cancel of the timer the worker may be sleeping on: the queue must still fire the one
// scheduled afterwards.
TEST(ThreadTimerQueue, CancellingTheTimerItWaitsForKeepsTheQueueSound) {
  ThreadTimerQueue timers;
  std::promise<void> passed;
  std::promise<void> fired;
  const TimerId waitedFor = timers.schedule(20, [] { ADD_FAILURE() << "a cancelled timer fired"; });
  timers.schedule(0, [&] { passed.set_value(); });
  // The queue goes on to wait for the earliest timer left, and wakes after the cancel.
  passed.get_future().get();
  timers.cancel(waitedFor);
  timers.schedule(40, [&] { fired.set_value(); });
  fired.get_future().get();
}

// An exception leaving a thread's function would end the process, so the second timer firing shows
// that it was caught.
TEST(ThreadTimerQueue, AThrowingCallbackLeavesTheQueueRunning) {
  ThreadTimerQueue timers;
  std::promise<void> fired;
  timers.schedule(0, [] { throw std::runtime_error("nobody to tell"); });
  timers.schedule(10, [&] { fired.set_value(); });
  fired.get_future().get();
}

TEST(ManualTimerQueue, RunsDueTimersInOrderIncludingOnesScheduledByCallbacks) {
  ManualTimerQueue timers;
  std::vector<int> order;
  timers.schedule(20, [&] { order.push_back(2); });
  timers.schedule(10, [&] {
    order.push_back(1);
    timers.schedule(5, [&] { order.push_back(15); });
  });
  const TimerId cancelled = timers.schedule(12, [&] { order.push_back(99); });
  // A negative delay counts as 0, so this one runs first although it was scheduled last.
  timers.schedule(-5, [&] { order.push_back(0); });
  timers.cancel(cancelled);
  // Fires 0 at time 0 and 1 at time 10, whose callback adds a timer for 10 + 5 = 15, just past 14.
  timers.advance(14);
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  // Moves from 14 to 20, which is inclusive: 15 fires, then the timer due at exactly 20.
  timers.advance(6);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 15, 2}));
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace kn::bridge
