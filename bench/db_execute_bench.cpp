// db_execute through the bridge against the same statements run with sqlite3 directly on
// the same encrypted database: the cost the command surface adds per statement and row.

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>

#include "host/secrets/secret_store.h"
#include "testing/test_host.h"

namespace {

constexpr int kRows = 10000;

struct Fixture {
  kn::testing::TestHost t;
  sqlite3* direct = nullptr;

  Fixture() {
    t.boot();
    auto& db = t.bridge.driver();
    db.execute("CREATE TABLE items (id TEXT PRIMARY KEY, type TEXT, updated_at INTEGER, title TEXT, size REAL)");
    db.execute("BEGIN IMMEDIATE");
    for (int i = 0; i < kRows; ++i)
      db.execute("INSERT INTO items VALUES (?, ?, ?, ?, ?)",
                 {"id-" + std::to_string(i), "note", 1700000000000LL + i,
                  "A title of a typical note " + std::to_string(i), i * 1.5});
    db.execute("COMMIT");

    std::string key = *t.host.secrets().get(kn::host::kDbKeySecretName);
    sqlite3_open_v2((t.host.config().dataDir / "kestrelnote.db").c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr);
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
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::size_t cells = 0;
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
        default:
          break;
      }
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
  for (auto _ : state) benchmark::DoNotOptimize(f.t.bridge.driver().execute("SELECT 1").cells.size());
}
void BM_Rows10k_Direct(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(readDirect(f.direct, kSelectAll));
  state.counters["per_row_ns"] = benchmark::Counter(
      static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_Rows10k_Bridge(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.t.bridge.driver().execute(kSelectAll).cells.size());
  state.counters["per_row_ns"] = benchmark::Counter(
      static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Select1_Direct);
BENCHMARK(BM_Select1_Bridge);
BENCHMARK(BM_Rows10k_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows10k_Bridge)->Unit(benchmark::kMillisecond);

// Prints the bridge/direct ratio after the table, measured with the same loops.
template <typename F>
double secondsPerCall(F&& f) {
  auto start = std::chrono::steady_clock::now();
  int n = 0;
  do {
    f();
    ++n;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  auto& f = fixture();
  double d1 = secondsPerCall([&] { readDirect(f.direct, "SELECT 1"); });
  double b1 = secondsPerCall([&] { f.t.bridge.driver().execute("SELECT 1"); });
  double dn = secondsPerCall([&] { readDirect(f.direct, kSelectAll); });
  double bn = secondsPerCall([&] { f.t.bridge.driver().execute(kSelectAll); });
  std::printf("SELECT 1: direct %.2f us, bridge %.2f us, ratio %.2f\n", d1 * 1e6, b1 * 1e6, b1 / d1);
  std::printf(
      "10,000 rows x 5 columns: direct %.2f ms (%.0f ns/row), bridge %.2f ms (%.0f ns/row), ratio %.2f "
      "(goal <= 1.50)\n",
      dn * 1e3, dn * 1e9 / kRows, bn * 1e3, bn * 1e9 / kRows, bn / dn);
  benchmark::Shutdown();
}
