// Sealing and opening of typical notes and of the largest attachment, against the bare
// libsodium work on the same bytes (XChaCha20-Poly1305 into a fresh buffer plus keyed
// BLAKE2b). Goal: blob sealing and opening cost at most 1.1x the bare work.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/crypto/blob_seal.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/item_seal.h"
#include "core/crypto/vault_keys.h"

namespace {

using kn::core::Bytes;

constexpr std::size_t kBlobBytes = 10485760;
// BM_BareSeal throws its ciphertext away, so no real blob id is needed here, unlike in
// BM_BareOpen, where the tag check covers the id.
const std::string kAd = "lanternwood:blob:v1:" + std::string(64, '0');

// The body's order matters: libsodium is initialised before keys and random bytes are drawn, and
// the blob is filled before it is sealed. Sealing once here leaves the opening benchmarks with
// nothing but opening to time.
struct Fixture {
  Fixture() {
    kn::core::initCrypto();
    keys = kn::core::deriveVaultKeys(kn::core::newMasterKey());
    blob.resize(kBlobBytes);
    randombytes_buf(blob.data(), blob.size());
    sealed = kn::core::sealBlob(keys, blob);
  }
  kn::core::VaultKeys keys;
  Bytes blob;
  kn::core::SealedBlob sealed;
};

// Built on first use, before that benchmark enters its timed loop, so setup stays out of the
// figures. All benchmarks then share the same keys and blob, which keeps the ratios comparable.
Fixture& fixture() {
  static Fixture f;
  return f;
}

kn::core::Item noteWithBody(std::size_t bytes) {
  std::string body;
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the c of the next word is one.
  const std::string line =
      "- [ ] Buy milk, eggs and \xC3\xA9"
      "clairs; see [the list](:/0f8fad5bd9cb469fa16570867728950e)\n";
  while (body.size() < bytes) body += line;
  // Cuts the overshoot to the exact size: the line is 86 bytes, so 1024 takes 12 copies (1032
  // bytes) and drops 8. Both registered sizes cut within ASCII text; another size could split the
  // two-byte letter.
  body.resize(bytes);
  return kn::core::newNote({std::nullopt, "Shopping and errands", body, {"tag-a", "tag-b"}});
}

void BM_SealOpenItem(benchmark::State& state) {
  auto& f = fixture();
  kn::core::Item note = noteWithBody(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = kn::core::sealItem(f.keys, note);
    // Opening takes the id of the note that was sealed, so each iteration is one full round trip.
    benchmark::DoNotOptimize(kn::core::openItem(f.keys, note.id, text));
  }
  // Counts the body once per round trip, although it is both sealed and opened; title and tags are
  // left out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SealOpenItem)->Arg(1024)->Arg(20480)->Unit(benchmark::kMicrosecond);

void BM_SealBlob(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kn::core::sealBlob(f.keys, f.blob));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlobBytes);
}
BENCHMARK(BM_SealBlob)->Unit(benchmark::kMillisecond);

void BM_BareSeal(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    unsigned char hash[32], nonce[24];
    crypto_generichash(hash, sizeof hash, f.blob.data(), f.blob.size(), f.keys.bid.data(), f.keys.bid.size());
    randombytes_buf(nonce, sizeof nonce);
    // Allocated inside the loop so that the bare figure pays for a new output buffer too. The
    // extra 16 bytes hold the authentication tag.
    Bytes out(f.blob.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // The first nullptr declines the output length, which is known to be plaintext plus tag; the
    // second is the secret nonce argument, which this construction does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, f.blob.data(), f.blob.size(),
                                               reinterpret_cast<const unsigned char*>(kAd.data()), kAd.size(), nullptr,
                                               nonce, f.keys.blob.data());
    benchmark::DoNotOptimize(hash);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlobBytes);
}
BENCHMARK(BM_BareSeal)->Unit(benchmark::kMillisecond);

void BM_OpenBlob(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kn::core::openBlob(f.keys, f.sealed.blobId, f.sealed.data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlobBytes);
}
BENCHMARK(BM_OpenBlob)->Unit(benchmark::kMillisecond);

void BM_BareOpen(benchmark::State& state) {
  auto& f = fixture();
  // The same ciphertext length and hashing length as opening the sealed blob.
  const Bytes& data = f.sealed.data;
  // The associated data must carry the blob's own id. With any other text the tag check would fail
  // before decryption, and the loop would time authentication alone.
  std::string ad = "lanternwood:blob:v1:" + f.sealed.blobId;
  for (auto _ : state) {
    // The offsets below explain 41: the nonce starts at byte 1 and takes 24 bytes, ciphertext
    // starts at 25, and the last 16 bytes are the tag. The buffer must hold at least kBlobBytes,
    // since that much is hashed afterwards.
    Bytes plain(data.size() - 41);
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain.data(), nullptr, nullptr, data.data() + 25, data.size() - 25,
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), data.data() + 1, f.keys.blob.data());
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, plain.data(), kBlobBytes, f.keys.bid.data(), f.keys.bid.size());
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlobBytes);
}
BENCHMARK(BM_BareOpen)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Skips aggregate rows such as means, and with repetitions the last one stays in the map. The
  // accumulated time is in seconds whatever the display unit: 2 s over 50 iterations is stored as
  // 0.04. The base class call keeps the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Compares two stored times by exact benchmark name. If a filter left either one out, nothing is
  // printed. Times of 0.022 s and 0.020 s print as 22.00 ms, 20.00 ms and ratio 1.100; missing the
  // goal does not change the exit code.
  auto ratio = [&](const char* ours, const char* bare) {
    auto a = reporter.seconds.find(ours), b = reporter.seconds.find(bare);
    if (a == reporter.seconds.end() || b == reporter.seconds.end()) return;
    std::printf("%s %.2f ms vs %s %.2f ms: ratio %.3f (goal <= 1.10)\n", ours, a->second * 1e3, bare, b->second * 1e3,
                a->second / b->second);
  };
  ratio("BM_SealBlob", "BM_BareSeal");
  ratio("BM_OpenBlob", "BM_BareOpen");
  benchmark::Shutdown();
}
