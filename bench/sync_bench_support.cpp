/*
 * Supports the sync benchmarks with repeatable data, a device to sync and the clocks to time it. A
 * caller builds a device over a target, fills its vault and times a sync run; when that target is
 * the metering wrapper, the engine's calls pass through a meter that adds up their wall and
 * processor time. Meter totals are shared between threads under a mutex, so a caller can take them
 * before and after a run and subtract.
 */
#include "sync_bench_support.h"

#include <time.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/crypto/blob_seal.h"
#include "core/crypto/item_seal.h"

namespace kn::bench {
namespace {

// Bodies of a few hundred characters of words, like short notes.
std::string noteBody(std::mt19937& random) {
  static const char* const words[] = {"meeting", "list",   "idea",   "draft",  "garden", "заметка", "план",
                                      "книга",   "recipe", "travel", "budget", "code",   "call",    "погода"};
  std::string body;
  const int count = std::uniform_int_distribution<int>(40, 90)(random);
  for (int n = 0; n < count; ++n) {
    body += words[random() % std::size(words)];
    // Every twelfth word ends a line: n = 11, 23, 35 and so on get a newline, the others a space.
    body += n % 12 == 11 ? "\n" : " ";
  }
  return body;
}

}  // namespace

double msSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Seconds and nanoseconds both become milliseconds: 2 s and 500000000 ns give 2000 + 500 = 2500.
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The map's order makes the text stable: {"GET /a": 2, "POST /b": 3} gives total 5 and "GET /a 2,
// POST /b 3". An empty map leaves 0 and an empty string.
RequestSummary summarize(const std::map<std::string, long>& requests) {
  RequestSummary summary;
  for (const auto& [kind, count] : requests) {
    summary.total += count;
    summary.kinds += (summary.kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  }
  return summary;
}

Meter::Totals Meter::totals() const {
  std::lock_guard lock(mutex_);
  return totals_;
}

// Runs from the destructor of measure's local guard, so a call that throws is counted too. The
// lock covers only these sums, not the measured call, so metered calls can overlap.
void Meter::add(double ms, double cpuMs) {
  std::lock_guard lock(mutex_);
  ++totals_.calls;
  totals_.ms += ms;
  totals_.cpuMs += cpuMs;
}

sync::PullPage MeteredTarget::pull(const sync::PullRequest& r) {
  return meter_.measure([&] { return inner_.pull(r); });
}
std::vector<sync::PushResult> MeteredTarget::push(const std::vector<sync::PushChange>& c) {
  return meter_.measure([&] { return inner_.push(c); });
}
void MeteredTarget::putBlob(const core::BlobId& id, std::span<const std::uint8_t> bytes) {
  meter_.measure([&] { inner_.putBlob(id, bytes); });
}
std::optional<core::Bytes> MeteredTarget::getBlob(const core::BlobId& id) {
  return meter_.measure([&] { return inner_.getBlob(id); });
}
void MeteredTarget::deleteBlob(const core::BlobId& id, std::int64_t ifSeq) {
  meter_.measure([&] { inner_.deleteBlob(id, ifSeq); });
}
std::optional<core::KeyEnvelopeRecord> MeteredTarget::getKeyEnvelope() {
  return meter_.measure([&] { return inner_.getKeyEnvelope(); });
}
core::KeyEnvelopePut MeteredTarget::putKeyEnvelope(const std::string& envelope, std::int64_t expected) {
  return meter_.measure([&] { return inner_.putKeyEnvelope(envelope, expected); });
}

double sealingCpuMs(const core::VaultKeys& keys, const std::vector<core::Item>& items, bool opening) {
  std::vector<std::string> sealed;
  // Reserved before the clock starts, so growing the vector stays out of the sealing time.
  sealed.reserve(items.size());
  const double start = threadCpuMs();
  for (const core::Item& item : items) sealed.push_back(core::sealItem(keys, item));
  if (!opening) return threadCpuMs() - start;
  // Opening needs the sealed texts, so sealing has run either way; this second reading keeps it
  // out of the result.
  const double opened = threadCpuMs();
  for (std::size_t k = 0; k < items.size(); ++k) core::openItem(keys, items[k].id, sealed[k]);
  return threadCpuMs() - opened;
}

std::vector<core::Item> currentItems(core::ItemStore& store) {
  std::vector<core::Item> items;
  for (core::IdEntry& row : store.list()) items.push_back(std::move(row.entry.current));
  return items;
}

// Members initialize in declaration order: host, store, clock, engine. The engine reads the time
// through `this`, so later changes to `clock` reach it and the device must stay at its address.
SyncDevice::SyncDevice(sync::SyncTarget& target, const core::VaultKeys& keys)
    : store([this] {
        // The bridge boots before its driver is handed to the store.
        host.boot();
        return core::ItemStore::open(host.bridge.driver());
      }()),
      engine(*store, target, keys, {.now = [this] { return clock; }, .blobs = &host.bridge.blobs()}) {}

void fillVault(SyncDevice& device, const core::VaultKeys& keys, long notes, long attachments) {
  // A fixed seed, used only for note bodies, repeats the same sequence on each call.
  std::mt19937 random(7);
  std::vector<core::Item> items;
  for (long n = 0; n < attachments; ++n) {
    // The number makes each content distinct even where the padding length repeats: n = 0 gives 12
    // + 1000 = 1012 bytes, n = 2999 gives 15 + 3999 = 4014.
    const std::string content = "attachment " + std::to_string(n) + std::string(1000 + n % 3000, '.');
    core::SealedBlob sealed = core::sealBlob(keys, std::vector<std::uint8_t>(content.begin(), content.end()));
    device.host.bridge.blobs().put(sealed.blobId, sealed.data);
    items.push_back(core::newResource({.blobId = sealed.blobId,
                                       .mime = "text/plain",
                                       .size = static_cast<std::int64_t>(content.size()),
                                       .filename = "file" + std::to_string(n) + ".txt"},
                                      {.now = kSyncT0}));
  }
  for (long n = 0; n < notes; ++n) {
    items.push_back(
        core::newNote({.title = "Note " + std::to_string(n), .body = noteBody(random)}, {.now = kSyncT0 + n}));
  }
  // One transaction writes all the items, resources ahead of notes.
  device.store->transact([&](core::StoreTransaction& tx) {
    for (const core::Item& item : items) tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
  });
}

TimedSync timedSync(SyncDevice& device) {
  const auto start = SteadyClock::now();
  const double cpuStart = threadCpuMs();
  const double processStart = processCpuMs();
  sync::SyncReport report = device.engine.sync();
  // Braced initializers are evaluated left to right, so the report is moved first and the three
  // clocks are read after it.
  return {std::move(report), msSince(start), threadCpuMs() - cpuStart, processCpuMs() - processStart};
}

}  // namespace kn::bench
