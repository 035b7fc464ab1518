#pragma once
// What the sync scheduler publishes about synchronisation: one record the settings, the
// sidebar and the account manager read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kn::sync {

enum class SyncPhase {
  Off,      // no engine attached
  Idle,     // the last run succeeded, or none has ended yet
  Syncing,  // a run is in progress
  Error,    // the last run failed; the interval or the next edit retries it
  Auth,     // the session or token is refused: stopped until another engine is attached
  Deleted,  // the account no longer exists: stopped until the account manager detaches
};

// "off", "idle", "syncing", "error", "auth" or "deleted".
std::string_view phaseName(SyncPhase phase);

struct SyncStatus {
  SyncPhase phase = SyncPhase::Off;
  std::optional<std::int64_t> lastSyncAt;          // end of the last successful run
  std::optional<std::string> error;                // user text of the last failure
  std::int64_t pending = 0;                        // local changes not yet acknowledged
  bool quotaExceeded = false;                      // from the last report
  std::optional<std::int64_t> trafficResetAt;      // blob transfers paused until then
  std::optional<std::int64_t> trafficHardResetAt;  // all sync paused until then
  std::int64_t tooLarge = 0;                       // items not sent because of size, last report

  bool operator==(const SyncStatus&) const = default;
};

}  // namespace kn::sync
