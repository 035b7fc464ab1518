#pragma once
// What the sync scheduler drives: an account's sync engine as the bootstrap hands it over,
// possibly wrapped (to tell the interface about conflict copies). Both calls follow
// SyncEngine's contract: synchronous, callable from any thread, runs never overlap.

#include "sync/engine/sync_engine.h"

namespace kn::sync {

class ScheduledEngine {
 public:
  virtual ~ScheduledEngine() = default;
  virtual SyncReport sync() = 0;
  virtual BlobStatus ensureBlob(const core::BlobId& blobId) = 0;
};

}  // namespace kn::sync
