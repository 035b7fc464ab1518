/*
 * Runs an account's engine from the timer queue, one run at a time, and tells listeners when the
 * status changes. Requests meet in requestRunLocked, which starts a Run or sets again_ to ask for
 * another; execute calls the engine with mutex_ released, and finishLocked settles the run's
 * future and may start the next. Methods ending in Locked need mutex_ held. publish takes
 * notifying_ first and mutex_ inside it, so it must be called after mutex_ is released.
 */
#include "sync/scheduler/sync_scheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "sync/scheduler/sync_texts.h"

namespace kn::sync {
namespace {

// The future is ready at once, so a caller that waits on a refused request does not block.
SyncScheduler::RunResult noRun() {
  std::promise<std::optional<SyncReport>> promise;
  promise.set_value(std::nullopt);
  return promise.get_future().share();
}

}  // namespace

// Timer callbacks and unsubscribers use weak_from_this, which works only when a shared_ptr owns
// the scheduler.
std::shared_ptr<SyncScheduler> SyncScheduler::create(bridge::TimerQueue& timers, SyncSchedulerOptions options) {
  return std::shared_ptr<SyncScheduler>(new SyncScheduler(timers, std::move(options)));
}

SyncScheduler::SyncScheduler(bridge::TimerQueue& timers, SyncSchedulerOptions options)
    : timers_(timers), options_(std::move(options)) {}

SyncScheduler::~SyncScheduler() {
  std::lock_guard lock(mutex_);
  clearTimersLocked();
  // A run still waiting for the timer thread will never execute now.
  if (current_ && !current_->started) current_->promise.set_value(std::nullopt);
}

SyncStatus SyncScheduler::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// The listener is not told the current status here; it hears the next change. The returned
// function may outlive the scheduler and then does nothing. Both take notifying_, so once an
// unsubscribe from another thread returns, the listener is not running and will not be called
// again.
std::function<void()> SyncScheduler::subscribe(Listener listener) {
  std::lock_guard notify(notifying_);
  const int token = nextListener_++;
  listeners_.emplace_back(token, std::move(listener));
  return [self = weak_from_this(), token] {
    const std::shared_ptr<SyncScheduler> scheduler = self.lock();
    if (!scheduler) return;
    std::lock_guard unsubscribing(scheduler->notifying_);
    std::erase_if(scheduler->listeners_, [token](const auto& entry) { return entry.first == token; });
  };
}

bool SyncScheduler::active() const {
  std::lock_guard lock(mutex_);
  return engine_ != nullptr;
}

void SyncScheduler::attach(std::shared_ptr<ScheduledEngine> engine) {
  const bool attached = engine != nullptr;
  {
    std::lock_guard lock(mutex_);
    attachLocked(std::move(engine));
  }
  publish();
  if (attached) refreshPending();
}

// Returns once the old engine is idle: a started run has settled and no blob fetch is left. A run
// that had not started is settled by attachLocked, so its wait ends at once. Calling this from a
// listener or hook that execute runs would wait for itself.
void SyncScheduler::detach() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    run = current_;
    attachLocked(nullptr);
  }
  publish();
  if (run) run->result.wait();
  std::unique_lock lock(mutex_);
  fetchesEnded_.wait(lock, [this] { return fetches_ == 0; });
}

void SyncScheduler::attachLocked(std::shared_ptr<ScheduledEngine> engine) {
  clearTimersLocked();
  // A run that has not reached its engine yet is dropped rather than made to wait.
  if (current_ && !current_->started) {
    current_->promise.set_value(std::nullopt);
    current_.reset();
  }
  engine_ = std::move(engine);
  again_ = false;
  if (!engine_) {
    status_ = SyncStatus{};
    return;
  }
  // The phase must leave Auth or Deleted before requestRunLocked below, which refuses in those
  // phases. If the old engine's run is still going, that call only sets again_, and finishLocked
  // starts the new engine's run.
  status_.phase = current_ ? SyncPhase::Syncing : SyncPhase::Idle;
  status_.error.reset();
  status_.quotaExceeded = false;
  status_.trafficResetAt.reset();
  status_.trafficHardResetAt.reset();
  status_.tooLarge = 0;
  armIntervalLocked();
  requestRunLocked();
}

void SyncScheduler::setForeground(bool foreground) {
  {
    std::lock_guard lock(mutex_);
    if (foreground == foreground_) return;
    foreground_ = foreground;
    if (foreground) {
      armIntervalLocked();
      requestRunLocked();
    } else {
      // Only the interval stops in the background; a pending debounce still fires, so recent local
      // edits get their run.
      cancelLocked(interval_);
    }
  }
  publish();
}

