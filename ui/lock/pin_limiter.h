#pragma once
// Wrong PINs are counted in the secret store and force growing waits, so neither
// guessing fast nor restarting the app gets more tries. Thread-safe: `attempt` runs off
// the GUI thread while the screen reads `remainingMs`.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "ui/lock/security_settings.h"

namespace kn::ui {

// The wait after `fails` wrong PINs in a row: none below 5, then 30 s doubling, at most
// one hour.
std::int64_t lockBackoff(int fails);

enum class PinVerdict { Ok, Wrong, Wait };

class PinAttemptLimiter {
 public:
  // `now` is a monotonic clock in milliseconds.
  PinAttemptLimiter(bridge::HostBridge::Secrets& secrets, std::function<std::int64_t()> now);

  // Starts the wait the stored count asks for, afresh (see readPinFails).
  void arm();
  // The same for a count read beforehand, off the GUI thread.
  void arm(int fails);
  // Milliseconds left; nothing while not armed yet.
  std::optional<std::int64_t> remainingMs() const;
  // Whole seconds left, rounded up; 1 while not armed yet.
  std::int64_t waitSec() const;
  // Answers Wait without checking while a wait is due; otherwise checks and stores the
  // new count (a failed store counts as the 5th failure).
  PinVerdict attempt(const PinRecord& record, std::string_view pin);

 private:
  bridge::HostBridge::Secrets& secrets_;
  std::function<std::int64_t()> now_;
  mutable std::mutex mutex_;
  std::optional<std::int64_t> waitUntil_;  // guarded by mutex_; nothing: not armed
};

}  // namespace kn::ui
