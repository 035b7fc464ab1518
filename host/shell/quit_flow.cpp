/*
 * Asks for confirmation before the process ends, with a timed fallback. requestExit takes a new
 * generation, publishes the question and starts a watchdog holding that number. A cancel or a
 * later request moves the number on, so the older watchdog does nothing when it fires.
 */
#include "host/shell/quit_flow.h"

#include <unistd.h>

#include <cstdio>

namespace kn::host {

ThreadWatchdogs::~ThreadWatchdogs() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  stop_.notify_all();
  // Joined without the mutex: a waiting thread has to take it again before it can leave wait_for.
  for (auto& t : threads) t.join();
}

void ThreadWatchdogs::start(std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back([this, fire = std::move(fire)] {
    {
      std::unique_lock waiting(mutex_);
      // True means stopping_ was set; on a timeout the lock is released before fire runs.
      if (stop_.wait_for(waiting, delay_, [this] { return stopping_; })) return;
    }
    fire();
  });
}

QuitFlow::QuitFlow(HostState& state, CommandSurface& events, Exit exit, WatchdogStarter startWatchdog)
    : state_(state), events_(events), exit_(std::move(exit)), startWatchdog_(std::move(startWatchdog)) {}

void QuitFlow::requestExit() {
  if (state_.quitConfirmed.load()) {
    exit_();
    return;
  }
  // Taken before publishing, so a cancel sent while the event is handled already outdates the
  // watchdog armed below.
  const std::uint64_t generation = state_.quitGeneration.fetch_add(1) + 1;
  events_.publish("quit-requested", nullptr);
  startWatchdog_([this, generation] {
    if (state_.quitGeneration.load() != generation) return;
    state_.quitConfirmed.store(true);
    exit_();
  });
}

void QuitFlow::quitNow() {
  state_.quitConfirmed.store(true);
  exit_();
}

void QuitFlow::cancel() { state_.quitGeneration.fetch_add(1); }

void QuitFlow::registerCommands(CommandSurface& surface) {
  surface.registerCommand("quit_now", [this](Request&) {
    quitNow();
    return Answer::json();
  });
  surface.registerCommand("hide_window", [this](Request&) {
    quitNow();
    return Answer::json();
  });
  surface.registerCommand("quit_cancel", [this](Request&) {
    cancel();
    return Answer::json();
  });
}

void exitProcessNow() {
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace kn::host
