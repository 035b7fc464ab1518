/*
 * Drives a SyncScheduler over a real sync engine and an in-memory server, and checks when runs
 * start and which status, reports and callbacks result. Tests built on the shared fixture use a
 * manual timer queue: a request only queues work, and advancing the queue executes what is due, so
 * a run's outcome is read after that step. A counting wrapper between scheduler and engine records
 * calls and lets a test act in the middle of one, while faults planted in the server make chosen
 * calls fail. The detach test and the last test add real threads, ordered by a latch, promises and
 * waits on run results.
 */
#include "sync/scheduler/sync_scheduler.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/timer_queue.h"
#include "sync/engine/engine_test_support.h"
#include "sync/scheduler/sync_texts.h"
#include "testing/row_name.h"

namespace kn::sync {
namespace {

// The bootstrap's kind of wrapper: forwards to the real engine, counts its runs and can act
// while a run or a blob fetch is in progress (the scheduler considers it running by then).
class CountingEngine final : public ScheduledEngine {
 public:
  // Keeps a reference only, so the device that owns the engine must outlive every call made
  // through the wrapper.
  explicit CountingEngine(SyncEngine& engine) : engine_(engine) {}
  SyncReport sync() override {
    ++runs;
    // Counted before the hook runs, so a hook that blocks or calls the scheduler back is seen as
    // part of the run.
    const InProgress running(inside);
    // The counter already includes this call: 1 means alone, 2 means another run has not returned
    // yet. The flag stays set, so a brief overlap is still visible at the end of the test.
    if (inside > 1) overlapped = true;
    // The exchange empties the hook before calling it. A follow-up run on the same wrapper
    // therefore finds none and cannot repeat the action endlessly.
    if (duringRun) std::exchange(duringRun, nullptr)();
    return engine_.sync();
  }
  BlobStatus ensureBlob(const core::BlobId& blobId) override {
    // Fetches have their own counter because they may proceed beside a run; counting them in
    // `inside` would report a false overlap.
    const InProgress fetching(fetches);
    if (duringBlob) std::exchange(duringBlob, nullptr)();
    return engine_.ensureBlob(blobId);
  }

  std::atomic<int> runs = 0;
  std::atomic<int> inside = 0;   // runs in progress
  std::atomic<int> fetches = 0;  // blob fetches in progress
  std::atomic<bool> overlapped = false;
  std::function<void()> duringRun;   // runs once
  std::function<void()> duringBlob;  // runs once

 private:
  // Counts a call in `calls` for as long as it lasts.
  struct InProgress {
    // The destructor takes the count back on every way out, so a call that ends in an exception
    // does not leave the engine looking busy.
    explicit InProgress(std::atomic<int>& counter) : calls(counter) { ++calls; }
    ~InProgress() { --calls; }
    std::atomic<int>& calls;
  };

  SyncEngine& engine_;
};

// A request that started nothing has settled at once; waiting on the manual clock would hang.
void expectNoRun(const SyncScheduler::RunResult& result) {
  // A zero wait only asks whether the result is there. ASSERT leaves just this helper, which is
  // enough to keep the blocking `get` below from being reached.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

// Fixture with one device, one server and manual time. Member order matters: the scheduler's
// callbacks use the device, the counters and the timers, so those are declared first and destroyed
// after it.
class SyncSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsubscribe = scheduler->subscribe([this](const SyncStatus& status) {
      // Neighbouring equal phases collapse into one entry, so a notice that changes only the
      // pending count adds nothing. Phases "syncing", "syncing", "idle" are recorded as "syncing",
      // "idle".
      const std::string name(phaseName(status.phase));
      if (phases.empty() || phases.back() != name) phases.push_back(name);
    });
  }

  // Moves the engine's clock and the timers together.
  void advance(std::int64_t ms) {
    // The clock moves first, so a timer fired by this step reads the time at the end of the step,
    // even if it was due midway. With 0 the clock stays and work already due is executed.
    device.clock += ms;
    timers.advance(ms);
  }
  // A change the scheduler is told about, which starts the quiet period. Tests that want a pending
  // entry without that timer call `device.create` alone.
  void edit(int n) {
    device.create(note(n));
    scheduler->localChanged();
  }
  std::int64_t pendingCount() { return static_cast<std::int64_t>(device.store->listPendingIds().size()); }
  // Each wrapper starts with its own zero counters, even around an engine that another wrapper
  // already uses.
  std::shared_ptr<CountingEngine> engineOf(Device& other) { return std::make_shared<CountingEngine>(other.engine); }

