#pragma once
// The quit handshake. A close or exit request that no code asked for is refused and
// the page is asked with `quit-requested`; it answers quit_now (or hide_window) after
// saving, or quit_cancel. Unanswered, the request's watchdog ends the process. Each
// request has its own generation; only the newest watchdog can fire.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/lib/command_surface.h"
#include "host/lib/host.h"

namespace kn::host {

// One thread per request that waits `delay` and then fires, unless destroyed first
// (destruction wakes and joins every thread without firing).
class ThreadWatchdogs {
 public:
  explicit ThreadWatchdogs(std::chrono::milliseconds delay) : delay_(delay) {}
  ~ThreadWatchdogs();
  ThreadWatchdogs(const ThreadWatchdogs&) = delete;
  ThreadWatchdogs& operator=(const ThreadWatchdogs&) = delete;

  void start(std::function<void()> fire);

 private:
  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;             // guarded by mutex_
  std::vector<std::thread> threads_;  // guarded by mutex_
};

class QuitFlow {
 public:
  // Ends the process; in the app `_exit(0)`, so it never returns.
  using Exit = std::function<void()>;
  // Arranges for `fire` to run once the watchdog's time is up, on any thread.
  using WatchdogStarter = std::function<void(std::function<void()> fire)>;

  QuitFlow(HostState& state, CommandSurface& events, Exit exit, WatchdogStarter startWatchdog);

  // A close request, a signal or the session manager's save request. Once the quit is
  // confirmed it exits at once; otherwise it emits `quit-requested` and arms a watchdog.
  void requestExit();
  // quit_now and hide_window: confirms and exits.
  void quitNow();
  // quit_cancel: disarms the pending watchdog.
  void cancel();

  // quit_now, hide_window and quit_cancel on `surface`.
  void registerCommands(CommandSurface& surface);

 private:
  HostState& state_;
  CommandSurface& events_;
  Exit exit_;
  WatchdogStarter startWatchdog_;
};

// Flushes stdio and ends the process with status 0 without running destructors, which
// would race the threads still running commands.
[[noreturn]] void exitProcessNow();

}  // namespace kn::host
