// Cloud sync end to end over real HTTP: device A pushes a vault of notes with small
// attachments through the host's relay to the loopback cloud server, then a fresh device
// B signed in to the same account pulls it all. For each run: items per second beside
// the goal, the requests it made, and where the time went. The engine thread's processor
// time is split by meters around the target calls and the HTTP exchanges; sealing is
// measured apart (the same items sealed or opened on this thread); whatever the other
// threads burn is the server's, and on a pull also the opening of the pulled items.
// Then, with KN_BENCH_VAULT_SYNC=1, the first sync of the generated benchmark vault onto
// a fresh device (its size and place as the vault generator reads them: KN_BENCH_NOTES,
// default 100000, and KN_BENCH_DIR).
// Environment: KN_BENCH_CLOUD_NOTES (default 10000), KN_BENCH_CLOUD_ATTACHMENTS (500).

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/item_seal.h"
#include "core/crypto/test_support.h"
#include "host/lib/host.h"
#include "sync/cloud/auth_client.h"
#include "sync/cloud/cloud_client.h"
#include "sync_bench_support.h"
#include "testing/cloud_server/cloud_server.h"
#include "testing/temp_dir.h"
#include "testing/test_host.h"
#include "vault_generator.h"

namespace {

using namespace kn;
namespace fs = std::filesystem;
using bench::currentItems;
using bench::Meter;
using bench::MeteredTarget;
using bench::processCpuMs;
using bench::sealingCpuMs;
using bench::SteadyClock;
using bench::SyncDevice;
using bench::threadCpuMs;
using bench::verdict;

constexpr double kGoalItemsPerSecond = 2000;
constexpr double kGoalFirstSyncSeconds = 60;
const std::string kEmail = "bench@example.com";
const std::string kPassword = "bench password";

// The server, the relay, and one metered session per device.
class Cloud {
 public:
  Cloud() {
    kn::testing::CloudServerOptions options;
    options.dataDir = serverDir_.path();
    server_ = std::make_unique<kn::testing::CloudServer>(options);
    host::HostConfig config = kn::testing::testHostConfig(relayDir_.path());
    config.apiUrl = server_->baseUrl();
    relayHost_ = std::make_unique<host::Host>(config);
    bridge_ = std::make_unique<bridge::HostBridge>(relayHost_->commands());
  }

  struct Session {
    Meter calls, http;
    std::unique_ptr<sync::CloudClient> client;
    std::unique_ptr<MeteredTarget> target;
  };

  // A new device of the account, signed up by the first.
  Session& signIn(const std::string& deviceName) {
    const sync::AuthClient auth(
        {server_->baseUrl(), sync::TokenSource(), sync::fetchThrough(*bridge_), core::test::kFastKdf});
    const bridge::DeviceInfo device{deviceName, "desktop"};
    const std::string token = sessions_.empty()
                                  ? auth.signUp({kEmail, kPassword, device, std::nullopt, core::test::kFastKdf}).token
                                  : auth.signIn({kEmail, kPassword, std::nullopt, std::nullopt, nullptr, device}).token;
    auto session = std::make_unique<Session>();
    Meter& http = session->http;
    sync::Fetch fetch = [this, &http](const std::string& url, bridge::FetchInit init) {
      return http.measure([&] { return bridge_->fetch(url, std::move(init)); });
    };
    session->client = std::make_unique<sync::CloudClient>(
        sync::CloudClientOptions{server_->baseUrl(), sync::fixedToken(token), std::move(fetch)});
    session->target = std::make_unique<MeteredTarget>(*session->client, session->calls);
    sessions_.push_back(std::move(session));
    return *sessions_.back();
  }

  std::vector<std::string> requests() const { return server_->requests(); }