void SyncScheduler::localChanged() {
  if (!active()) return;
  refreshPending();
  std::lock_guard lock(mutex_);
  // Each change restarts the delay, so a burst of edits leads to one run, debounceMs after the
  // last. The engine is checked again because it may have been detached while the lock was free.
  if (engine_ && !stoppedLocked()) restartLocked(debounce_, options_.debounceMs, &SyncScheduler::debounceFired);
}

// The future may belong to a run already under way; a further run then follows if that one
// succeeds. It yields nullopt when sync is off or stopped, or when the run fails, is dropped or
// loses its engine.
SyncScheduler::RunResult SyncScheduler::syncNow() {
  RunResult result;
  {
    std::lock_guard lock(mutex_);
    result = requestRunLocked();
  }
  publish();
  return result;
}

void SyncScheduler::refreshPending() {
  const std::optional<std::int64_t> pending = countPending();
  if (!pending) return;
  {
    std::lock_guard lock(mutex_);
    // Off stays at the initial status.
    if (!engine_) return;
    status_.pending = *pending;
  }
  publish();
}

BlobStatus SyncScheduler::ensureBlob(const core::BlobId& blobId) {
  std::shared_ptr<ScheduledEngine> engine;
  {
    std::lock_guard lock(mutex_);
    if (!engine_) return BlobStatus::Missing;
    engine = engine_;
    // Counted under the same lock that reads the engine, so detach either sees this fetch or has
    // already cleared the engine.
    ++fetches_;
  }
  BlobStatus result = BlobStatus::Missing;
  std::exception_ptr error;
  try {
    result = engine->ensureBlob(blobId);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    const SyncErrorInfo info = syncErrorInfo(error, language());
    std::lock_guard lock(mutex_);
    // An error from an engine that has since been replaced must not stop the new one. Other errors
    // leave the status alone, and the caller gets Missing.
    if (engine_ == engine && (info.auth || info.deleted)) {
      status_.phase = info.deleted ? SyncPhase::Deleted : SyncPhase::Auth;
      status_.error = info.message;
      if (info.deleted) clearTimersLocked();
    }
  }
  {
    std::lock_guard lock(mutex_);
    --fetches_;
  }
  fetchesEnded_.notify_all();
  publish();
  if (result == BlobStatus::Ok) notifyApplied();
  return result;
}

bool SyncScheduler::stoppedLocked() const {
  return status_.phase == SyncPhase::Auth || status_.phase == SyncPhase::Deleted;
}

SyncScheduler::RunResult SyncScheduler::requestRunLocked() {
  if (!engine_ || stoppedLocked()) return noRun();
  if (current_) {
    again_ = true;
    return current_->result;
  }
  auto run = std::make_shared<Run>();
  run->engine = engine_;
  current_ = run;
  status_.phase = SyncPhase::Syncing;
  status_.error.reset();
  timers_.schedule(0, [self = weak_from_this(), run] {
    if (const std::shared_ptr<SyncScheduler> scheduler = self.lock()) scheduler->execute(run);
  });
  return run->result;
}

void SyncScheduler::execute(const std::shared_ptr<Run>& run) {
  {
    std::lock_guard lock(mutex_);
    if (current_ != run) return;  // dropped before it started
    // From here on attachLocked leaves the run in place and detach waits for it.
    run->started = true;
  }
  std::optional<SyncReport> report;
  std::exception_ptr error;
  try {
    report = run->engine->sync();
  } catch (...) {
    error = std::current_exception();
  }
  const std::int64_t endedAt = now();
  const i18n::Language lang = language();
  bool attached = false;
  bool dataChanged = false;
  {
    std::lock_guard lock(mutex_);
    attached = engine_ == run->engine;
    if (attached && report) {
      status_.phase = SyncPhase::Idle;
      status_.lastSyncAt = endedAt;
      status_.error.reset();
      status_.pending = report->pendingLeft;
      status_.quotaExceeded = report->quotaExceeded;
      status_.trafficResetAt.reset();
      if (report->trafficLimit) status_.trafficResetAt = report->trafficLimit->resetAt;
      status_.trafficHardResetAt.reset();
      if (report->trafficHardLimit) status_.trafficHardResetAt = report->trafficHardLimit->resetAt;
      status_.tooLarge = static_cast<std::int64_t>(report->tooLarge.size());
      // Pushing alone changes nothing the interface shows, so only incoming changes, conflicts and
      // downloads count.
      dataChanged = report->pulled > 0 || report->conflicts > 0 || report->blobsDownloaded > 0;
    } else if (attached) {
      const SyncErrorInfo info = syncErrorInfo(error, lang);
      status_.phase = info.deleted ? SyncPhase::Deleted : info.auth ? SyncPhase::Auth : SyncPhase::Error;
      status_.error = info.message;
      if (info.auth || info.deleted) clearTimersLocked();
    }
  }
  publish();
  if (attached && report) {
    std::int64_t purged = 0;
    if (options_.afterSync) {
      try {
        purged = options_.afterSync();
      } catch (...) {
        purged = 0;
      }
    }
    if (purged > 0) {
      // The purge wrote tombstones that must be pushed.
      std::lock_guard lock(mutex_);
      // finishLocked turns this into one more run. If its own purge then returns 0 and nobody else
      // asks, the chain ends.
      again_ = true;
      dataChanged = true;
    }
    if (dataChanged) notifyApplied();
  } else if (attached) {
    refreshPending();
  }
  {
    std::lock_guard lock(mutex_);
    // The promise is settled after the hooks, so whoever waits on the run, detach included, finds
    // them finished.
    finishLocked(run, report.has_value(), attached ? report : std::nullopt);
  }
  publish();
}

