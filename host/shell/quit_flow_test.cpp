/*
 * Tests the quit handshake without ending the process. The fixture replaces the exit with a
 * counter and stores each watchdog's callback, so a test lets the time run out by calling the
 * stored function, while the page's answers are invoked as commands. ThreadWatchdogs is tested
 * apart, with real threads and delays.
 */
#include "host/shell/quit_flow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "testing/test_host.h"

namespace kn::host {
namespace {

using namespace std::chrono_literals;

// Watchdogs that fire only when the test says their time is up.
class QuitFlowTest : public ::testing::Test {
 protected:
  QuitFlowTest() {
    flow_.registerCommands(host_.host.commands());
    subscription_ = host_.host.commands().subscribe("quit-requested", [this](const Json& payload) {
      EXPECT_TRUE(payload.is_null());
      ++asked_;
    });
  }
  HostState& state() { return host_.host.state(); }
  Answer invoke(const char* name) { return host_.host.commands().invoke(name, Request::args()); }

  kn::testing::TestHost host_;
  int exits_ = 0;
  int asked_ = 0;
  std::vector<std::function<void()>> watchdogs_;
  // flow_ takes references into host_, so host_ is declared before it and outlives it.
  QuitFlow flow_{state(), host_.host.commands(), [this] { ++exits_; },
                 [this](std::function<void()> fire) { watchdogs_.push_back(std::move(fire)); }};
  Subscription subscription_;
};

TEST_F(QuitFlowTest, AnUnansweredRequestEndsWhenItsWatchdogFires) {
  flow_.requestExit();
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(state().quitGeneration.load(), 1u);
  EXPECT_EQ(exits_, 0);
  ASSERT_EQ(watchdogs_.size(), 1u);
  watchdogs_[0]();
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(state().quitConfirmed.load());
}

TEST_F(QuitFlowTest, CancelDisarmsAndANewRequestArmsAFreshWatchdog) {
  flow_.requestExit();
  ASSERT_FALSE(invoke("quit_cancel").failed());
  // The request took 1 and the cancel 2, so the watchdog holding 1 no longer matches.
  EXPECT_EQ(state().quitGeneration.load(), 2u);
  watchdogs_[0]();
  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(state().quitConfirmed.load());

  flow_.requestExit();
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(state().quitGeneration.load(), 3u);
  watchdogs_[0]();  // the old one stays disarmed
  EXPECT_EQ(exits_, 0);
  watchdogs_[1]();
  EXPECT_EQ(exits_, 1);
}

TEST_F(QuitFlowTest, OnlyTheNewestOfTwoRequestsCanFire) {
  flow_.requestExit();
  flow_.requestExit();
  // This watchdog holds 1 while the state is at 2, so only the second one exits.
  watchdogs_[0]();
  EXPECT_EQ(exits_, 0);
  watchdogs_[1]();
  EXPECT_EQ(exits_, 1);
}

TEST_F(QuitFlowTest, QuitNowAndHideWindowConfirmAndExit) {
  for (const char* command : {"quit_now", "hide_window"}) {
    SCOPED_TRACE(command);
    // Cleared on each round, or the second command would find the flag already set by the first.
    state().quitConfirmed = false;
    const int before = exits_;
    ASSERT_FALSE(invoke(command).failed());
    EXPECT_EQ(exits_, before + 1);
    EXPECT_TRUE(state().quitConfirmed.load());
  }
  EXPECT_EQ(asked_, 0);
}

TEST_F(QuitFlowTest, OnceConfirmedARequestExitsWithoutAsking) {
  state().quitConfirmed = true;
  // The confirmed flag ends requestExit before it publishes or arms anything.
  flow_.requestExit();
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(asked_, 0);
  EXPECT_TRUE(watchdogs_.empty());
}

TEST(ThreadWatchdogsTest, FiresOnceItsDelayHasPassed) {
  constexpr auto delay = 50ms;
  std::promise<std::chrono::steady_clock::time_point> fired;
  std::future<std::chrono::steady_clock::time_point> firedAt = fired.get_future();
  ThreadWatchdogs watchdogs(delay);
  // Read before start, so the measured span covers the whole delay.
  const auto started = std::chrono::steady_clock::now();
  watchdogs.start([&] { fired.set_value(std::chrono::steady_clock::now()); });
  // A guard against hanging, not a measurement.
  ASSERT_EQ(firedAt.wait_for(10s), std::future_status::ready) << "the watchdog never fired";
  EXPECT_GE(firedAt.get() - started, delay);
}

TEST(ThreadWatchdogsTest, DestructionStopsWithoutFiring) {
  std::atomic<int> fired{0};
  {
    // With an hour's delay the block can only end quickly if destruction wakes both threads.
    ThreadWatchdogs watchdogs(1h);
    watchdogs.start([&] { ++fired; });
    watchdogs.start([&] { ++fired; });
  }
  // Both threads have been joined by now, so the count is final.
  EXPECT_EQ(fired.load(), 0);
}

}  // namespace
}  // namespace kn::host
