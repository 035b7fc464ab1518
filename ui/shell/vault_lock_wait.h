#pragma once
// Waiting for the vault lock at start-up: kestrelnote-cli holds it while it writes (a
// long import, say), and the app waits for it instead of failing to start. Plain C++.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace kn::ui {

// Takes the vault lock without waiting: a handle that holds it until released, or null
// while another process holds it. May throw when the lock cannot be taken at all.
using VaultLockAttempt = std::function<std::shared_ptr<void>()>;

inline constexpr std::chrono::milliseconds kVaultLockRetry{500};

// Tries until the lock is taken, pausing `interval` between tries; `onWaiting` runs once,
// on the calling thread, before the first pause. Null when `stop` was requested first.
// Blocks: call it off the GUI thread.
std::shared_ptr<void> waitForVaultLock(const VaultLockAttempt& attempt, const std::function<void()>& onWaiting,
                                       std::stop_token stop, std::chrono::milliseconds interval = kVaultLockRetry);

}  // namespace kn::ui
