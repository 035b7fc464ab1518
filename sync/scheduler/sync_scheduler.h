#pragma once
// Decides when the attached sync engine runs and publishes a SyncStatus about it.
//
// Runs start 2000 ms after the last local change, every 30000 ms while the window is in
// the foreground, at once when it returns to the foreground or an engine is attached, and
// on demand. One run at a time: a request during a run joins it and asks for one more run
// after it (a failed run is not repeated at once; the next tick, edit or request retries
// it). An authorization failure or a deleted account stops the scheduler until another
// engine is attached. There is no back-off: a paused engine answers without traffic.
//
// Threads: every member may be called from any thread. Runs execute on the timer queue's
// thread, so the scheduler wants a queue of its own (a run may take seconds). Listeners
// and the hooks of the options are called on the thread that changed the status or ran
// the run, with no lock of the scheduler held except the one that orders notifications:
// they may read the status and request runs, but must not block on a run (`detach`,
// waiting on `syncNow`'s answer) or the thread that runs them waits for itself.
//
// Lifetime: made by `create` and held in a shared_ptr, so that a timer firing late finds
// it gone instead of freed. The timer queue must outlive it; call `detach` before the
// store and the blob store behind the engine go away.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/timer_queue.h"
#include "i18n/language.h"
#include "sync/scheduler/scheduled_engine.h"
#include "sync/scheduler/sync_status.h"

namespace kn::sync {

inline constexpr std::int64_t defaultDebounceMs = 2000;
inline constexpr std::int64_t defaultIntervalMs = 30000;

struct SyncSchedulerOptions {
  std::function<void()> onApplied{};             // remote data changed local data, or a blob arrived
  std::function<std::int64_t()> countPending{};  // pending entries of the item store
  // After each successful run (the purge of expired trash): how many items it removed,
  // which then need a push of their own. Empty: none. A failure counts as 0.
  std::function<std::int64_t()> afterSync{};
  std::function<std::int64_t()> now{};         // ms since the epoch; empty: system clock
  std::function<i18n::Language()> language{};  // of the error texts; empty: English
  std::int64_t debounceMs = defaultDebounceMs;
  std::int64_t intervalMs = defaultIntervalMs;
};

class SyncScheduler : public std::enable_shared_from_this<SyncScheduler> {
 public:
  using Listener = std::function<void(const SyncStatus&)>;
  // Ready with the run's report; nullopt when no run was started (no engine, or stopped)
  // or the run failed (the status says why) or its engine was replaced meanwhile.
  using RunResult = std::shared_future<std::optional<SyncReport>>;

  static std::shared_ptr<SyncScheduler> create(bridge::TimerQueue& timers, SyncSchedulerOptions options = {});
  ~SyncScheduler();
  SyncScheduler(const SyncScheduler&) = delete;
  SyncScheduler& operator=(const SyncScheduler&) = delete;

  SyncStatus status() const;
  // Every change of the status calls every listener, in order of the changes. Answers the
  // operation that unsubscribes; once it returns, the listener is not called again.
  std::function<void()> subscribe(Listener listener);
  // Whether an engine is attached.
  bool active() const;

  // Replaces the engine (none: off) and requests a run with it at once. A run of the old
  // engine still in progress goes on; its outcome is dropped and a fresh run follows it.
  void attach(std::shared_ptr<ScheduledEngine> engine);
  // Attaches none, then waits until the run and the blob fetches in progress have ended.
  void detach();
  // True: the interval runs and a run starts at once; false: the interval stops.
  void setForeground(bool foreground);
  // Every local data change: refreshes the pending count and restarts the quiet period.
  void localChanged();
  // Starts a run, or joins the one in progress and asks for one more after it. Never
  // waits; wait on the answer off the interface's thread.
  RunResult syncNow();
  // Re-reads the pending count; a failure of the count is ignored.
  void refreshPending();
  // Makes sure an attachment's sealed blob is on this device, fetching it if need be.
  // Waits for the download. "Missing" without an engine or on any failure.
  BlobStatus ensureBlob(const core::BlobId& blobId);

 private:
  struct Run {
    std::shared_ptr<ScheduledEngine> engine;
    std::promise<std::optional<SyncReport>> promise;
    RunResult result = promise.get_future().share();
    bool started = false;  // guarded by mutex_; its engine's sync() has been called
  };
  struct Timer {
    bridge::TimerId id = 0;
    std::uint64_t generation = 0;  // tells a firing that was cancelled too late from a live one
  };

  SyncScheduler(bridge::TimerQueue& timers, SyncSchedulerOptions options);

  bool stoppedLocked() const;
  RunResult requestRunLocked();
  void execute(const std::shared_ptr<Run>& run);
  // Settles the run; a follow-up is requested when its engine was replaced, or when more
  // was asked for during a run that succeeded.
  void finishLocked(const std::shared_ptr<Run>& run, bool succeeded, std::optional<SyncReport> report);
  void attachLocked(std::shared_ptr<ScheduledEngine> engine);
  void armIntervalLocked();
  void clearTimersLocked();
  // Schedules `fire` on this scheduler after `delayMs`, replacing what `timer` held.
  void restartLocked(Timer& timer, std::int64_t delayMs, void (SyncScheduler::*fire)(std::uint64_t));
  void cancelLocked(Timer& timer);
  void debounceFired(std::uint64_t generation);
  void intervalFired(std::uint64_t generation);
  std::optional<std::int64_t> countPending() const;
  void notifyApplied() const;
  // Tells the listeners the status if it changed since they were last told.
  void publish();
  std::int64_t now() const;
  i18n::Language language() const;

  bridge::TimerQueue& timers_;
  const SyncSchedulerOptions options_;

  mutable std::mutex mutex_;
  SyncStatus status_;                        // guarded by mutex_
  std::shared_ptr<ScheduledEngine> engine_;  // guarded by mutex_
  std::shared_ptr<Run> current_;             // guarded by mutex_; the run in progress
  bool again_ = false;                       // guarded by mutex_
  bool foreground_ = false;                  // guarded by mutex_
  Timer debounce_;                           // guarded by mutex_
  Timer interval_;                           // guarded by mutex_
  int fetches_ = 0;                          // guarded by mutex_; blob fetches in progress
  std::condition_variable fetchesEnded_;     // with mutex_

  // Held while listeners are told, so that notifications keep the order of the changes;
  // recursive, since a listener may change the status in turn.
  std::recursive_mutex notifying_;
  std::vector<std::pair<int, Listener>> listeners_;  // guarded by notifying_
  int nextListener_ = 1;                             // guarded by notifying_
  SyncStatus delivered_;                             // guarded by notifying_
  bool publishing_ = false;                          // guarded by notifying_
  bool republish_ = false;                           // guarded by notifying_
};

}  // namespace kn::sync
