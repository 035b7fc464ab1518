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
// Attachment blobs travel beside the items (blob_sync.h): uploaded before their resource
// items, downloaded when missing, deleted on the target once nothing needs them.
//
// Threads: `sync` may be called from any thread; runs never overlap, a call waits for the
// run before it, and a failed run does not block the next. `ensureBlob` is not queued
// behind runs. A pull opens each page's items on up to four threads of its own and applies
// them in the page's order. The store, the target, the blob store and the clock must
// outlive the engine.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/crypto/vault_keys.h"
#include "core/store/item_store.h"
#include "sync/engine/blob_sync.h"
#include "sync/engine/sync_report.h"
#include "sync/engine/sync_run.h"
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
  // The local blob store; null: no blob is uploaded or downloaded.
  bridge::HostBridge::Blobs* blobs = nullptr;
};

class SyncEngine {
 public:
  SyncEngine(core::ItemStore& store, SyncTarget& target, core::VaultKeys keys, SyncEngineOptions options = {});

  SyncReport sync();
  BlobStatus ensureBlob(const core::BlobId& blobId) { return blobSync_.ensureBlob(blobId); }

 private:
  struct Pause {
    std::int64_t resetAt = 0;
    std::int64_t probeAt = 0;
  };

  SyncReport run();
  void setHardPause(SyncRun& run, const TrafficHardLimitError& error);
  void pullAll(SyncRun& run);
  void applyRemote(core::StoreTransaction& tx, SyncRun& run, const core::ItemId& id, std::int64_t rev,
                   const core::Item& remote);
  // Stores the merge of the entry's current with `base.item` against `ancestor`, and the
  // conflict copy it makes; a result that differs from the base stays pending with `sent`.
  void mergeAndStore(core::StoreTransaction& tx, SyncRun& run, const core::StoreEntry& entry,
                     const core::Item* ancestor, const core::BaseRecord& base, const std::vector<core::Item>& sent);
  void settleOvertaken(core::StoreTransaction& tx, SyncRun& run, const core::StoreEntry& entry,
                       const core::Item& applied);
  void saveRevisionIfReplaced(core::StoreTransaction& tx, const core::StoreEntry& entry, const core::Item& next);
  bool pushRound(SyncRun& run);
  // `written[k]` is the entry of change k as the push round stored it.
  bool sendBatch(SyncRun& run, std::vector<PushChange> changes, std::vector<core::StoreEntry> written);
  std::int64_t pendingCount();
  std::int64_t now() const;

  core::ItemStore& store_;
  SyncTarget& target_;
  const core::VaultKeys keys_;
  const SyncEngineOptions options_;
  std::mutex runs_;                 // held for a whole run: the queue of sync() calls
  std::optional<Pause> hardPause_;  // guarded by runs_
  BlobSync blobSync_;
};

}  // namespace kn::sync
