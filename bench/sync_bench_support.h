#pragma once
// What the sync benchmarks share: a device over a temporary vault syncing through any
// target on a hand-moved clock, the vault of notes with small attachments they move,
// and the timing of one run on the calling thread.

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/crypto/vault_keys.h"
#include "core/store/item_store.h"
#include "sync/engine/sync_engine.h"
#include "testing/test_host.h"

namespace kn::bench {

inline constexpr std::int64_t kSyncT0 = 1700000000000;

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start);
// The calling thread's processor time: beside the wall time it stays comparable on a
// machine shared with other work.
double threadCpuMs();

struct SyncDevice {
  SyncDevice(sync::SyncTarget& target, const core::VaultKeys& keys);

  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store;
  std::int64_t clock = kSyncT0;
  sync::SyncEngine engine;
};

// Writes `notes` notes with bodies of a few hundred characters of words and
// `attachments` resources of 1 to 4 KB as the repository would: every item new and
// pending. Deterministic.
void fillVault(SyncDevice& device, const core::VaultKeys& keys, long notes, long attachments);

struct TimedSync {
  sync::SyncReport report;
  double ms;
  double cpuMs;
};

// One run on this thread, with its wall and processor time.
TimedSync timedSync(SyncDevice& device);

}  // namespace kn::bench
