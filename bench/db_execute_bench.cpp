// db_execute through the bridge against the same statements run with sqlite3 directly on
// the same encrypted database: the cost the command surface adds per statement and row.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>

#include "bench_stats.h"
#include "host/secrets/secret_store.h"
#include "testing/test_host.h"

namespace {

// Sizes the table and divides the per-row figures, so the two stay in step. The label "10,000
// rows" in main is plain text and has to be changed along with it.
constexpr int kRows = 10000;

// The bridge straight over the host's command surface, as the app has it.
struct Fixture {
  // Declaration order is construction order: the host needs the directory and the bridge needs the
  // host's commands. Destruction runs backwards, after the destructor body has closed the direct
  // connection.
  kn::testing::TempDir dir;
  kn::host::Host host{kn::testing::testHostConfig(dir.path())};
  kn::bridge::HostBridge bridge{host.commands()};
  sqlite3* direct = nullptr;

  Fixture() {
    bridge.boot();
    auto& db = bridge.driver();
    db.execute("CREATE TABLE items (id TEXT PRIMARY KEY, type TEXT, updated_at INTEGER, title TEXT, size REAL)");
    // One transaction around all the inserts; otherwise each row would be a commit of its own and
    // setup would be far slower.
    db.execute("BEGIN IMMEDIATE");
    for (int i = 0; i < kRows; ++i)
      db.execute("INSERT INTO items VALUES (?, ?, ?, ?, ?)",
                 {"id-" + std::to_string(i), "note", 1700000000000LL + i,
                  "A title of a typical note " + std::to_string(i), i * 1.5});
    // The direct connection sees committed rows only, so this has to come before it reads.
    db.execute("COMMIT");

    std::string key = *host.secrets().get(kn::host::kDbKeySecretName);
    // Without the create flag, a wrong path gives an error instead of a new empty database.
    sqlite3_open_v2((host.config().dataDir / "kestrelnote.db").c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr);
    // SQLCipher needs the key before anything touches the database's contents. The x'...' form
    // passes hex digits as key bytes rather than as a passphrase to derive from.
    sqlite3_exec(direct, ("PRAGMA key = \"x'" + key + "'\";").c_str(), nullptr, nullptr, nullptr);
  }
  ~Fixture() { sqlite3_close_v2(direct); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Reads every cell the way a caller would keep it.
std::size_t readDirect(sqlite3* db, const char* sql) {
  // The statement is prepared and finalized on each call, so compiling the SQL is part of the
  // direct figure.
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::size_t cells = 0;
  // Text has to be copied out, because SQLite's pointer is valid only until the next step or
  // finalize.
  std::vector<std::string> keep;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
          break;
        case SQLITE_FLOAT:
          benchmark::DoNotOptimize(sqlite3_column_double(st, c));
          break;
        case SQLITE_TEXT:
          keep.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          break;
        // Nulls and blobs are counted but not read; the benchmark queries return neither.
        default:
          break;
      }
      // Counts cells, not rows: SELECT 1 gives 1, and the full table gives 50,000.
      ++cells;
    }
  }
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(keep.data());
  return cells;
}

const char* kSelectAll = "SELECT id, type, updated_at, title, size FROM items";

void BM_Select1_Direct(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(readDirect(f.direct, "SELECT 1"));
}
void BM_Select1_Bridge(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.bridge.driver().execute("SELECT 1").cells.size());
}
void BM_Rows10k_Direct(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(readDirect(f.direct, kSelectAll));
  // The flags turn rows per iteration into rows per second and then invert that to seconds per
  // row. At 5 ms per iteration, 10,000 rows make 2,000,000 a second, or 5e-7 s, which the console
  // shows as 500n.
  state.counters["per_row_ns"] = benchmark::Counter(
      static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_Rows10k_Bridge(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.bridge.driver().execute(kSelectAll).cells.size());
  state.counters["per_row_ns"] = benchmark::Counter(
      static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Select1_Direct);
BENCHMARK(BM_Select1_Bridge);
BENCHMARK(BM_Rows10k_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows10k_Bridge)->Unit(benchmark::kMillisecond);

// Many calls per timed run, so that one run of a short statement is well above the clock's grain.
template <typename F>
auto repeated(int calls, F f) {
  // The callable is copied into the returned lambda, but whatever it captured by reference must
  // still outlive it.
  return [calls, f] {
    for (int i = 0; i < calls; ++i) f();
  };
}

// Times arrive in milliseconds per run, and scale turns them into the printed unit. The ratios use
// the raw times, so scale does not affect them; the median ratio is one median over the other, not
// a median of paired ratios. A goal of 0 prints none.
void printRatio(const char* what, const kn::bench::Interleaved& t, double scale, const char* unit, double goal) {
  std::printf("%s: bridge min %.2f / median %.2f %s, direct min %.2f / median %.2f %s, ratio min %.2f / median %.2f",
              what, t.measured.min * scale, t.measured.median * scale, unit, t.floor.min * scale,
              t.floor.median * scale, unit, t.measured.min / t.floor.min, t.measured.median / t.floor.median);
  if (goal > 0) std::printf(" (goal <= %.2f)", goal);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Reuses the database of the registered benchmarks, or builds it now if a filter skipped them
  // all.
  auto& f = fixture();
  constexpr int kCalls = 1000;
  // An odd count gives a true middle: with 31 sorted runs, index 15 has 15 on either side.
  const auto one = kn::bench::interleaved(31, repeated(kCalls, [&] { f.bridge.driver().execute("SELECT 1"); }),
                                          repeated(kCalls, [&] { readDirect(f.direct, "SELECT 1"); }));
  const auto rows = kn::bench::interleaved(
      31, [&] { f.bridge.driver().execute(kSelectAll); }, [&] { readDirect(f.direct, kSelectAll); });
  // The load is read after both comparisons, so its one-minute average reflects the time around
  // them.
  std::printf("31 interleaved warm runs each; %s\n", kn::bench::machineLoad().c_str());
  // A run is 1000 calls, so 12 ms per run times 1e3 / 1000 prints as 12 us per call.
  printRatio("SELECT 1", one, 1e3 / kCalls, "us", 0);
  printRatio("10,000 rows x 5 columns", rows, 1, "ms", 1.5);
  // Milliseconds times 1e6 are nanoseconds, so a 5 ms median over 10,000 rows is 500 ns per row.
  std::printf("per row: bridge %.0f ns, direct %.0f ns (medians)\n", rows.measured.median * 1e6 / kRows,
              rows.floor.median * 1e6 / kRows);
  benchmark::Shutdown();
}
