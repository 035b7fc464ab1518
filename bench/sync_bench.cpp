// The sync engine end to end (sealing, the store, bookkeeping) against the in-process
// target: a vault of notes with small attachments pushed from one device to an empty
// target, pulled into a fresh second device, then a steady-state round of changed notes
// each way, and runs with nothing to do. Environment: KN_BENCH_NOTES (default 10000),
// KN_BENCH_ATTACHMENTS (default 500), KN_BENCH_CHANGED (default 100; 0 leaves out the
// steady state and the runs with nothing to do, so a profile holds the first two alone),
// KN_BENCH_RUNS (rounds of push and pull, default 5).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "core/crypto/crypto_init.h"
#include "sync_bench_support.h"
#include "testing/memory_target.h"

namespace {

using namespace kn;
using bench::SyncDevice;
using bench::timedSync;
using Timed = bench::TimedSync;

constexpr int kNoOpRuns = 21;

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

void changeNotes(SyncDevice& device, long count) {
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

double medianNoOp(SyncDevice& device) {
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
      "%-34s %8lld items %9.1f ms %9.0f items/s %9.1f ms cpu (%.1f all threads)  (pushed %lld, pulled %lld, blobs up "
      "%lld, down %lld)\n",
      what, static_cast<long long>(items), run.ms, items / (run.ms / 1000), run.cpuMs, run.processCpuMs,
      static_cast<long long>(run.report.pushed), static_cast<long long>(run.report.pulled),
      static_cast<long long>(run.report.blobsUploaded), static_cast<long long>(run.report.blobsDownloaded));
}

// Items per second of a run that moved `items`.
double rate(const Timed& run, std::int64_t items) { return items / (run.ms / 1000); }

void printRates(const char* what, const std::vector<double>& rates, double goal) {
  const kn::bench::Spread spread = kn::bench::spreadOf(rates);
  const double worst = *std::min_element(rates.begin(), rates.end());
  std::printf("%-34s min %6.0f / median %6.0f items/s over %zu runs   (goal: >= %.0f in every run: %s)\n", what,
              spread.min, spread.median, rates.size(), goal, bench::verdict(worst >= goal));
}

}  // namespace

int main() {
  const long notes = envNumber("KN_BENCH_NOTES", 10000);
  const long attachments = envNumber("KN_BENCH_ATTACHMENTS", 500);
  const long changed = envNumber("KN_BENCH_CHANGED", 100);
  const long runs = envNumber("KN_BENCH_RUNS", 5);
  constexpr double kGoal = 5000;
  core::initCrypto();
  const core::VaultKeys keys = core::deriveVaultKeys(core::newMasterKey());
  std::printf("%s\n", kn::bench::machineLoad().c_str());

  // Each round pushes a new vault into its own empty target and pulls it into a fresh
  // device, so that pushes and pulls alternate under the same load.
  std::vector<double> pushRates, pullRates;
  for (long round = 1; round <= runs; ++round) {
    testing::MemoryTarget server;
    SyncDevice first(server, keys);
    bench::fillVault(first, keys, notes, attachments);
    const Timed push = timedSync(first);
    printRun("push to an empty target", push, push.report.pushed);
    pushRates.push_back(rate(push, push.report.pushed));

    SyncDevice second(server, keys);
    const Timed pull = timedSync(second);
    printRun("pull into a fresh device", pull, pull.report.pulled);
    pullRates.push_back(rate(pull, pull.report.pulled));
    if (round < runs || changed == 0) continue;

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
  }
  printRates("push to an empty target", pushRates, kGoal);
  printRates("pull into a fresh device", pullRates, kGoal);
  std::printf("%s\n", kn::bench::machineLoad().c_str());
  return 0;
}
