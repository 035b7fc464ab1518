// The item store on a generated vault in a real SQLCipher database, each operation beside
// its own SQL run directly on the same file with the same connection settings (the
// floor). Environment: KN_BENCH_NOTES (default 100000), KN_BENCH_DIR (default a
// directory under the system's temp dir, reused while it holds a vault of that size),
// KN_BENCH_CACHE_KIB (overrides the store's page cache, to compare sizes). With
// --generate-only it only makes the vault (bench/startup_bench.sh opens it in the app);
// with --lists-only it stops after the note lists (to run under a profiler).

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <variant>

#include "bench_stats.h"
#include "core/store/item_store.h"
#include "core/store/store_schema.h"
#include "host/lib/host.h"
#include "host/secrets/secret_store.h"
#include "vault_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace kn;
using bench::itemId;
using bench::kRareWord;
using bench::kT0;
using Clock = std::chrono::steady_clock;

// A second connection on the same file with the store's settings: the floor.
class Direct {
 public:
  Direct(const fs::path& file, const std::string& key, int cacheKib) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    exec("PRAGMA cipher_log_source = NONE");
    exec("PRAGMA key = \"x'" + key + "'\"");
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON");
    exec("PRAGMA cache_size = -" + std::to_string(cacheKib));
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Direct() { sqlite3_close_v2(db_); }

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
      std::exit(1);
    }
  }

  using Param = std::variant<std::int64_t, std::string>;
  // Prepares, binds, steps and keeps every cell the way a caller would; answers the rows.
  std::size_t query(const std::string& sql, const std::vector<Param>& params = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
      std::exit(1);
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (auto* n = std::get_if<std::int64_t>(&params[i]))
        sqlite3_bind_int64(st, at, *n);
      else
        sqlite3_bind_text(st, at, std::get<std::string>(params[i]).c_str(), -1, SQLITE_TRANSIENT);
    }
    std::size_t rows = 0;
    std::vector<std::string> keep;
    std::int64_t sum = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
          keep.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        else
          sum += sqlite3_column_int64(st, c);
      }
    }
    if (rc != SQLITE_DONE) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
      std::exit(1);
    }
    sqlite3_finalize(st);
    return rows + (sum == 42 ? keep.size() : 0);
  }

 private:
  sqlite3* db_ = nullptr;
};

using bench::millisOf;
using Timed = bench::Interleaved;

// The median of `runs` timed runs after one untimed warm-up run.
template <class F>
double median(int runs, F&& f) {
  f();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(millisOf(f));
  return bench::spreadOf(std::move(times)).median;
}

// One figure for the single runs that have no spread.
Timed once(double measured, double floor) { return {{measured, measured}, {floor, floor}}; }

// `goal`, where there is one, bounds the ratio of both the minimum and the median.
void row(const char* name, const Timed& t, const std::string& note = "", double goal = 0) {
  const double atMin = t.measured.min / t.floor.min, atMedian = t.measured.median / t.floor.median;
  std::printf("%-40s %9.3f %9.3f %9.3f %9.3f %6.2fx %6.2fx  %s", name, t.measured.min, t.measured.median, t.floor.min,
              t.floor.median, atMin, atMedian, note.c_str());
  if (goal > 0) std::printf("; goal <= %.2fx: %s", goal, atMin <= goal && atMedian <= goal ? "met" : "MISSED");
  std::printf("\n");
}

constexpr const char* kSummary =
    "SELECT s.id, s.parent_id, s.title, s.preview, s.tag_ids, s.created_at, s.updated_at, s.pinned_at, s.trashed_at";

// The whole list, or its first page of `limit` rows.
std::string listSql(bool notebook, int limit = -1) {
  return std::string(kSummary) + " FROM note_summary s" + (notebook ? " INDEXED BY note_summary_notebook" : "") +
         " WHERE s.trashed_at IS NULL" + (notebook ? " AND s.parent_id = ?" : "") +
         " ORDER BY s.pinned_at IS NULL, s.updated_at DESC, s.rid LIMIT " + std::to_string(limit);
}

std::string searchSql() {
  return std::string(kSummary) +
         ", json_extract(i.current, '$.body') AS body, "
         "snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snippet "
         "FROM notes_fts CROSS JOIN note_summary s ON s.rid = notes_fts.rowid CROSS JOIN items i ON i.rid = s.rid "
         "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 1.0)' AND s.trashed_at IS NULL "
         "ORDER BY notes_fts.rank LIMIT 100";
}

