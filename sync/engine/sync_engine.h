#pragma once
// Brings the local item store and one sync target into agreement: pulls every remote
// change since the stored cursor and applies it (merging with unacknowledged local
// changes), then pushes local changes in rounds. Everything that crosses the target is
// sealed with the vault's item key.
//
// Success: a SyncReport; single unreadable or oversized items are reported, never raised.
// Failure: the error of the target (NetworkError, ApiError, ProtocolError) or of the store
// ends the run; what was applied before stays committed, since every pulled page and every
// push acknowledgement is its own store transaction. A hard traffic limit ends the run
// early with a report, and later runs return at once until the pause ends (at most an
// hour, then the target is probed again).
//
// Threads: `sync` may be called from any thread; runs never overlap, a call waits for the
// run before it, and a failed run does not block the next. The store, the target and the
// clock must outlive the engine.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/crypto/vault_keys.h"
#include "core/store/item_store.h"
#include "sync/engine/sync_report.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {

inline constexpr int defaultMaxPushRounds = 5;
inline constexpr std::size_t maxPushBatchChars = 8000000;
inline constexpr std::size_t maxSentVersions = 8;
inline constexpr std::int64_t maxPauseMs = 3600000;

struct SyncEngineOptions {
  std::function<std::int64_t()> now{};  // ms since the epoch; empty: the system clock
  int pullLimit = defaultPullLimit;     // cut to maxPullLimit
  int maxPushRounds = defaultMaxPushRounds;
  // Evaluated at every merge, so a language switch applies at once; empty: " (конфликт)".
  std::function<std::string()> conflictSuffix{};
};

class SyncEngine {
 public:
  SyncEngine(core::ItemStore& store, SyncTarget& target, core::VaultKeys keys, SyncEngineOptions options = {});

  SyncReport sync();

 private:
  struct Pause {
    std::int64_t resetAt = 0;
    std::int64_t probeAt = 0;
  };
  struct Run;

  SyncReport run();
  SyncReport hardLimitReport(SyncReport report, const TrafficHardLimitError& error);
  void pullAll(Run& run);
  void applyRemote(core::StoreTransaction& tx, Run& run, const core::ItemId& id, std::int64_t rev,
                   const core::Item& remote);
  void saveRevisionIfReplaced(core::StoreTransaction& tx, const core::StoreEntry& entry, const core::Item& next);
  bool pushRound(Run& run);
  bool sendBatch(Run& run, std::vector<PushChange> changes, std::vector<core::Item> sent);
  std::int64_t pendingCount();
  std::int64_t now() const;

  core::ItemStore& store_;
  SyncTarget& target_;
  const core::VaultKeys keys_;
  const SyncEngineOptions options_;
  std::mutex runs_;                 // held for a whole run: the queue of sync() calls
  std::optional<Pause> hardPause_;  // guarded by runs_
};

}  // namespace kn::sync