 private:
  kn::testing::TempDir serverDir_;
  kn::testing::TempDir relayDir_;
  std::unique_ptr<kn::testing::CloudServer> server_;
  std::unique_ptr<host::Host> relayHost_;
  std::unique_ptr<bridge::HostBridge> bridge_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

// "METHOD /v1/resource" of each request, counted.
std::map<std::string, long> requestKinds(const std::vector<std::string>& requests, std::size_t from) {
  std::map<std::string, long> kinds;
  for (std::size_t k = from; k < requests.size(); ++k) {
    const std::string& r = requests[k];
    const std::size_t resource = r.find('/', r.find("/v1/") + 4);
    ++kinds[r.substr(0, resource)];
  }
  return kinds;
}

struct Run {
  sync::SyncReport report;
  double ms = 0, cpuMs = 0, otherCpuMs = 0;
  Meter::Totals calls, http;
  std::map<std::string, long> requests;
};

template <typename Sync>
Run measuredRun(Cloud& cloud, Cloud::Session& session, Sync&& sync) {
  const Meter::Totals callsBefore = session.calls.totals(), httpBefore = session.http.totals();
  const std::size_t requestsBefore = cloud.requests().size();
  const auto start = SteadyClock::now();
  const double cpuStart = threadCpuMs(), processStart = processCpuMs();
  Run run;
  run.report = sync();
  run.ms = bench::msSince(start);
  run.cpuMs = threadCpuMs() - cpuStart;
  run.otherCpuMs = processCpuMs() - processStart - run.cpuMs;
  run.calls = session.calls.totals() - callsBefore;
  run.http = session.http.totals() - httpBefore;
  run.requests = requestKinds(cloud.requests(), requestsBefore);
  return run;
}

// `rateGoal`: the run is one of those the items-per-second goal is set for. `opening`: a
// pull, whose items are opened on helper threads; a push seals on the engine thread.
void printRun(const char* what, const Run& run, std::int64_t items, double sealingMs, bool rateGoal, bool opening) {
  const double perSecond = items / (run.ms / 1000);
  std::printf("%-30s %7lld items %9.1f ms %8.0f items/s", what, static_cast<long long>(items), run.ms, perSecond);
  if (rateGoal) {
    std::printf("   (goal: >= %.0f items/s: %s)", kGoalItemsPerSecond, verdict(perSecond >= kGoalItemsPerSecond));
  }
  std::printf("\n");
  const auto [total, kinds] = bench::summarize(run.requests);
  std::printf("  %ld requests (%s); blobs up %lld, down %lld\n", total, kinds.c_str(),
              static_cast<long long>(run.report.blobsUploaded), static_cast<long long>(run.report.blobsDownloaded));
  const double clientCpu = run.calls.cpuMs - run.http.cpuMs;
  const double engineSealingMs = opening ? 0 : sealingMs;
  const double storeCpu = run.cpuMs - run.calls.cpuMs - engineSealingMs;
  std::printf("  where the time goes: engine thread %.0f ms cpu = ", run.cpuMs);
  if (!opening) std::printf("sealing %.0f (measured apart) + ", sealingMs);
  std::printf("store and engine %.0f + protocol client %.0f + HTTP through the relay %.0f; ", storeCpu, clientCpu,
              run.http.cpuMs);
  if (opening) {
    std::printf("other threads %.0f ms cpu (the server's, and opening the items: %.0f measured apart); ",
                run.otherCpuMs, sealingMs);
  } else {
    std::printf("server threads %.0f ms cpu; ", run.otherCpuMs);
  }
  std::printf("waiting for answers %.0f ms wall of %.0f in HTTP\n", run.http.ms - run.http.cpuMs, run.http.ms);
}

void smallVaultBothWays(const core::VaultKeys& keys) {
  const long notes = bench::envNumber("KN_BENCH_CLOUD_NOTES", 10000);
  const long attachments = bench::envNumber("KN_BENCH_CLOUD_ATTACHMENTS", 500);
  Cloud cloud;
  Cloud::Session& a = cloud.signIn("device A");
  SyncDevice first(*a.target, keys);
  bench::fillVault(first, keys, notes, attachments);
  const std::vector<core::Item> items = currentItems(*first.store);
  const Run push = measuredRun(cloud, a, [&] { return first.engine.sync(); });
  printRun("push from device A", push, push.report.pushed, sealingCpuMs(keys, items, false), true, false);

  Cloud::Session& b = cloud.signIn("device B");
  SyncDevice second(*b.target, keys);
  const Run pull = measuredRun(cloud, b, [&] { return second.engine.sync(); });
  printRun("pull into a fresh device B", pull, pull.report.pulled, sealingCpuMs(keys, items, true), true, true);
}

// The generated vault, copied so that every run starts from all of it pending.
struct VaultCopy {
  explicit VaultCopy(const bench::BenchVault& vault) {
    fs::copy(vault.dir, dir.path(), fs::copy_options::recursive);
    config = vault.config;
    config.dataDir = dir.path() / fs::relative(vault.config.dataDir, vault.dir);
    config.secretFileDir = dir.path() / fs::relative(vault.config.secretFileDir, vault.dir);
  }
  kn::testing::TempDir dir;
  host::HostConfig config;
};

void benchVaultFirstSync(const core::VaultKeys& keys) {
  const bench::BenchVault vault = bench::ensureBenchVault("kn-cloud-sync-bench", 100000);
  const VaultCopy copy(vault);
  host::Host host(copy.config);
  bridge::HostBridge bridge(host.commands());
  bridge.boot();
  const std::unique_ptr<core::ItemStore> store = core::ItemStore::open(bridge.driver());

  Cloud cloud;
  Cloud::Session& a = cloud.signIn("device A");
  const std::int64_t now = bench::kT0 + 365LL * 24 * 3600000;
  sync::SyncEngine engine(*store, *a.target, keys, {.now = [now] { return now; }});
  const std::vector<core::Item> items = currentItems(*store);
  const Run push = measuredRun(cloud, a, [&] { return engine.sync(); });
  printRun("benchmark vault: push", push, push.report.pushed, sealingCpuMs(keys, items, false), false, false);

  Cloud::Session& b = cloud.signIn("device B");
  SyncDevice fresh(*b.target, keys);
  fresh.clock = now;
  const Run pull = measuredRun(cloud, b, [&] { return fresh.engine.sync(); });
  printRun("benchmark vault: first sync", pull, pull.report.pulled, sealingCpuMs(keys, items, true), false, true);
  std::printf("first sync of the %ld-note benchmark vault onto a fresh device: %.1f s   (goal: <= %.0f s: %s)\n",
              vault.notes, pull.ms / 1000, kGoalFirstSyncSeconds, verdict(pull.ms / 1000 <= kGoalFirstSyncSeconds));
}

}  // namespace

int main() {
  core::initCrypto();
  const core::VaultKeys keys = core::deriveVaultKeys(core::newMasterKey());
  smallVaultBothWays(keys);
  if (bench::envNumber("KN_BENCH_VAULT_SYNC", 0) == 1) {
    benchVaultFirstSync(keys);
  } else {
    std::printf("first sync of the benchmark vault: not run (KN_BENCH_VAULT_SYNC=1 runs it)\n");
  }
  return 0;
}
