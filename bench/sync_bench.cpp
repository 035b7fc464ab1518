// The sync engine end to end (sealing, the store, bookkeeping) against the in-process
// target: a vault of notes with small attachments pushed from one device to an empty
// target, pulled into a fresh second device, then a steady-state round of changed notes
// each way, and runs with nothing to do. Environment: KN_BENCH_NOTES (default 10000),
// KN_BENCH_ATTACHMENTS (default 500), KN_BENCH_CHANGED (default 100).

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/crypto/blob_seal.h"
#include "core/crypto/crypto_init.h"
#include "core/store/item_store.h"
#include "sync/engine/sync_engine.h"
#include "testing/memory_target.h"
#include "testing/test_host.h"

namespace {

using namespace kn;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kT0 = 1700000000000;
constexpr int kNoOpRuns = 21;

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The run happens on this thread: its processor time, beside the wall time, stays
// comparable on a machine shared with other work.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Device {
  explicit Device(sync::SyncTarget& target, const core::VaultKeys& keys)
      : engine(*store, target, keys, {.now = [this] { return clock; }, .blobs = &host.bridge.blobs()}) {}

  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store = [this] {
    host.boot();
    return core::ItemStore::open(host.bridge.driver());
  }();
  std::int64_t clock = kT0;
  sync::SyncEngine engine;
};

// Bodies of a few hundred characters of words, like short notes.
std::string noteBody(std::mt19937& random) {
  static const char* const words[] = {"meeting", "list",   "idea",   "draft",  "garden", "заметка", "план",
                                      "книга",   "recipe", "travel", "budget", "code",   "call",    "погода"};
  std::string body;
  const int count = std::uniform_int_distribution<int>(40, 90)(random);
  for (int n = 0; n < count; ++n) {
    body += words[random() % std::size(words)];
    body += n % 12 == 11 ? "\n" : " ";
  }
  return body;
}

// Writes the vault as the repository would: every item new and pending.
void fillVault(Device& device, const core::VaultKeys& keys, long notes, long attachments) {
  std::mt19937 random(7);
  std::vector<core::Item> items;
  for (long n = 0; n < attachments; ++n) {
    const std::string content = "attachment " + std::to_string(n) + std::string(1000 + n % 3000, '.');
    core::SealedBlob sealed = core::sealBlob(keys, std::vector<std::uint8_t>(content.begin(), content.end()));
    device.host.bridge.blobs().put(sealed.blobId, sealed.data);
    items.push_back(core::newResource({.blobId = sealed.blobId,
                                       .mime = "text/plain",
                                       .size = static_cast<std::int64_t>(content.size()),
                                       .filename = "file" + std::to_string(n) + ".txt"},
                                      {.now = kT0}));
  }
  for (long n = 0; n < notes; ++n) {
    items.push_back(core::newNote({.title = "Note " + std::to_string(n), .body = noteBody(random)}, {.now = kT0 + n}));
  }
  device.store->transact([&](core::StoreTransaction& tx) {
    for (const core::Item& item : items) tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
  });
}

void changeNotes(Device& device, long count) {
  device.clock += 60000;
  device.store->transact([&](core::StoreTransaction& tx) {
    long changed = 0;
    for (const core::Item& note : tx.listCurrent(core::ItemType::Note)) {
      if (changed++ == count) break;
      core::StoreEntry entry = *tx.get(note.id);
      entry.current = core::applyUpdate(entry.current, {{"body", note.body + "\nedited"}}, device.clock);
      if (!entry.pending) entry.pending = core::PendingChange{};
      tx.put(note.id, entry);
    }
  });
}

struct Timed {
  sync::SyncReport report;
  double ms;
  double cpuMs;
};

Timed timedSync(Device& device) {
  const auto start = Clock::now();
  const double cpuStart = threadCpuMs();
  sync::SyncReport report = device.engine.sync();
  return {std::move(report), msSince(start), threadCpuMs() - cpuStart};
}

double medianNoOp(Device& device) {
  std::vector<double> times;
  for (int n = 0; n < kNoOpRuns; ++n) {
    const Timed run = timedSync(device);
    if (run.report.pulled != 0 || run.report.pushed != 0) std::fprintf(stderr, "a no-op run moved items\n");
    times.push_back(run.ms);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void printRun(const char* what, const Timed& run, std::int64_t items) {
  std::printf(
      "%-34s %8lld items %9.1f ms %9.0f items/s %9.1f ms cpu  (pushed %lld, pulled %lld, blobs up %lld, down %lld)\n",
      what, static_cast<long long>(items), run.ms, items / (run.ms / 1000), run.cpuMs,
      static_cast<long long>(run.report.pushed), static_cast<long long>(run.report.pulled),
      static_cast<long long>(run.report.blobsUploaded), static_cast<long long>(run.report.blobsDownloaded));
}

}  // namespace

int main() {
  const long notes = envNumber("KN_BENCH_NOTES", 10000);
  const long attachments = envNumber("KN_BENCH_ATTACHMENTS", 500);
  const long changed = envNumber("KN_BENCH_CHANGED", 100);
  core::initCrypto();
  const core::VaultKeys keys = core::deriveVaultKeys(core::newMasterKey());
  testing::MemoryTarget server;

  Device first(server, keys);
  fillVault(first, keys, notes, attachments);
  const Timed push = timedSync(first);
  printRun("push to an empty target", push, push.report.pushed);

  Device second(server, keys);
  const Timed pull = timedSync(second);
  printRun("pull into a fresh device", pull, pull.report.pulled);

  // The first device's own pushes come back once; settle it before measuring.
  first.engine.sync();
  changeNotes(first, changed);
  const Timed pushChanged = timedSync(first);
  printRun("steady state: push changed notes", pushChanged, pushChanged.report.pushed);
  const Timed pullChanged = timedSync(second);
  printRun("steady state: pull changed notes", pullChanged, pullChanged.report.pulled);
  first.engine.sync();

  std::printf("%-34s %9.2f ms (median of %d, %ld items in the vault)\n", "run with nothing to do", medianNoOp(second),
              kNoOpRuns, notes + attachments);
  return 0;
}
