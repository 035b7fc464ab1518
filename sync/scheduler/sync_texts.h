#pragma once
// The user's texts about synchronisation: what a failed run or blob fetch means, and the
// one status line shown under the account and in the sidebar. Pure functions, callable
// from any thread.

#include <cstdint>
#include <exception>
#include <string>

#include "i18n/language.h"
#include "sync/scheduler/sync_status.h"

namespace kn::sync {

struct SyncErrorInfo {
  std::string message;   // the user text
  bool auth = false;     // the session or token is refused: sign in again
  bool deleted = false;  // the account no longer exists
};

// Classifies an error of a run, an ensureBlob or anything else thrown at the scheduler.
SyncErrorInfo syncErrorInfo(const std::exception_ptr& error, i18n::Language language);

// The status line; empty while off. `now` decides whether the last sync was today (local
// calendar). Traffic dates are shown in UTC, since the server resets them at UTC midnight.
std::string syncStatusText(const SyncStatus& status, i18n::Language language, std::int64_t now);

}  // namespace kn::sync
