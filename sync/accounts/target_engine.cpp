/*
 * Builds the sync engine over the target it co-owns; target_ is declared first, so it outlives
 * engine_.
 */
#include "sync/accounts/target_engine.h"

namespace kn::sync {

TargetEngine::TargetEngine(core::ItemStore& store, std::shared_ptr<SyncTarget> target, const core::VaultKeys& keys,
                           SyncEngineOptions options)
    : target_(std::move(target)), engine_(store, *target_, keys, std::move(options)) {}

}  // namespace kn::sync
