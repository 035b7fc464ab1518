/*
 * Polls `attempt` until it gives a handle, with pauses that a stop request cuts short.
 */
#include "ui/shell/vault_lock_wait.h"

#include <condition_variable>
#include <mutex>

namespace kn::ui {

std::shared_ptr<void> waitForVaultLock(const VaultLockAttempt& attempt, const std::function<void()>& onWaiting,
                                       std::stop_token stop, std::chrono::milliseconds interval) {
  std::mutex mutex;
  std::condition_variable_any stopped;
  for (bool told = false; !stop.stop_requested();) {
    if (std::shared_ptr<void> lock = attempt()) return lock;
    if (!told && onWaiting) onWaiting();
    told = true;
    std::unique_lock guard(mutex);
    // The predicate stays false and nothing notifies, so only the interval or a stop ends the
    // pause.
    stopped.wait_for(guard, stop, interval, [] { return false; });
  }
  return nullptr;
}

}  // namespace kn::ui
