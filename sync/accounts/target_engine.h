#pragma once
// The engine an account attaches to the scheduler: a SyncEngine together with the target
// it syncs to, so that the pair lives exactly as long as the scheduler keeps it.

#include <functional>
#include <memory>

#include "core/crypto/vault_keys.h"
#include "sync/engine/sync_engine.h"
#include "sync/engine/sync_target.h"
#include "sync/scheduler/scheduled_engine.h"

namespace kn::sync {

// Builds the engine for a target under the vault's current keys.
using EngineFactory =
    std::function<std::shared_ptr<ScheduledEngine>(std::shared_ptr<SyncTarget> target, const core::VaultKeys& keys)>;

class TargetEngine final : public ScheduledEngine {
 public:
  // The store (and the blob store named in `options`) must outlive the engine.
  TargetEngine(core::ItemStore& store, std::shared_ptr<SyncTarget> target, const core::VaultKeys& keys,
               SyncEngineOptions options = {});

  SyncReport sync() override { return engine_.sync(); }
  BlobStatus ensureBlob(const core::BlobId& blobId) override { return engine_.ensureBlob(blobId); }

 private:
  std::shared_ptr<SyncTarget> target_;
  SyncEngine engine_;
};

}  // namespace kn::sync
