// Dropbox sync end to end over real HTTP: device A pushes a vault of notes with small
// attachments through the host's relay into a folder on the loopback Dropbox stand-in,
// then a fresh device B connected to the same folder pulls it all. Pulls read item files
// four at a time, so they are measured against the items-per-second goal; pushes write
// one file per request, one after another, so they report requests per item and the
// time of each request. Processor time is split between sealing (the same items sealed
// or opened apart on this thread), the store (the engine's store work and the item
// cache), the relay (every HTTP exchange, on whichever thread made it) and the server
// with the rest (every other thread of the process).
// Environment: KN_BENCH_DROPBOX_NOTES (default 10000), KN_BENCH_DROPBOX_ATTACHMENTS (500).

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/crypto/crypto_init.h"
#include "sync/dropbox/dropbox_target.h"
#include "sync/dropbox/dropbox_token_source.h"
#include "sync_bench_support.h"
#include "testing/dropbox_relay.h"
#include "testing/dropbox_server/dropbox_server.h"
#include "testing/temp_dir.h"
#include "vault_generator.h"

namespace {

using namespace kn;
using bench::Meter;
using bench::SteadyClock;
using bench::threadCpuMs;

constexpr double kGoalPullItemsPerSecond = 2000;

// One device connected to the folder: its own token source and target, every call, HTTP
// exchange and item-cache access metered.
struct DropboxDevice {
  DropboxDevice(kn::testing::DropboxServer& server, const core::VaultKeys& keys)
      : endpoints{.api = server.apiUrl(), .content = server.contentUrl(), .authorize = server.authorizeUrl()},
        tokens({.appKey = server.appKey(),
                .refreshToken = server.issueTokens().refreshToken,
                .fetch = meteredFetch(),
                .endpoints = endpoints}),
        target({.token = [this](bool force) { return tokens.getAccessToken(force); },
                .kv = {[this](const std::string& key) {
                         return cache.measure([&] { return store().getKv("dbx:" + key); });
                       },
                       [this](const std::string& key, const std::optional<std::string>& value) {
                         cache.measure([&] { store().setKv("dbx:" + key, value); });
                       },
                       [this](const sync::KvValues& values) {
                         cache.measure([&] { sync::prefixedStoreKv(store(), "dbx:").setMany(values); });
                       }},
                .fetch = meteredFetch(),
                .endpoints = endpoints}),
        metered(target, calls),
        device(std::make_unique<bench::SyncDevice>(metered, keys)) {
    testing::admitDropboxRelay(device->host.host.commands(), server);
  }

  sync::DropboxEndpoints endpoints;
  Meter calls, http, cache;
  sync::DropboxTokenSource tokens;
  sync::DropboxTarget target;
  bench::MeteredTarget metered;
  std::unique_ptr<bench::SyncDevice> device;  // made after the target it syncs through