  MemoryTarget server;
  Device device{server};
  bridge::ManualTimerQueue timers;
  int applied = 0;
  // What the next purge reports as removed. It is handed out once and falls back to 0; a lasting
  // value would ask for another run after every run.
  std::int64_t purgeNext = 0;
  // The callbacks capture the fixture, and the clock is the device's, so scheduler and engine
  // agree on the time. The delays keep their defaults of 2000 and 30000 ms.
  std::shared_ptr<SyncScheduler> scheduler =
      SyncScheduler::create(timers, {.onApplied = [this] { ++applied; },
                                     .countPending = [this] { return pendingCount(); },
                                     .afterSync = [this] { return std::exchange(purgeNext, 0); },
                                     .now = [this] { return device.clock; }});
  std::shared_ptr<CountingEngine> engine = engineOf(device);
  std::vector<std::string> phases;
  std::function<void()> unsubscribe;
};

TEST_F(SyncSchedulerTest, AttachRunsAtOnceAndPublishesTheReport) {
  device.create(note(1));
  EXPECT_EQ(scheduler->status(), SyncStatus{});
  EXPECT_FALSE(scheduler->active());
  scheduler->attach(engine);
  EXPECT_TRUE(scheduler->active());
  // The status already says Syncing although the engine has not been called: the request publishes
  // at once and the run waits in the timer queue.
  EXPECT_EQ(scheduler->status().phase, SyncPhase::Syncing);
  EXPECT_EQ(scheduler->status().pending, 1);
  advance(0);
  EXPECT_EQ(engine->runs, 1);
  const SyncStatus status = scheduler->status();
  EXPECT_EQ(status.phase, SyncPhase::Idle);
  // Equality is exact because `advance(0)` leaves the clock where it was.
  EXPECT_EQ(status.lastSyncAt, device.clock);
  EXPECT_EQ(status.pending, 0);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(server.itemCount(), 1u);
  EXPECT_EQ(phases, (std::vector<std::string>{"syncing", "idle"}));
}

// The edits fall at 0, 200, 400, 600 and 800 ms and the loop ends at 1000. Counted from the last
// edit the run is due at 2800; counted from the first it would have come at 2000.
TEST_F(SyncSchedulerTest, QuietPeriodRestartsOnEachEdit) {
  scheduler->attach(engine);
  advance(0);
  for (int n = 1; n <= 5; ++n) {
    edit(n);
    advance(200);
  }
  EXPECT_EQ(scheduler->status().pending, 5);
  // 2000 - 200 - 1 = 1799 ms leads from 1000 to 2799, one millisecond before the run is due.
  advance(defaultDebounceMs - 200 - 1);
  EXPECT_EQ(engine->runs, 1);
  advance(1);
  EXPECT_EQ(engine->runs, 2);
  EXPECT_EQ(server.itemCount(), 5u);
  // Ten more quiet periods without an edit bring no run, so a run does not start the quiet period
  // again by itself.
  advance(10 * defaultDebounceMs);
  EXPECT_EQ(engine->runs, 2);
}

TEST_F(SyncSchedulerTest, IntervalRunsOnlyInTheForegroundAndReturnSyncsAtOnce) {
  scheduler->attach(engine);
  advance(0);
  advance(3 * defaultIntervalMs);
  EXPECT_EQ(engine->runs, 1);  // hidden: no interval

  scheduler->setForeground(true);
  advance(0);
  EXPECT_EQ(engine->runs, 2);
  // The interval counts from the return to the foreground: nothing at 29999 ms, a tick at 30000.
  advance(defaultIntervalMs - 1);
  EXPECT_EQ(engine->runs, 2);
  advance(1);
  EXPECT_EQ(engine->runs, 3);
  advance(defaultIntervalMs);
  EXPECT_EQ(engine->runs, 4);
  // Repeating the current state must neither start a run nor count as a return to the foreground.
  scheduler->setForeground(true);  // no change: no run
  advance(0);
  EXPECT_EQ(engine->runs, 4);

  scheduler->setForeground(false);
  advance(3 * defaultIntervalMs);
  EXPECT_EQ(engine->runs, 4);
  scheduler->setForeground(true);
  advance(0);
  EXPECT_EQ(engine->runs, 5);
}

TEST_F(SyncSchedulerTest, IntervalWaitsForAnEngine) {
  scheduler->setForeground(true);
  // Being in the foreground is remembered but arms no timer while there is no engine; attaching
  // one arms the interval then.
  EXPECT_EQ(timers.pending(), 0u);
  expectNoRun(scheduler->syncNow());
  scheduler->attach(engine);
  advance(defaultIntervalMs);
  EXPECT_EQ(engine->runs, 2);  // the attach's run and one tick
}

// One row per outcome of the run that gets joined. `runs` leaves out the attach's run, which the
// test adds as 1.
struct AgainCase {
  const char* name;
  bool firstFails;
  int runs;  // in all, the joined run included
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the row's namespace.
// Failures then show the name instead of raw bytes.
void PrintTo(const AgainCase& row, std::ostream* out) { *out << row.name; }

class SyncSchedulerAgainTest : public SyncSchedulerTest, public ::testing::WithParamInterface<AgainCase> {};

// Three requests arrive during one run and collapse into a single follow-up. Success gives 1 + 2 =
// 3 runs with the attach's; a failure gives 1 + 1 = 2, since a failed run is not followed up at
// once.
TEST_P(SyncSchedulerAgainTest, RequestsDuringARunJoinItAndAskForOneMore) {
  scheduler->attach(engine);
  advance(0);
  device.create(note(1));
  if (GetParam().firstFails) {
    server.addFault({TargetCall::Pull, FaultTiming::Before, testing::timeoutError(TargetCall::Pull)});
  }
  std::vector<SyncScheduler::RunResult> joined;
  // The hook runs inside the run, so it may request but must not wait: the answer becomes ready
  // only after the hook returns.
  engine->duringRun = [&] {
    for (int k = 0; k < 3; ++k) joined.push_back(scheduler->syncNow());
  };
  const SyncScheduler::RunResult started = scheduler->syncNow();
  advance(0);
  EXPECT_EQ(engine->runs, 1 + GetParam().runs);
  ASSERT_EQ(joined.size(), 3u);
  const std::optional<SyncReport> report = started.get();
  EXPECT_EQ(report.has_value(), !GetParam().firstFails);
  for (const SyncScheduler::RunResult& result : joined) {
    EXPECT_EQ(result.get().has_value(), report.has_value());
    if (report) {
      // The note is sent by the joined run and nothing is left for the follow-up, so 1 shows that
      // the requests share the report of the run they joined.
      EXPECT_EQ(result.get()->pushed, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncSchedulerAgainTest,
                         ::testing::Values(AgainCase{"Succeeded", false, 2}, AgainCase{"Failed", true, 1}),
                         kn::testing::RowName());

TEST_F(SyncSchedulerTest, NetworkFailureIsShownAndTheNextTickRetries) {
  scheduler->attach(engine);
  scheduler->setForeground(true);
  advance(0);
  // The notes are created without telling the scheduler, so no quiet period is running and the
  // later retry can come only from the interval.
  for (int n = 1; n <= 3; ++n) device.create(note(n));
  server.addFault({TargetCall::Pull, FaultTiming::Before, testing::timeoutError(TargetCall::Pull)});
  const SyncScheduler::RunResult failed = scheduler->syncNow();
  advance(0);
  EXPECT_FALSE(failed.get());
  SyncStatus status = scheduler->status();
  EXPECT_EQ(status.phase, SyncPhase::Error);
  // The count is refreshed although the run failed, so the three unsent notes show in the status.
  EXPECT_EQ(status.pending, 3);
  EXPECT_EQ(syncStatusText(status, i18n::Language::En, device.clock),
            "Can’t reach the server. We’ll try again later. · not sent: 3");
  // Taken as a base because attaching and coming to the foreground both ask for a run; only the
  // difference from here matters.
  const int runs = engine->runs;
  advance(0);
  EXPECT_EQ(engine->runs, runs);  // not repeated at once

  advance(defaultIntervalMs);
  EXPECT_EQ(engine->runs, runs + 1);
  status = scheduler->status();
  EXPECT_EQ(status.phase, SyncPhase::Idle);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(status.pending, 0);
}

// A server answer that ends the session, with the phase and the English text it must lead to.
struct StopCase {
  const char* name;
  int status;
  const char* code;
  SyncPhase phase;
  const char* error;
};
void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }

class SyncSchedulerStopTest : public SyncSchedulerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SyncSchedulerStopTest, RefusedSessionStopsEverythingUntilAttach) {
  scheduler->attach(engine);
  scheduler->setForeground(true);
  advance(0);
  server.addFault({TargetCall::Pull, FaultTiming::Before, testing::apiError(GetParam().status, GetParam().code)});
  scheduler->syncNow();
  advance(0);
  EXPECT_EQ(scheduler->status().phase, GetParam().phase);
  EXPECT_EQ(scheduler->status().error, GetParam().error);
  // The interval was armed by the foreground, so an empty queue shows that the stop cancelled it.
  EXPECT_EQ(timers.pending(), 0u);

  const int runs = engine->runs;
  // The note still enters the store, but a stopped scheduler starts no quiet period for it. It is
  // the one item found on the server at the end.
  edit(1);
  advance(defaultDebounceMs);
  advance(defaultIntervalMs);
  expectNoRun(scheduler->syncNow());
  advance(0);
  EXPECT_EQ(engine->runs, runs);
  EXPECT_EQ(scheduler->status().phase, GetParam().phase);

  // A new wrapper around the same engine: its count starts at 0, so the one run expected below
  // belongs to this attachment.
  const std::shared_ptr<CountingEngine> again = engineOf(device);
  scheduler->attach(again);
  // Attaching clears the error at once, before the new run has had a chance to succeed.
  EXPECT_EQ(scheduler->status().error, std::nullopt);
  advance(0);
  EXPECT_EQ(again->runs, 1);
  EXPECT_EQ(scheduler->status().phase, SyncPhase::Idle);
  EXPECT_EQ(server.itemCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncSchedulerStopTest,
                         ::testing::Values(StopCase{"Status401", 401, "bad_token", SyncPhase::Auth,
                                                    "You’ve been signed out. Sign in again."},
                                           StopCase{"Unauthorized", 403, "unauthorized", SyncPhase::Auth,
                                                    "You’ve been signed out. Sign in again."},
                                           StopCase{"InvalidGrant", 400, "invalid_grant", SyncPhase::Auth,
                                                    "You’ve been signed out. Sign in again."},
                                           StopCase{"AccountDeleted", 410, "account_deleted", SyncPhase::Deleted,
                                                    "Account deleted. Your notes remain on this device."}),
                         kn::testing::RowName());

// One kind of traffic limit: the server call that reports it, the status field that carries its
// reset time, and whether pulls go on meanwhile. `error` is a function because the reset time is
// known only inside the test.
struct PauseCase {
  const char* name;
  TargetCall call;
  std::exception_ptr (*error)(std::int64_t resetAt);
  std::optional<std::int64_t> SyncStatus::*field;
  int pullsWhilePaused;  // by the run made while the pause holds
};
void PrintTo(const PauseCase& row, std::ostream* out) { *out << row.name; }

// These wrappers give both errors the single signature that the table's function pointer needs.
std::exception_ptr softLimit(std::int64_t resetAt) { return testing::trafficLimitError(resetAt); }
std::exception_ptr hardLimit(std::int64_t resetAt) { return testing::trafficHardLimitError(resetAt); }

class SyncSchedulerPauseTest : public SyncSchedulerTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(SyncSchedulerPauseTest, PauseIsPublishedAndClearsWhenTheEngineResumes) {
  const std::int64_t resetAt = kT0 + 5 * 24 * 3600000LL;
  device.create(note(1));
  // The resource brings a blob to upload, which gives the soft row a PutBlob call for its fault to
  // hit.
  device.create(resource(2, device.storeBlob("hello")));
  server.addFault({GetParam().call, FaultTiming::Before, GetParam().error(resetAt)});
  scheduler->attach(engine);
  advance(0);
  SyncStatus status = scheduler->status();
  // A pause is not a failure: the phase is Idle, and only the reset time and the entries left over
  // tell of it.
  EXPECT_EQ(status.phase, SyncPhase::Idle);
  EXPECT_EQ(status.*GetParam().field, resetAt);
  EXPECT_GT(status.pending, 0);

  const int pulls = server.callCount(TargetCall::Pull);
  // Moves the engine's clock but not the timers, since the run below is requested by hand.
  device.clock += 30 * 60 * 1000;
  scheduler->syncNow();
  advance(0);
  // Under the soft limit the run still pulls once; under the hard limit it adds no pull at all.
  EXPECT_EQ(server.callCount(TargetCall::Pull), pulls + GetParam().pullsWhilePaused);
  EXPECT_EQ(scheduler->status().*GetParam().field, resetAt);

  // 30 + 31 = 61 minutes since the limit was met, while the reset time lies five days after `kT0`.
  // The pause ends because the engine tries again, not because the reset time has come.
  device.clock += 31 * 60 * 1000;  // past the hourly probe
  scheduler->syncNow();
  advance(0);
  status = scheduler->status();
  EXPECT_EQ(status.trafficResetAt, std::nullopt);
  EXPECT_EQ(status.trafficHardResetAt, std::nullopt);
  EXPECT_EQ(status.pending, 0);
  EXPECT_TRUE(server.item(idFor(2)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncSchedulerPauseTest,
    ::testing::Values(PauseCase{"Soft", TargetCall::PutBlob, softLimit, &SyncStatus::trafficResetAt, 1},
                      PauseCase{"Hard", TargetCall::Pull, hardLimit, &SyncStatus::trafficHardResetAt, 0}),
    kn::testing::RowName());

TEST_F(SyncSchedulerTest, StatusFollowsRunsFailuresAndDetach) {
  scheduler->attach(engine);
  advance(0);
  server.addFault({TargetCall::Pull, FaultTiming::Before, testing::apiError(500, "internal")});
  scheduler->syncNow();
  advance(0);
  EXPECT_EQ(scheduler->status().error, "Server error (API error 500: internal). Try again later.");
  scheduler->syncNow();
  advance(0);
  EXPECT_EQ(scheduler->status().error, std::nullopt);
  scheduler->detach();
  EXPECT_EQ(scheduler->status(), SyncStatus{});
  EXPECT_FALSE(scheduler->active());
  // Three runs give three pairs, the middle one ending in "error", and detaching adds "off".
  EXPECT_EQ(phases, (std::vector<std::string>{"syncing", "idle", "syncing", "error", "syncing", "idle", "off"}));

  // With no engine the new pending entry is not published: the status stays equal to a default one
  // although the store holds a note.
  edit(1);
  expectNoRun(scheduler->syncNow());
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_EQ(scheduler->status(), SyncStatus{});
}

TEST_F(SyncSchedulerTest, NoticesEndAfterUnsubscribe) {
  // Removes the fixture's own listener too, so `phases` must still be empty at the end.
  unsubscribe();
  // The first listener drops the second in the middle of one notice.
  std::function<void()> dropSecond;
  int firstCalls = 0, secondCalls = 0;
  const std::function<void()> dropFirst = scheduler->subscribe([&](const SyncStatus&) {
    ++firstCalls;
    // The first listener is called first and removes the second before its turn in the same
    // notice, hence 0 calls for the second.
    if (dropSecond) std::exchange(dropSecond, nullptr)();
  });
  dropSecond = scheduler->subscribe([&](const SyncStatus&) { ++secondCalls; });
  scheduler->attach(engine);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
  dropFirst();
  advance(0);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_TRUE(phases.empty());
}

// Rows: which of the two jobs in progress ends last.
class SyncSchedulerDetachTest : public SyncSchedulerTest, public ::testing::WithParamInterface<bool> {};

// Three threads hold a run, a blob fetch and a detach at the same time. The two jobs are released
// one after the other, and detach may return only after the later one.
TEST_P(SyncSchedulerDetachTest, DetachWaitsForTheRunAndTheBlobFetchInProgress) {
  std::promise<void> releaseRun, releaseFetch;
  // Opened when both hooks have been entered, so detach cannot start before there is something to
  // wait for.
  std::latch entered(2);
  // The future is shared because a std::function needs a copyable callable and a plain future can
  // only be moved.
  engine->duringRun = [&, released = releaseRun.get_future().share()] {
    entered.count_down();
    released.wait();
  };
  engine->duringBlob = [&, released = releaseFetch.get_future().share()] {
    entered.count_down();
    released.wait();
  };
  scheduler->attach(engine);
  std::thread runner([&] { timers.advance(0); });
  std::thread fetcher([&] { scheduler->ensureBlob(std::string(64, 'd')); });
  entered.wait();
  // Starts at -1 so that a value never written cannot pass for "nothing in progress".
  std::atomic<int> busyAtReturn = -1;
  std::thread detacher([&] {
    scheduler->detach();
    busyAtReturn = engine->inside + engine->fetches;
  });
  // Each pause is long enough for a detach that does not wait to return first.
  const bool fetchEndsLast = GetParam();
  // With true the run is released first and the fetch last, with false the reverse. A detach that
  // waited for just one of them could return during the second pause and record 1.
  for (std::promise<void>* release :
       {fetchEndsLast ? &releaseRun : &releaseFetch, fetchEndsLast ? &releaseFetch : &releaseRun}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release->set_value();
  }
  // The threads use locals of this test by reference, so they are joined before anything is
  // checked.
  for (std::thread* thread : {&runner, &fetcher, &detacher}) thread->join();
  EXPECT_EQ(busyAtReturn, 0);
  EXPECT_EQ(scheduler->status(), SyncStatus{});
}

// false stands for the run ending last. The generator must return a std::string that is valid in a
// test name.
INSTANTIATE_TEST_SUITE_P(Rows, SyncSchedulerDetachTest, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "FetchEndsLast" : "RunEndsLast"); });

TEST_F(SyncSchedulerTest, EngineReplacedDuringARunGetsAFreshRunAndTheOldOutcomeIsDropped) {
  Device other(server);
  const std::shared_ptr<CountingEngine> replacement = engineOf(other);
  device.create(note(1));
  // The hook acts before the old engine does its work, so the replacement is attached while the
  // whole push is still ahead.
  engine->duringRun = [&] {
    scheduler->attach(replacement);
    // The old run is still in progress and the replacement has yet to run, so the status must not
    // fall to idle or off in between.
    EXPECT_EQ(scheduler->status().phase, SyncPhase::Syncing);
  };
  scheduler->attach(engine);
  const SyncScheduler::RunResult first = scheduler->syncNow();  // joins the attach's run
  advance(0);
  // The old run itself succeeds, yet its caller gets nullopt because its engine was no longer the
  // attached one when it ended.
  EXPECT_FALSE(first.get());
  EXPECT_EQ(engine->runs, 1);
  EXPECT_EQ(replacement->runs, 1);
  EXPECT_EQ(other.notes().size(), 1u);  // the fresh run pulled what the old one pushed
  EXPECT_EQ(scheduler->status().phase, SyncPhase::Idle);
}

// The first run's purge reports 2 items, which asks for a second run; that one's purge reports 0
// and the chain ends. Nothing comes from the server, so the single `applied` call is the purge's.
TEST_F(SyncSchedulerTest, PurgeAfterARunCountsAsAChangeAndAsksForOneMoreRun) {
  scheduler->attach(engine);
  purgeNext = 2;
  advance(0);
  EXPECT_EQ(engine->runs, 2);
  EXPECT_EQ(applied, 1);
}

TEST_F(SyncSchedulerTest, PulledChangesAreApplied) {
  Device other(server);
  other.create(note(1));
  other.engine.sync();
  scheduler->attach(engine);
  advance(0);
  EXPECT_EQ(applied, 1);
  // Storing pulled changes does not count as a local edit, so no follow-up run is requested.
  EXPECT_EQ(engine->runs, 1);
  scheduler->syncNow();
  advance(0);
  EXPECT_EQ(applied, 1);  // nothing new
}

class SyncSchedulerBlobTest : public SyncSchedulerTest {
 protected:
  // A blob another device uploaded, with its resource; this device has neither yet.
  core::BlobId uploadedElsewhere() {
    // This device lives only for the call; the server keeps what it uploaded.
    Device other(server);
    const core::BlobId blob = other.storeBlob("hello");
    other.create(resource(1, blob));
    other.engine.sync();
    return blob;
  }
};

TEST_F(SyncSchedulerBlobTest, EnsureBlobFetchesAndRedraws) {
  const core::BlobId blob = uploadedElsewhere();
  // Without an engine the answer comes at once and no request reaches the server.
  EXPECT_EQ(scheduler->ensureBlob(blob), BlobStatus::Missing);  // no engine
  EXPECT_EQ(server.callCount(TargetCall::GetBlob), 0);

  scheduler->attach(engine);
  // The timers are not advanced after attaching, so the attach's run is still queued. The fetch
  // works on the calling thread and does not need it.
  EXPECT_EQ(scheduler->ensureBlob(std::string(64, 'd')), BlobStatus::Missing);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(scheduler->ensureBlob(blob), BlobStatus::Ok);
  EXPECT_TRUE(device.blobs().has(blob));
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(engine->runs, 0);  // beside runs, not one of them
}

// A failure of the download, with the phase and the number of queued timers expected right after
// it.
struct BlobFailureCase {
  const char* name;
  std::exception_ptr (*error)();
  SyncPhase phase;
  std::size_t timersLeft;
};
void PrintTo(const BlobFailureCase& row, std::ostream* out) { *out << row.name; }

std::exception_ptr blobTimeout() { return testing::timeoutError(TargetCall::GetBlob); }
std::exception_ptr blobUnauthorized() { return testing::apiError(401, "unauthorized"); }
std::exception_ptr blobAccountDeleted() { return testing::apiError(410, "account_deleted"); }

class SyncSchedulerBlobFailureTest : public SyncSchedulerBlobTest,
                                     public ::testing::WithParamInterface<BlobFailureCase> {};

TEST_P(SyncSchedulerBlobFailureTest, FailureGivesMissingAndStopsOnlyForTheSession) {
  const core::BlobId blob = uploadedElsewhere();
  scheduler->attach(engine);
  scheduler->setForeground(true);
  advance(0);
  // The runs above may already have brought the blob. Were it still here, the fetch could be
  // answered locally and the planted fault would not be met.
  device.blobs().remove(blob);
  ASSERT_FALSE(device.blobs().has(blob));
  // Starts the quiet period beside the interval, so two timers are queued when the fetch fails.
  edit(2);
  server.addFault({TargetCall::GetBlob, FaultTiming::Before, GetParam().error()});
  EXPECT_EQ(scheduler->ensureBlob(blob), BlobStatus::Missing);
  EXPECT_EQ(scheduler->status().phase, GetParam().phase);
  EXPECT_EQ(timers.pending(), GetParam().timersLeft);
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncSchedulerBlobFailureTest,
                         ::testing::Values(BlobFailureCase{"Network", blobTimeout, SyncPhase::Idle, 2},
                                           BlobFailureCase{"Unauthorized", blobUnauthorized, SyncPhase::Auth, 2},
                                           BlobFailureCase{"AccountDeleted", blobAccountDeleted, SyncPhase::Deleted,
                                                           0}),
                         kn::testing::RowName());

// Edits, requests, the quiet period and the interval compete on real threads. The very short
// delays of 1 and 5 ms make timer firings fall among the requests.
TEST(SyncSchedulerThreadsTest, RequestsFromManyThreadsNeverOverlapRuns) {
  MemoryTarget server;
  Device device{server};
  bridge::ThreadTimerQueue timers;
  const std::shared_ptr<SyncScheduler> scheduler = SyncScheduler::create(
      timers, {.countPending = [&] { return static_cast<std::int64_t>(device.store->listPendingIds().size()); },
               .debounceMs = 1,
               .intervalMs = 5});
  const auto engine = std::make_shared<CountingEngine>(device.engine);
  scheduler->attach(engine);
  scheduler->setForeground(true);
  std::atomic<int> reports = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 1; k <= 5; ++k) {
        // The numbers are 1 to 5, 11 to 15, 21 to 25 and 31 to 35, so no two threads create the
        // same note and the server must end with 20.
        device.create(note(t * 10 + k));
        scheduler->localChanged();
        // Waiting is allowed here because runs execute on the timer queue's thread, not on this
        // one.
        if (scheduler->syncNow().get()) ++reports;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // May join a run that began before the last edit, so its report proves nothing about the final
  // state; it is only waited for.
  scheduler->syncNow().get();
  // Begins after the run above has ended, so after every edit.
  const std::optional<SyncReport> last = scheduler->syncNow().get();
  // Waits for work in progress, so no run is using the device when the checks read the server and
  // the locals are destroyed.
  scheduler->detach();

  EXPECT_FALSE(engine->overlapped);
  // 4 threads with 5 requests each: every request, whether it started a run or joined one, must
  // receive a report.
  EXPECT_EQ(reports, 20);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pendingLeft, 0);
  EXPECT_EQ(server.itemCount(), 20u);
  EXPECT_EQ(scheduler->status(), SyncStatus{});
}

}  // namespace
}  // namespace kn::sync