std::uintmax_t fileSize(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

// With --generate-only the vault is made (or kept) and nothing is measured: the app opens
// it with KESTRELNOTE_DATA_DIR=<dir>/data, XDG_CONFIG_HOME=<dir>/config,
// KESTRELNOTE_SECRET_STORE=file and KESTRELNOTE_KEYCHAIN_SERVICE=kn-store-bench.
int main(int argc, char** argv) {
  const bench::BenchVault vault = bench::ensureBenchVault("kn-store-bench", 100000);
  const long notes = vault.notes;
  const host::HostConfig& config = vault.config;
  const int cacheKib = static_cast<int>(bench::envNumber("KN_BENCH_CACHE_KIB", core::kStoreCacheKib));
  const fs::path dbFile = config.dataDir / "kestrelnote.db";

  if (argc > 1 && std::string_view(argv[1]) == "--generate-only") return 0;

  host::Host h(config);
  bridge::HostBridge bridge(h.commands());
  bridge.boot();
  auto& db = bridge.driver();
  std::unique_ptr<core::ItemStore> store;
  const double openMs = millisOf([&] { store = core::ItemStore::open(db); });
  if (cacheKib != core::kStoreCacheKib) db.execute("PRAGMA cache_size = -" + std::to_string(cacheKib));
  Direct direct(dbFile, *h.secrets().get(host::kDbKeySecretName), cacheKib);
  const double openFloor = millisOf(
      [&] { direct.query("PRAGMA user_version"), direct.exec("PRAGMA cache_size = -" + std::to_string(cacheKib)); });

  // A large and a median notebook by their untrashed note counts.
  auto counts = store->counts();
  std::vector<std::pair<std::int64_t, core::ItemId>> books;
  for (const auto& [id, n] : counts.byNotebook) books.emplace_back(n, id);
  std::sort(books.rbegin(), books.rend());
  const auto large = books.front();
  const auto middle = books[books.size() / 2];

  const auto words = bench::vocabulary();
  const std::string common = words[1].substr(0, 4);  // two Cyrillic letters
  const std::string three = words[10] + " " + words[20] + " " + words[30];

  std::printf("vault: %ld notes, page cache %d KiB (about %.0f MiB of memory when full)\n", notes, cacheKib,
              cacheKib * (4096.0 + 300) / 4096 / 1024);
  std::printf("%s; store and floor interleaved, warmed once\n", bench::machineLoad().c_str());
  std::printf("%-40s %9s %9s %9s %9s %7s %7s\n", "operation (ms)", "store min", "median", "floor min", "median", "min",
              "median");
  row("open (schema check, cache)", once(openMs, openFloor));

  constexpr int kPage = 200;  // the note list's first page
  constexpr double kListGoal = 1.3;
  const double coldPage = millisOf([&] { store->listNotes({.limit = kPage}); });
  const double coldList = millisOf([&] { store->listNotes(); });
  std::size_t listed = 0;
  const Timed listAll = bench::interleaved(
      9, [&] { listed = store->listNotes().size(); }, [&] { direct.query(listSql(false)); });
  row("listNotes all", listAll,
      std::to_string(listed) + " rows; first run " + std::to_string(static_cast<int>(coldList)) + " ms", kListGoal);
  row("listNotes all, first page",
      bench::interleaved(
          21, [&] { store->listNotes({.limit = kPage}); }, [&] { direct.query(listSql(false, kPage)); }),
      std::to_string(kPage) + " rows; first run " + std::to_string(static_cast<int>(coldPage)) + " ms", kListGoal);
  row("listNotes large notebook, first page",
      bench::interleaved(
          21, [&] { store->listNotes({.notebookId = large.second, .limit = kPage}); },
          [&] { direct.query(listSql(true, kPage), {large.second}); }),
      std::to_string(kPage) + " rows", kListGoal);
  row("listNotes large notebook",
      bench::interleaved(
          9, [&] { store->listNotes({.notebookId = large.second}); },
          [&] { direct.query(listSql(true), {large.second}); }),
      std::to_string(large.first) + " rows", kListGoal);
  row("listNotes median notebook",
      bench::interleaved(
          21, [&] { store->listNotes({.notebookId = middle.second}); },
          [&] { direct.query(listSql(true), {middle.second}); }),
      std::to_string(middle.first) + " rows");
  if (argc > 1 && std::string_view(argv[1]) == "--lists-only") return 0;

  const char* countsSql[] = {
      "SELECT count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL",
      "SELECT parent_id AS k, count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL "
      "AND parent_id IS NOT NULL GROUP BY parent_id",
      "SELECT k, sum(n) AS n FROM (SELECT tag_id AS k, count(*) AS n FROM note_tags GROUP BY tag_id UNION ALL "
      "SELECT t.tag_id AS k, -count(*) AS n FROM items i CROSS JOIN note_tags t ON t.note_id = i.id "
      "WHERE i.trashed_at IS NOT NULL GROUP BY t.tag_id) GROUP BY k HAVING sum(n) > 0",
      "SELECT count(*) AS n FROM items WHERE trashed_at IS NOT NULL AND deleted = 0 AND type IN ('note', 'notebook')"};
  row("counts", bench::interleaved(
                    9, [&] { store->counts(); },
                    [&] {
                      for (const char* sql : countsSql) direct.query(sql);
                    }));
  const double plainJoin = median(3, [&] {
    direct.query(
        "SELECT t.tag_id, count(*) FROM items i JOIN note_tags t ON t.note_id = i.id "
        "WHERE i.trashed_at IS NULL GROUP BY t.tag_id");
  });
  std::printf("%-40s %10s %10.3f  (tag counts alone as a plain join, for reference)\n", "", "", plainJoin);

  struct Query {
    const char* name;
    std::string text, expression;
  };
  const std::vector<Query> queries = {
      {"search common prefix", common, "\"" + common + "\"*"},
      {"search rare word", kRareWord, std::string("\"") + kRareWord + "\"*"},
      {"search three words", three, "\"" + words[10] + "\"* AND \"" + words[20] + "\"* AND \"" + words[30] + "\"*"},
  };
  for (const Query& q : queries) {
    std::size_t hits = 0;
    Timed t = bench::interleaved(
        9, [&] { hits = store->search(q.text).size(); }, [&] { direct.query(searchSql(), {q.expression}); });
    row(q.name, t, std::to_string(hits) + " hits for " + q.text);
  }

  // The common prefix again with a 2 MB note that holds it every ten words, against the
  // same search without that note: long notes full of matches must not slow search down.
  // Across the vault the note may rank below the first 100 hits; in its notebook it is
  // always among them.
  {
    std::string body;
    for (std::size_t w = 0; body.size() < 2'000'000; ++w) body += (w % 10 ? words[20 + w % 7] : words[1]) + " ";
    const core::Item big = core::newNote({.notebookId = middle.second, .title = words[1], .body = body},
                                         {.id = itemId("big", 0), .now = kT0});
    auto putEntry = [&](const core::Item& item) {
      store->transact([&](core::StoreTransaction& tx) {
        tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
      });
    };
    const core::SearchFilter inBook{.notebookId = middle.second};
    const double without = median(9, [&] { store->search(common); });
    const double withoutInBook = median(9, [&] { store->search(common, 100, inBook); });
    putEntry(big);
    std::vector<core::SearchHit> hits, hitsInBook;
    const double with = median(9, [&] { hits = store->search(common); });
    const double withInBook = median(9, [&] { hitsInBook = store->search(common, 100, inBook); });
    auto holdsBig = [&](const std::vector<core::SearchHit>& found) {
      return std::any_of(found.begin(), found.end(), [&](const auto& hit) { return hit.note.id == big.id; });
    };
    // What FTS5's own snippet costs on that note, once.
    const double fts5 = millisOf([&] {
      direct.query(std::string(kSummary) + ", snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) " +
                       "FROM notes_fts CROSS JOIN note_summary s ON s.rid = notes_fts.rowid " +
                       "WHERE notes_fts MATCH ? AND s.id = ?",
                   {"\"" + common + "\"*", big.id});
    });
    putEntry(core::makeTombstone(big, kT0));
    auto note = [&](const std::vector<core::SearchHit>& found) {
      return std::to_string(found.size()) + " hits, that note " + (holdsBig(found) ? "among them" : "not among them") +
             "; floor: the same without it";
    };
    row("search common, 2 MB repetitive note", once(with, without), note(hits));
    row("  the same in that note's notebook", once(withInBook, withoutInBook), note(hitsInBook));
    std::printf("%-40s %10.3f %10s  (FTS5's own snippet of that note alone, one run, for reference)\n", "", fts5, "");
  }

  // One edit of a note's body: read it, keep a revision, write it back (re-indexed).
  int edit = 0;
  // A note of about the median body size. The floor writes it as untrashed, unpinned and
  // in no notebook, so it must be one already: else every run would change the vault.
  core::ItemId noteId;
  for (int n = 0; noteId.empty(); ++n) {
    auto candidate = store->get(itemId("n", n));
    if (candidate && candidate->current.body.size() >= 1400 && candidate->current.body.size() <= 1700 &&
        !candidate->current.trashedAt && !candidate->current.pinnedAt && !candidate->current.notebookId)
      noteId = candidate->current.id;
  }
  auto entry = *store->get(noteId);
  auto storeUpdate = [&] {
    store->transact([&](core::StoreTransaction& tx) {
      auto stored = tx.get(noteId);
      tx.addRevision({noteId, kT0 + edit, stored->current});
      stored->current =
          core::applyUpdate(stored->current, {{"body", stored->current.body + " edit" + std::to_string(++edit)}});
      tx.put(noteId, *stored);
    });
  };
  auto floorUpdate = [&] {
    entry.current.body += " floor";
    const std::string json = core::compactItemJson(entry.current);
    direct.exec("BEGIN IMMEDIATE");
    direct.query("SELECT current, base_rev, base, pending FROM items WHERE id = ?", {noteId});
    direct.query("INSERT INTO revisions (note_id, saved_at, note) VALUES (?, ?, ?)", {noteId, kT0, json});
    direct.query(
        "INSERT INTO items (id, type, deleted, updated_at, parent_id, current, base_rev, base, pending, "
        "trashed_at, "
        "pinned_at) VALUES (?, 'note', 0, ?, NULL, ?, NULL, NULL, '{\"changeId\":null,\"sent\":[]}', NULL, NULL) "
        "ON CONFLICT (id) DO UPDATE SET type = excluded.type, deleted = excluded.deleted, "
        "updated_at = excluded.updated_at, parent_id = excluded.parent_id, current = excluded.current, "
        "base_rev = excluded.base_rev, base = excluded.base, pending = excluded.pending, "
        "trashed_at = excluded.trashed_at, pinned_at = excluded.pinned_at RETURNING rid",
        {noteId, entry.current.updatedAt, json});
    direct.query("DELETE FROM notes_fts WHERE rowid = (SELECT rid FROM items WHERE id = ?)", {noteId});
    direct.query("DELETE FROM note_tags WHERE note_id = ?", {noteId});
    direct.query("INSERT INTO notes_fts (rowid, title, body) VALUES ((SELECT rid FROM items WHERE id = ?), ?, ?)",
                 {noteId, entry.current.title, entry.current.body});
    for (const auto& t : entry.current.tagIds)
      direct.query("INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES (?, ?)", {noteId, t});
    direct.query(std::string(core::kWriteNoteSummaries) + " WHERE rid = (SELECT rid FROM items WHERE id = ?)",
                 {noteId});
    direct.exec("COMMIT");
  };
  row("update one note (tx: get, revision, put)", bench::interleaved(51, storeUpdate, floorUpdate),
      std::to_string(entry.current.body.size()) + " B body", 1.1);
  // The same without the fsync of every commit: what the statements themselves cost.
  db.execute("PRAGMA synchronous = NORMAL");
  direct.exec("PRAGMA synchronous = NORMAL");
  row("  the same, synchronous = NORMAL", bench::interleaved(51, storeUpdate, floorUpdate), "reference only");
  db.execute("PRAGMA synchronous = FULL");

  std::printf("file size: %.1f MiB (database %.1f MiB + WAL %.1f MiB)\n",
              (fileSize(dbFile) + fileSize(dbFile.string() + "-wal")) / 1048576.0, fileSize(dbFile) / 1048576.0,
              fileSize(dbFile.string() + "-wal") / 1048576.0);
  return 0;
}
