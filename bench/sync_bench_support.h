#pragma once
// What the sync benchmarks share: a device over a temporary vault syncing through any
// target on a hand-moved clock, the vault of notes with small attachments they move,
// the timing of one run on the calling thread, and meters that split a run's time
// between the target calls, the HTTP exchanges and the rest.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
// The whole process's, every thread's included.
double processCpuMs();

const char* verdict(bool met);

// "N requests" and the kinds with their counts ("GET /v1/blobs 500, POST /v1/pull 53"),
// the way the HTTP benchmarks print them.
struct RequestSummary {
  long total = 0;
  std::string kinds;
};
RequestSummary summarize(const std::map<std::string, long>& requests);

// Time spent in one kind of call, wall and processor (of the thread that made the call),
// summed over every thread that makes such calls.
class Meter {
 public:
  struct Totals {
    long calls = 0;
    double ms = 0;
    double cpuMs = 0;

    Totals operator-(const Totals& before) const {
      return {calls - before.calls, ms - before.ms, cpuMs - before.cpuMs};
    }
  };

  template <typename F>
  auto measure(F&& f) {
    const auto start = SteadyClock::now();
    const double cpuStart = threadCpuMs();
    struct Stop {
      Meter& meter;
      SteadyClock::time_point start;
      double cpuStart;
      ~Stop() { meter.add(msSince(start), threadCpuMs() - cpuStart); }
    } stop{*this, start, cpuStart};
    return f();
  }
  Totals totals() const;

 private:
  void add(double ms, double cpuMs);

  mutable std::mutex mutex_;
  Totals totals_;  // guarded by mutex_
};

// Meters every call the engine makes of a target.
class MeteredTarget final : public sync::SyncTarget {
 public:
  MeteredTarget(sync::SyncTarget& inner, Meter& meter) : inner_(inner), meter_(meter) {}

  sync::PullPage pull(const sync::PullRequest& r) override;
  std::vector<sync::PushResult> push(const std::vector<sync::PushChange>& c) override;
  void putBlob(const core::BlobId& id, std::span<const std::uint8_t> bytes) override;
  std::optional<core::Bytes> getBlob(const core::BlobId& id) override;
  bool offersDeleteBlob() const override { return inner_.offersDeleteBlob(); }
  void deleteBlob(const core::BlobId& id, std::int64_t ifSeq) override;
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override;
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expected) override;

 private:
  sync::SyncTarget& inner_;
  Meter& meter_;
};

// Processor time of sealing `items` (or, `opening`, of reading their sealed texts back).
double sealingCpuMs(const core::VaultKeys& keys, const std::vector<core::Item>& items, bool opening);
std::vector<core::Item> currentItems(core::ItemStore& store);

// The host and the bridge straight over its command surface, as the app has them: the
// test host's invoker would record every statement of the run.
struct DeviceHost {
  testing::TempDir dir;
  host::Host host{testing::testHostConfig(dir.path())};
  bridge::HostBridge bridge{host.commands(), nullptr, host.config().dataDir.string()};

  void boot() { bridge.boot(); }
};

struct SyncDevice {
  SyncDevice(sync::SyncTarget& target, const core::VaultKeys& keys);

  DeviceHost host;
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
  double cpuMs;         // of this thread
  double processCpuMs;  // of every thread, the engine's helpers included
};

// One run on this thread, with its wall and processor time.
TimedSync timedSync(SyncDevice& device);

}  // namespace kn::bench
