#include "ui/shell/live_query.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"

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
  workPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, (std::vector<int>{20}));
  query.refresh();
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
  // The first run (10) finished last but was dropped.
  EXPECT_EQ(delivered, (std::vector<int>{20, 30}));
  EXPECT_EQ(query.data(), 30);
}

TEST(LiveQuery, AnEarlyAnswerShowsUntilItsRunsFullAnswer) {
  QObject version;
  QObject owner;
  std::vector<int> delivered;
  std::atomic<int> runs{0};
  std::vector<bool> wanted(3);
  LiveQuery<int> query(&version, &QObject::objectNameChanged, &owner,
                       LiveQuery<int>::StagedQuery([&](const LiveQuery<int>::Early& early) {
                         const int run = ++runs;
                         wanted[run - 1] = early.wanted();
                         early(run * 10 + 1);
                         return run * 10 + 2;
                       }),
                       [&delivered](const int& value) { delivered.push_back(value); });
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<int>{11, 12}));
  EXPECT_EQ(query.data(), 12);
  // Once a full answer showed, a later run's early answer would cut it short.
  bumpVersion(version);
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 4; }));
  EXPECT_EQ(delivered, (std::vector<int>{11, 12, 21, 22}));
  EXPECT_EQ(wanted, (std::vector<bool>{true, false, false}));
}

// An early answer that comes after the full answer of its run, or after a newer run's,
// is dropped: it is older than what shows.
TEST(LiveQuery, ALateEarlyAnswerNeverReplacesAFullOne) {
  QObject version;
  QObject owner;
  std::vector<int> delivered;
  std::vector<LiveQuery<int>::Early> kept;
  std::atomic<int> runs{0};
  std::atomic<bool> fail{false};
  std::mutex keeping;
  LiveQuery<int> query(
      &version, &QObject::objectNameChanged, &owner,
      LiveQuery<int>::StagedQuery([&](const LiveQuery<int>::Early& early) {
        {
          std::lock_guard lock(keeping);
          kept.push_back(early);
        }
        const int run = ++runs;
        if (fail) throw AppError("database is not open");
        return run * 10;
      }),
      [&delivered](const int& value) { delivered.push_back(value); }, [](std::exception_ptr) {});
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }));
  kept[0](1);  // after its own full answer
  QCoreApplication::processEvents();
  query.refresh();
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
  fail = true;
  query.refresh();
  ASSERT_TRUE(waitUntil([&] { return query.error() != nullptr; }));
  kept[1](2);  // after a newer run
  kept[2](3);  // after its own run failed
  workPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, (std::vector<int>{10, 20}));
  EXPECT_EQ(query.data(), 20);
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
