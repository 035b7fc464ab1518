#pragma once
// The generated vault the benchmarks share: notebooks, tags and notes of Zipf-distributed
// Latin and Cyrillic words with log-normal body sizes, written through the item store in
// batches into a real SQLCipher database. Deterministic: the same count gives the same
// vault. Environment: KN_BENCH_NOTES (the number of notes) and KN_BENCH_DIR (where the
// vault is kept and reused while it holds one of that size).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/lib/host.h"

namespace kn::bench {

inline constexpr int kNotebooks = 500;
inline constexpr int kTags = 2000;
inline constexpr int kVocabulary = 20000;
inline constexpr std::int64_t kT0 = 1700000000000;  // the first note's creation time
// A word that only a few notes (one in a fifth of the vault) contain.
inline constexpr const char* kRareWord = "квазиэкспонента";

long envNumber(const char* name, long fallback);

struct BenchVault {
  long notes = 0;
  std::filesystem::path dir;
  host::HostConfig config;  // the file secret store under `dir`, service "kn-store-bench"
};

// The vault of KN_BENCH_NOTES notes (default `defaultNotes`) in KN_BENCH_DIR (default
// `<temp>/<defaultName>-<notes>`), generated there unless it holds one already. A vault
// that an app or the services opened may have changed (expired trash is purged at start),
// so each benchmark keeps its own default directory.
BenchVault ensureBenchVault(std::string_view defaultName, long defaultNotes);

// The id the generator gave the `n`th notebook ("b"), tag ("t") or note ("n").
std::string itemId(const char* kind, int n);
// The generator's words by rank (most frequent first); even ranks Latin, odd Cyrillic.
std::vector<std::string> vocabulary();

}  // namespace kn::bench
