#include "host/shell/gui_thread.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kn::host {
namespace {

// Runs `work` on a worker thread while the GUI thread keeps its event loop going.
template <typename Work>
auto fromWorker(Work work) {
  auto future = std::async(std::launch::async, std::move(work));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  return future.get();
}

TEST(GuiThreadTest, WorkFromAWorkerRunsOnTheGuiThread) {
  QObject context;
  const auto gui = QThread::currentThread();
  const auto result = fromWorker([&] {
    const auto worker = QThread::currentThread();
    return onGuiThread(&context, [&] { return std::pair{QThread::currentThread(), worker}; });
  });
  EXPECT_EQ(result.first, gui);
  EXPECT_NE(result.second, gui);
}

TEST(GuiThreadTest, OnTheGuiThreadItRunsInline) {
  QObject context;
  bool ran = false;
  // A blocking queued call here would never return.
  onGuiThread(&context, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(onGuiThread(&context, [] { return 7; }), 7);
}

TEST(GuiThreadTest, ExceptionsReachTheCaller) {
  QObject context;
  const std::string message = fromWorker([&] {
    try {
      onGuiThread(&context, []() -> int { throw CommandError("scheme is not allowed"); });
    } catch (const CommandError& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  });
  EXPECT_EQ(message, "scheme is not allowed");
}

}  // namespace
}  // namespace kn::host
