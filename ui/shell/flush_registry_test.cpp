/*
 * Exercises the registry with flushes that succeed, fail, throw or stay pending. The tests
 * register lambdas, call flushAll and hand its future to settle, which pumps the event loop and
 * returns the failure, or null on success.
 */
#include "ui/shell/flush_registry.h"

#include <gtest/gtest.h>

#include <QPromise>

#include "ui/shell/async.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

std::exception_ptr settle(QFuture<void> future) {
  EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
  try {
    future.waitForFinished();
  } catch (...) {
    // Unwrapped so that the caller can catch the FlushError by its own type even if Qt has wrapped
    // it.
    return unwrapFailure(std::current_exception());
  }
  return nullptr;
}

QFuture<void> failing(const char* message) {
  return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error(message)));
}

TEST(FlushRegistry, WaitsForEveryFlushAndNamesEachFailure) {
  FlushRegistry registry;
  // Left unstarted so that one flush stays pending until the test finishes it by hand.
  QPromise<void> slow;
  bool slowDone = false;
  registry.registerFlush([] { return failing("disk full"); });
  registry.registerFlush([&slow] { return slow.future(); });
  // Throws instead of answering a future; flushAll must turn this into a failed future and carry
  // on.
  registry.registerFlush([]() -> QFuture<void> { throw AppError("note not found"); });
  QFuture<void> all = registry.flushAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(all.isFinished());  // the slow one still runs
  slow.start();
  slow.finish();
  slowDone = true;
  const std::exception_ptr failure = settle(all);
  ASSERT_TRUE(slowDone);
  try {
    std::rethrow_exception(failure);
  } catch (const FlushError& e) {
    EXPECT_STREQ(e.name(), "FlushError");
    EXPECT_EQ(e.causes.size(), 2u);
    // The texts follow registration order, first and third, because the map is walked by growing
    // id and the successful second flush adds nothing.
    EXPECT_STREQ(e.what(), "could not save 2 edit(s): disk full; note not found");
  } catch (...) {
    ADD_FAILURE() << "not a FlushError";
  }
}

TEST(FlushRegistry, SucceedsWhenAllSaveAndForgetsRemovedFlushes) {
  FlushRegistry registry;
  int runs = 0;
  registry.registerFlush([&runs] {
    ++runs;
    return QtFuture::makeReadyFuture();
  });
  // Would fail the whole flush if it still ran, so the null result below proves the removal.
  auto remove = registry.registerFlush([] { return failing("stale"); });
  remove();
  EXPECT_EQ(settle(registry.flushAll()), nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(registry.size(), 1u);
  // With nothing registered the combined future must still finish, and without a failure.
  FlushRegistry empty;
  EXPECT_EQ(settle(empty.flushAll()), nullptr);
}

}  // namespace
}  // namespace kn::ui