 private:
  core::ItemStore& store() { return *device->store; }
  // Reaches the device's relay only once the device exists.
  sync::Fetch meteredFetch() {
    return [this](const std::string& url, bridge::FetchInit init) {
      return http.measure([&] { return device->host.bridge.fetch(url, std::move(init)); });
    };
  }
};

struct Run {
  sync::SyncReport report;
  double ms = 0, cpuMs = 0, processCpuMs = 0;
  Meter::Totals calls, http, cache;
  std::map<std::string, long> requests;  // "host /2/endpoint" → count
};

template <typename Sync>
Run measuredRun(kn::testing::DropboxServer& server, DropboxDevice& device, Sync&& sync) {
  const Meter::Totals calls = device.calls.totals(), http = device.http.totals(), cache = device.cache.totals();
  const std::size_t requestsBefore = server.requests().size();
  const auto start = SteadyClock::now();
  const double cpuStart = threadCpuMs(), processStart = bench::processCpuMs();
  Run run;
  run.report = sync();
  run.ms = bench::msSince(start);
  run.cpuMs = threadCpuMs() - cpuStart;
  run.processCpuMs = bench::processCpuMs() - processStart;
  run.calls = device.calls.totals() - calls;
  run.http = device.http.totals() - http;
  run.cache = device.cache.totals() - cache;
  const std::vector<std::string> requests = server.requests();
  for (std::size_t k = requestsBefore; k < requests.size(); ++k) ++run.requests[requests[k]];
  return run;
}

void printRun(const char* what, const Run& run, std::int64_t items, double sealingMs, bool pulling) {
  const double perSecond = items / (run.ms / 1000);
  std::printf("%-30s %7lld items %9.1f ms %8.0f items/s", what, static_cast<long long>(items), run.ms, perSecond);
  if (pulling) {
    std::printf("   (goal: >= %.0f items/s: %s)", kGoalPullItemsPerSecond,
                bench::verdict(perSecond >= kGoalPullItemsPerSecond));
  }
  std::printf("\n");
  const auto [total, kinds] = bench::summarize(run.requests);
  std::printf("  %ld requests, %.2f per item (%s); blobs up %lld, down %lld\n", total,
              items > 0 ? static_cast<double>(total) / static_cast<double>(items) : 0.0, kinds.c_str(),
              static_cast<long long>(run.report.blobsUploaded), static_cast<long long>(run.report.blobsDownloaded));
  std::printf("  wall time: %.0f ms in %ld target calls, %.0f ms in the engine and the store between them\n",
              run.calls.ms, run.calls.calls, run.ms - run.calls.ms);
  std::printf("  %.2f ms wall per request on average; %.2f ms of it in the relay's processor time\n",
              run.http.calls > 0 ? run.http.ms / static_cast<double>(run.http.calls) : 0.0,
              run.http.calls > 0 ? run.http.cpuMs / static_cast<double>(run.http.calls) : 0.0);
  // The engine thread's time outside its target calls is the engine's store work, plus
  // the sealing on a push (a pull opens its items on helper threads); the item cache and
  // the relay are metered on every thread that used them.
  const double engineStore = run.cpuMs - run.calls.cpuMs - (pulling ? 0 : sealingMs);
  const double store = engineStore + run.cache.cpuMs;
  const double serverAndRest = run.processCpuMs - sealingMs - store - run.http.cpuMs;
  std::printf(
      "  where the processor time goes (%.0f ms in all): sealing %.0f (measured apart) + store %.0f (engine %.0f, "
      "item cache %.0f in %ld calls) + relay %.0f + server and the rest %.0f; waiting for answers %.0f ms wall of "
      "%.0f in HTTP\n",
      run.processCpuMs, sealingMs, store, engineStore, run.cache.cpuMs, run.cache.calls, run.http.cpuMs, serverAndRest,
      run.http.ms - run.http.cpuMs, run.http.ms);
}

}  // namespace

int main() {
  core::initCrypto();
  const core::VaultKeys keys = core::deriveVaultKeys(core::newMasterKey());
  const long notes = bench::envNumber("KN_BENCH_DROPBOX_NOTES", 10000);
  const long attachments = bench::envNumber("KN_BENCH_DROPBOX_ATTACHMENTS", 500);

  kn::testing::TempDir serverDir;
  kn::testing::DropboxServer server({.dataDir = serverDir.path()});

  DropboxDevice a(server, keys);
  bench::fillVault(*a.device, keys, notes, attachments);
  const std::vector<core::Item> items = bench::currentItems(*a.device->store);
  const Run push = measuredRun(server, a, [&] { return a.device->engine.sync(); });
  printRun("push from device A", push, push.report.pushed, bench::sealingCpuMs(keys, items, false), false);

  DropboxDevice b(server, keys);
  const Run pull = measuredRun(server, b, [&] { return b.device->engine.sync(); });
  printRun("pull into a fresh device B", pull, pull.report.pulled, bench::sealingCpuMs(keys, items, true), true);
  return 0;
}
