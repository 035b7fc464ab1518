/*
 * Checks thenOnGui with futures that are already settled, so the outcome depends only on how the
 * steps are delivered. Each test makes one or more calls, pumps the event loop with waitUntil
 * until the answer finishes, then checks which step ran. Where the ending matters as text,
 * failureOf turns success, failure or cancellation into a string to compare.
 */
#include "ui/shell/async.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <stdexcept>
#include <string>

#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

std::string failureOf(QFuture<void> future) {
  try {
    future.waitForFinished();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Reached only when nothing was thrown: waitForFinished returns normally for a future cancelled
  // without an exception, so that ending has to be asked for separately.
  return future.isCanceled() ? "cancelled" : "";
}

QFuture<int> failed(const char* message) {
  return QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(std::runtime_error(message)));
}

// A future that has already finished still reaches its step through the event loop, so a
// step that deletes the context never runs inside the caller.
TEST(ThenOnGui, StepOfAFinishedFutureWaitsForTheEventLoop) {
  auto context = std::make_unique<QObject>();
  int seen = 0;
  QFuture<void> answer = thenOnGui(
      QtFuture::makeReadyFuture(7), context.get(),
      [&](int value) {
        seen = value;
        // The guard on the context is checked before the step starts, so deleting the context here
        // still lets the answer finish.
        context.reset();
      },
      [](std::exception_ptr failure) { std::rethrow_exception(failure); });
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(answer.isFinished());
  ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(failureOf(answer), "");
}

TEST(ThenOnGui, AnswerFollowsWhatTheFailureStepDoes) {
  struct Row {
    const char* name;
    QFuture<int> work;
    bool doneThrows;
    bool failedRethrows;
    std::string handled;  // what onFailed saw
    std::string answer;   // how the answer failed
  };
  // In the third row the work gives 1, the done step throws, and the failure step receives "step
  // broke" and rethrows it, so both columns hold that text. In the last row failedRethrows has no
  // effect, because the failure step is not called.
  Row rows[] = {
      {"work fails, handled", failed("disk full"), false, false, "disk full", ""},
      {"work fails, passed on", failed("disk full"), false, true, "disk full", "disk full"},
      {"step throws, passed on", QtFuture::makeReadyFuture(1), true, true, "step broke", "step broke"},
      {"work succeeds", QtFuture::makeReadyFuture(1), false, true, "", ""},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    QObject context;
    std::string handled;
    QFuture<void> answer = thenOnGui(
        row.work, &context,
        [&](int) {
          if (row.doneThrows) throw std::runtime_error("step broke");
        },
        [&](std::exception_ptr failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            handled = e.what();
          }
          if (row.failedRethrows) std::rethrow_exception(failure);
        });
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    EXPECT_EQ(handled, row.handled);
    EXPECT_EQ(failureOf(answer), row.answer);
  }
}

TEST(ThenOnGui, NoStepRunsAndTheAnswerIsCancelledWhenTheContextIsGone) {
  auto context = std::make_unique<QObject>();
  bool ran = false;
  QFuture<void> answer = thenOnGui(
      QtFuture::makeReadyFuture(1), context.get(), [&](int) { ran = true; }, [&](std::exception_ptr) { ran = true; });
  // Deleted before any event is pumped: the queued call finds its guard null, and dropping both
  // steps destroys the unfinished promise, which cancels the answer.
  context.reset();
  ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(answer.isCanceled());
}

}  // namespace
}  // namespace kn::ui
