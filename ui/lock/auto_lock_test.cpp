#include "ui/lock/auto_lock.h"

#include <gtest/gtest.h>

#include <map>

namespace kn::ui {
namespace {

TEST(ShouldAutoLock, ByTimeAwayOrIdle) {
  struct Case {
    double lockSec;
    std::optional<std::int64_t> away;
    std::int64_t idle;
    bool locks;
  };
  const Case cases[] = {
      {0, 0, 0, true},      {0, std::nullopt, 999999, false}, {60, 59999, 0, false},
      {60, 60000, 0, true}, {60, std::nullopt, 59999, false}, {60, std::nullopt, 60000, true},
      {-3, 0, 0, true},     {-3, std::nullopt, 5000, false},  {300, 7200000, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldAutoLock(c.lockSec, c.away, c.idle), c.locks)
        << c.lockSec << " s, away " << c.away.value_or(-1) << ", idle " << c.idle;
  }
}

// Two clocks and a timer queue the test moves by hand; a sleeping machine moves the wall
// clock without running timers or the monotonic clock.
class AutoLockTest : public ::testing::Test {
 protected:
  void advance(std::int64_t ms) {
    const std::int64_t until = mono + ms;
    while (!tasks.empty() && tasks.begin()->first <= until) {
      auto node = tasks.extract(tasks.begin());
      wall += node.key() - mono;
      mono = node.key();
      node.mapped()();
    }
    wall += until - mono;
    mono = until;
  }
  void sleep(std::int64_t ms) { wall += ms; }

  std::int64_t wall = 1'700'000'000'000;
  std::int64_t mono = 0;
  std::multimap<std::int64_t, std::function<void()>> tasks;
  int dialogs = 0;
  int locks = 0;
  AutoLock autoLock{
      {.wall = [this] { return wall; }, .monotonic = [this] { return mono; }},
      [this](std::int64_t delay, std::function<void()> task) { tasks.emplace(mono + delay, std::move(task)); },
      [this] { return dialogs > 0; },
      [this] { ++locks; }};
};

TEST_F(AutoLockTest, ImmediatelyLocksOnLeavingButNotForANativeDialog) {
  autoLock.restart(true, 0);
  dialogs = 1;
  autoLock.left();
  EXPECT_EQ(locks, 0);
  EXPECT_FALSE(autoLock.isLeft());
  dialogs = 0;
  autoLock.left();
  EXPECT_EQ(locks, 1);
  EXPECT_FALSE(autoLock.active());
  advance(3600000);
  EXPECT_EQ(locks, 1);  // no idle check with "Immediately"
}

TEST_F(AutoLockTest, LeavingLocksAfterTheLockTime) {
  autoLock.restart(true, 60);
  advance(12000);
  autoLock.activity();
  autoLock.left();
  autoLock.left();  // already left: the first moment counts
  advance(59999);
  EXPECT_EQ(locks, 0);
  advance(1);
  EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockTest, ReturningInTimeKeepsItOpen) {
  autoLock.restart(true, 60);
  autoLock.left();
  advance(30000);
  autoLock.returned();
  advance(45000);  // the leave timer is gone, and the return counts as activity
  EXPECT_EQ(locks, 0);
  advance(15000);
  EXPECT_EQ(locks, 1);  // idle for the lock time since the return
}

TEST_F(AutoLockTest, ASleepThatStoppedTheTimersStillCounts) {
  autoLock.restart(true, 60);
  autoLock.left();
  sleep(2 * 3600000);
  autoLock.returned();
  EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockTest, IdleLocksOnlyWithoutInput) {
  autoLock.restart(true, 300);
  for (int i = 0; i < 10; ++i) {
    advance(100000);
    autoLock.activity();
  }
  EXPECT_EQ(locks, 0);
  advance(299000);
  EXPECT_EQ(locks, 0);
  advance(kIdleCheckMs);  // the next check after the lock time
  EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockTest, InactiveOrRestartedRulesDoNothing) {
  autoLock.restart(false, 0);
  autoLock.left();
  advance(3600000);
  EXPECT_EQ(locks, 0);

  autoLock.restart(true, 60);
  autoLock.left();
  autoLock.restart(false, 60);  // the PIN was turned off
  advance(3600000);
  EXPECT_EQ(locks, 0);

  autoLock.restart(true, 60);
  autoLock.left();
  autoLock.restart(true, 900);  // a longer lock time: the earlier leave no longer counts
  advance(60000);
  EXPECT_EQ(locks, 0);
}

}  // namespace
}  // namespace kn::ui
