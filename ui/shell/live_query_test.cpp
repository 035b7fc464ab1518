#include "ui/shell/live_query.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <future>

#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// Stands in for the data version: every new name is a change.
void bumpVersion(QObject& version) { version.setObjectName(version.objectName() + "+"); }

TEST(LiveQuery, ASlowEarlyAnswerNeverOverwritesALaterOne) {
  QObject version;
  QObject owner;
  std::atomic<int> calls{0};
  std::promise<void> releaseFirst;
  std::shared_future<void> firstMayAnswer = releaseFirst.get_future().share();
  std::vector<int> delivered;
  LiveQuery<int> query(
      &version, &QObject::objectNameChanged, &owner,
      [&calls, firstMayAnswer] {
        const int call = ++calls;
        if (call == 1) firstMayAnswer.wait();
        return call * 10;
      },
      [&delivered](const int& value) { delivered.push_back(value); });
  // The first run must hold the first call before the second run starts, or the two
  // threads race for it.
  ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
  bumpVersion(version);
  ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
  releaseFirst.set_value();
  // Let the first run finish and its answer reach this thread before asking again.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, (std::vector<int>{20}));
  query.refresh();
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
  // The first run (10) finished last but was dropped.
  EXPECT_EQ(delivered, (std::vector<int>{20, 30}));
  EXPECT_EQ(query.data(), 30);
}

TEST(LiveQuery, KeepsTheLastAnswerWhenALaterRunFails) {
  QObject version;
  QObject owner;
  std::atomic<bool> fail{false};
  int errors = 0;
  LiveQuery<int> query(
      &version, &QObject::objectNameChanged, &owner,
      [&fail] {
        if (fail) throw AppError("database is not open");
        return 7;
      },
      {}, [&errors](std::exception_ptr) { ++errors; });
  ASSERT_TRUE(waitUntil([&] { return query.data().has_value(); }));
  fail = true;
  bumpVersion(version);
  ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
  EXPECT_EQ(query.data(), 7);
  EXPECT_NE(query.error(), nullptr);
}

}  // namespace
}  // namespace kn::ui