void SyncScheduler::finishLocked(const std::shared_ptr<Run>& run, bool succeeded, std::optional<SyncReport> report) {
  const bool again = std::exchange(again_, false);
  if (current_ == run) current_.reset();
  run->promise.set_value(std::move(report));
  // A new engine gets its run whatever became of the old one. For the same engine a repeat needs
  // success; after a failure the request is dropped, so a failing engine is not called again at
  // once.
  if (engine_ && !stoppedLocked() && (engine_ != run->engine || (again && succeeded))) requestRunLocked();
}

void SyncScheduler::armIntervalLocked() {
  cancelLocked(interval_);
  if (engine_ && foreground_) restartLocked(interval_, options_.intervalMs, &SyncScheduler::intervalFired);
}

void SyncScheduler::clearTimersLocked() {
  cancelLocked(debounce_);
  cancelLocked(interval_);
}

void SyncScheduler::restartLocked(Timer& timer, std::int64_t delayMs, void (SyncScheduler::*fire)(std::uint64_t)) {
  cancelLocked(timer);
  // Read after cancelLocked has raised it. A callback already on its way when the timer is
  // cancelled carries the old number, say 4 against 5, and returns without acting.
  const std::uint64_t generation = timer.generation;
  timer.id = timers_.schedule(delayMs, [self = weak_from_this(), fire, generation] {
    if (const std::shared_ptr<SyncScheduler> scheduler = self.lock()) (scheduler.get()->*fire)(generation);
  });
}

void SyncScheduler::cancelLocked(Timer& timer) {
  if (timer.id) timers_.cancel(std::exchange(timer.id, 0));
  ++timer.generation;
}

void SyncScheduler::debounceFired(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != debounce_.generation) return;
    debounce_.id = 0;
    requestRunLocked();
  }
  publish();
}

void SyncScheduler::intervalFired(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != interval_.generation) return;
    interval_.id = 0;
    // Arms the next interval before asking for a run, so the period does not depend on how long
    // runs take.
    armIntervalLocked();
    requestRunLocked();
  }
  publish();
}

// Nullopt, from a missing or throwing counter, makes refreshPending keep the last known number.
std::optional<std::int64_t> SyncScheduler::countPending() const {
  if (!options_.countPending) return std::nullopt;
  try {
    return options_.countPending();
  } catch (...) {
    return std::nullopt;
  }
}

void SyncScheduler::notifyApplied() const {
  if (!options_.onApplied) return;
  try {
    options_.onApplied();
  } catch (...) {
    // The interface redraws at the next change; the scheduler must keep running.
  }
}

void SyncScheduler::publish() {
  std::lock_guard notify(notifying_);
  if (publishing_) {
    // A listener changed the status: told after this round, so the order holds.
    republish_ = true;
    return;
  }
  publishing_ = true;
  do {
    republish_ = false;
    const SyncStatus snapshot = status();
    // `continue` goes to the loop condition, so a change noted in republish_ still gets its round.
    if (snapshot == delivered_) continue;
    delivered_ = snapshot;
    // A copy, since a listener may unsubscribe itself or another while being told.
    const auto listeners = listeners_;
    for (const auto& [token, listener] : listeners) {
      // Checks the live list, so a listener removed earlier in this round is skipped although the
      // copy still holds it.
      const bool subscribed = std::any_of(listeners_.begin(), listeners_.end(),
                                          [token = token](const auto& entry) { return entry.first == token; });
      if (subscribed) listener(snapshot);
    }
  } while (republish_);
  publishing_ = false;
}

std::int64_t SyncScheduler::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

i18n::Language SyncScheduler::language() const { return options_.language ? options_.language() : i18n::Language::En; }

}  // namespace kn::sync
