/*
 * Slows down PIN guessing with a deadline and a failure count. The count lives in the secrets and
 * outlasts a restart; the deadline is in memory, guarded by the mutex, and arm() sets it anew.
 */
#include "ui/lock/pin_limiter.h"

#include <algorithm>

#include "ui/lock/pin_hash.h"

namespace kn::ui {
namespace {

constexpr std::int64_t kFirstWaitMs = 30000;
constexpr std::int64_t kLongestWaitMs = 3600000;

}  // namespace

std::int64_t lockBackoff(int fails) {
  if (fails < kPinFailsBeforeWait) return 0;
  std::int64_t wait = kFirstWaitMs;
  // Five failures give 30 s, six 60 s, and twelve 3840 s, cut to 3600. Stopping there keeps large
  // counts from overflowing.
  for (int n = kPinFailsBeforeWait; n < fails && wait < kLongestWaitMs; ++n) wait *= 2;
  return std::min(wait, kLongestWaitMs);
}

PinAttemptLimiter::PinAttemptLimiter(bridge::HostBridge::Secrets& secrets, std::function<std::int64_t()> now)
    : secrets_(secrets), now_(std::move(now)) {}

void PinAttemptLimiter::arm() { arm(readPinFails(secrets_)); }

void PinAttemptLimiter::arm(int fails) {
  std::lock_guard lock(mutex_);
  waitUntil_ = now_() + lockBackoff(fails);
}

std::optional<std::int64_t> PinAttemptLimiter::remainingMs() const {
  std::lock_guard lock(mutex_);
  if (!waitUntil_) return std::nullopt;
  return std::max<std::int64_t>(0, *waitUntil_ - now_());
}

std::int64_t PinAttemptLimiter::waitSec() const {
  const auto left = remainingMs();
  if (!left) return 1;
  // Rounds up, so 1 ms left still shows 1 s.
  return (*left + 999) / 1000;
}

PinVerdict PinAttemptLimiter::attempt(const PinRecord& record, std::string_view pin) {
  if (remainingMs().value_or(1) > 0) return PinVerdict::Wait;
  const bool ok = checkPin(pin, record);
  int count = kPinFailsBeforeWait;
  try {
    const int previous = parsePinFails(secrets_.get(kPinFailsSecret));
    count = ok ? 0 : previous + 1;
    secrets_.set(kPinFailsSecret, serializePinFails(count));
  } catch (const std::exception&) {
    // If the count cannot be kept, a wrong PIN still brings the first wait.
    count = kPinFailsBeforeWait;
  }
  std::lock_guard lock(mutex_);
  if (ok) {
    // Zero means armed without a wait; no value would block.
    waitUntil_ = 0;
    return PinVerdict::Ok;
  }
  waitUntil_ = now_() + lockBackoff(count);
  return PinVerdict::Wrong;
}

}  // namespace kn::ui
