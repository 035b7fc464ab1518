// The item store on a generated vault in a real SQLCipher database, each operation beside
// its own SQL run directly on the same file with the same connection settings (the
// floor). Environment: KN_BENCH_NOTES (default 100000), KN_BENCH_DIR (default a
// directory under the system's temp dir, reused while it holds a vault of that size),
// KN_BENCH_CACHE_KIB (overrides the store's page cache, to compare sizes). With
// --generate-only it only makes the vault (bench/startup_bench.sh opens it in the app).

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <variant>

#include "core/store/item_store.h"
#include "host/lib/host.h"
#include "host/secrets/secret_store.h"

namespace {

namespace fs = std::filesystem;
using namespace kn;
using Clock = std::chrono::steady_clock;

constexpr int kNotebooks = 500;
constexpr int kTags = 2000;
constexpr int kVocabulary = 20000;
constexpr std::int64_t kT0 = 1700000000000;
const char* const kRareWord = "квазиэкспонента";

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

host::HostConfig benchConfig(const fs::path& dir) {
  host::HostConfig cfg;
  cfg.dataDir = dir / "data";
  cfg.service = "kn-store-bench";
  cfg.secretBackend = host::SecretBackendChoice::File;
  cfg.secretFileDir = dir / "config" / host::escapeServiceDirName(cfg.service);
  cfg.apiUrl = "http://127.0.0.1:9";
  cfg.preferredLanguages = {"en_US"};
  return cfg;
}

std::string itemId(const char* kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", static_cast<unsigned>(kind[0]), n);
  return buf;
}

// Words made of Latin or Cyrillic syllables; even ranks Latin, odd ranks Cyrillic.
std::vector<std::string> makeVocabulary(std::mt19937& random) {
  const std::vector<std::string> latin = {"ka", "lo", "mi", "ne", "ro",  "sa",  "te", "vi", "pla", "stre",
                                          "on", "ar", "el", "ub", "gra", "mon", "ti", "de", "qu",  "ba"};
  const std::vector<std::string> cyrillic = {"по", "ра", "ко", "лё", "ни",  "ст", "ва", "ме", "ёж", "при",
                                             "до", "за", "ры", "чу", "гро", "ми", "те", "ла", "съ", "бо"};
  std::vector<std::string> words;
  std::uniform_int_distribution<int> syllables(1, 4), pick(0, 19);
  while (static_cast<int>(words.size()) < kVocabulary) {
    const auto& parts = words.size() % 2 ? cyrillic : latin;
    std::string w;
    for (int s = syllables(random) + 1; s > 0; --s) w += parts[static_cast<std::size_t>(pick(random))];
    words.push_back(w);
  }
  return words;
}

std::discrete_distribution<int> zipf(int n, double s) {
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) w[static_cast<std::size_t>(r)] = 1.0 / std::pow(r + 1, s);
  return std::discrete_distribution<int>(w.begin(), w.end());
}

void generate(core::ItemStore& store, long notes) {
  std::mt19937 random(20240601);
  const auto words = makeVocabulary(random);
  auto word = zipf(kVocabulary, 1.0);
  auto notebook = zipf(kNotebooks, 1.0);
  auto tag = zipf(kTags, 1.0);
  std::lognormal_distribution<double> bodySize(std::log(1500.0), 0.9);
  std::uniform_real_distribution<double> unit(0, 1);

  store.transact([&](core::StoreTransaction& tx) {
    for (int b = 0; b < kNotebooks; ++b) {
      core::Item book =
          core::newNotebook({.title = "Notebook " + std::to_string(b)}, {.id = itemId("b", b), .now = kT0});
      tx.put(book.id, {book, std::nullopt, core::PendingChange{}});
    }
    for (int t = 0; t < kTags; ++t) {
      core::Item item = core::newTag({.name = "tag" + std::to_string(t)}, {.id = itemId("t", t), .now = kT0});
      tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
    }
  });

  constexpr long kBatch = 2000;
  for (long first = 0; first < notes; first += kBatch) {
    store.transact([&](core::StoreTransaction& tx) {
      for (long i = first; i < std::min(notes, first + kBatch); ++i) {
        const std::size_t target = static_cast<std::size_t>(std::clamp(bodySize(random), 200.0, 20000.0));
        std::string body = unit(random) < 0.3 ? "# " + words[static_cast<std::size_t>(word(random))] + "\n" : "";
        int inLine = 0;
        while (body.size() < target) {
          const std::string& w = words[static_cast<std::size_t>(word(random))];
          double style = unit(random);
          if (style < 0.02)
            body += "**" + w + "**";
          else if (style < 0.03)
            body += "[" + w + "](https://example.com/" + w + ")";
          else
            body += w;
          body += ++inLine % 12 ? " " : "\n";
        }
        if (i % (notes / 5 + 1) == 7) body += std::string(" ") + kRareWord;
        std::string title;
        for (int k = static_cast<int>(unit(random) * 4) + 2; k > 0; --k)
          title += (title.empty() ? "" : " ") + words[static_cast<std::size_t>(word(random))];
        std::vector<core::ItemId> tags;
        for (int k = static_cast<int>(unit(random) * 4); k > 0; --k) tags.push_back(itemId("t", tag(random)));

        const std::int64_t created = kT0 + i * 60000;
        core::NoteFields fields{.notebookId = unit(random) < 0.1
                                                  ? std::nullopt
                                                  : std::optional<core::ItemId>(itemId("b", notebook(random))),
                                .title = title,
                                .body = body,
                                .tagIds = tags};
        const double flag = unit(random);
        if (flag < 0.05) fields.pinnedAt = created + 1;
        if (flag > 0.98) {
          fields.trashedAt = created + 2;
          fields.trashId = itemId("n", static_cast<int>(i));
        }
        core::Item item = core::newNote(fields, {.id = itemId("n", static_cast<int>(i)), .now = created});
        tx.put(item.id, {item, std::nullopt, core::PendingChange{}});
      }
    });
    if ((first / kBatch) % 10 == 0) std::fprintf(stderr, "generated %ld notes\n", first + kBatch);
  }
}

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

template <class F>
double millis(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of `runs` timed runs after one untimed warm-up run.
template <class F>
double median(int runs, F&& f) {
  f();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(millis(f));
  return medianOf(std::move(times));
}

struct Pair {
  double store, floor;
};

// Both medians from alternating runs, so that both sides meet the same machine load.
template <class S, class F>
Pair compare(int runs, S&& store, F&& floor) {
  store();
  floor();
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(millis(store));
    b.push_back(millis(floor));
  }
  return {medianOf(std::move(a)), medianOf(std::move(b))};
}

void row(const char* name, Pair t, const std::string& note = "") {
  std::printf("%-40s %10.3f %10.3f %7.2fx  %s\n", name, t.store, t.floor, t.store / t.floor, note.c_str());
}

constexpr const char* kSummary =
    "SELECT i.id, i.parent_id, json_extract(i.current, '$.title') AS title, "
    "substr(json_extract(i.current, '$.body'), 1, 200) AS preview, "
    "json_extract(i.current, '$.tagIds') AS tag_ids, json_extract(i.current, '$.createdAt') AS created_at, "
    "i.updated_at, i.pinned_at, i.trashed_at";

std::string listSql(bool notebook) {
  return std::string(kSummary) + " FROM items i" + (notebook ? "" : " NOT INDEXED") +
         " WHERE i.type = 'note' AND i.deleted = 0 AND i.trashed_at IS NULL" +
         (notebook ? " AND i.parent_id = ?" : "") + " ORDER BY i.pinned_at IS NULL, i.updated_at DESC LIMIT -1";
}

std::string searchSql() {
  return std::string(kSummary) +
         ", json_extract(i.current, '$.body') AS body, "
         "snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', 12) AS snippet "
         "FROM notes_fts CROSS JOIN items i ON i.rid = notes_fts.rowid "
         "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 1.0)' AND i.trashed_at IS NULL "
         "ORDER BY notes_fts.rank LIMIT 100";
}

std::uintmax_t fileSize(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Generates the vault unless `dir` holds one already (its marker written last).
void ensureVault(const fs::path& dir, const host::HostConfig& config, long notes) {
  const fs::path marker = dir / "generated";
  if (fs::exists(marker)) return;
  fs::remove_all(dir);
  host::Host h(config);
  bridge::HostBridge bridge(h.commands());
  bridge.boot();
  auto store = core::ItemStore::open(bridge.driver());
  double ms = millis([&] { generate(*store, notes); });
  bridge.driver().execute("PRAGMA wal_checkpoint(TRUNCATE)");
  std::ofstream(marker) << notes << "\n";
  std::printf("generated %ld notes in %.1f s\n", notes, ms / 1000);
}

}  // namespace

// With --generate-only the vault is made (or kept) and nothing is measured: the app opens
// it with KESTRELNOTE_DATA_DIR=<dir>/data, XDG_CONFIG_HOME=<dir>/config,
// KESTRELNOTE_SECRET_STORE=file and KESTRELNOTE_KEYCHAIN_SERVICE=kn-store-bench.
int main(int argc, char** argv) {
  const long notes = envNumber("KN_BENCH_NOTES", 100000);
  const int cacheKib = static_cast<int>(envNumber("KN_BENCH_CACHE_KIB", core::kStoreCacheKib));
  const char* dirEnv = std::getenv("KN_BENCH_DIR");
  const fs::path dir =
      dirEnv && *dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / ("kn-store-bench-" + std::to_string(notes));
  const host::HostConfig config = benchConfig(dir);
  const fs::path dbFile = config.dataDir / "kestrelnote.db";

  ensureVault(dir, config, notes);
  if (argc > 1 && std::string_view(argv[1]) == "--generate-only") return 0;

  host::Host h(config);
  bridge::HostBridge bridge(h.commands());
  bridge.boot();
  auto& db = bridge.driver();
  std::unique_ptr<core::ItemStore> store;
  const double openMs = millis([&] { store = core::ItemStore::open(db); });
  if (cacheKib != core::kStoreCacheKib) db.execute("PRAGMA cache_size = -" + std::to_string(cacheKib));
  Direct direct(dbFile, *h.secrets().get(host::kDbKeySecretName), cacheKib);
  const double openFloor = millis(
      [&] { direct.query("PRAGMA user_version"), direct.exec("PRAGMA cache_size = -" + std::to_string(cacheKib)); });

  // A large and a median notebook by their untrashed note counts.
  auto counts = store->counts();
  std::vector<std::pair<std::int64_t, core::ItemId>> books;
  for (const auto& [id, n] : counts.byNotebook) books.emplace_back(n, id);
  std::sort(books.rbegin(), books.rend());
  const auto large = books.front();
  const auto middle = books[books.size() / 2];

  std::mt19937 random(20240601);
  const auto words = makeVocabulary(random);
  const std::string common = words[1].substr(0, 4);  // two Cyrillic letters
  const std::string three = words[10] + " " + words[20] + " " + words[30];

  std::printf("vault: %ld notes, page cache %d KiB (about %.0f MiB of memory when full)\n", notes, cacheKib,
              cacheKib * (4096.0 + 300) / 4096 / 1024);
  std::printf("%-40s %10s %10s %8s\n", "operation (median ms)", "store", "floor", "ratio");
  row("open (schema check, cache)", {openMs, openFloor});

  const double coldList = millis([&] { store->listNotes(); });
  std::size_t listed = 0;
  const Pair listAll = compare(
      5, [&] { listed = store->listNotes().size(); }, [&] { direct.query(listSql(false)); });
  row("listNotes all", listAll,
      std::to_string(listed) + " rows; first run " + std::to_string(static_cast<int>(coldList)) + " ms");
  row("listNotes large notebook",
      compare(
          9, [&] { store->listNotes({.notebookId = large.second}); },
          [&] { direct.query(listSql(true), {large.second}); }),
      std::to_string(large.first) + " rows");
  row("listNotes median notebook",
      compare(
          21, [&] { store->listNotes({.notebookId = middle.second}); },
          [&] { direct.query(listSql(true), {middle.second}); }),
      std::to_string(middle.first) + " rows");

  const char* countsSql[] = {
      "SELECT count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL",
      "SELECT parent_id AS k, count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL "
      "AND parent_id IS NOT NULL GROUP BY parent_id",
      "SELECT k, sum(n) AS n FROM (SELECT tag_id AS k, count(*) AS n FROM note_tags GROUP BY tag_id UNION ALL "
      "SELECT t.tag_id AS k, -count(*) AS n FROM items i CROSS JOIN note_tags t ON t.note_id = i.id "
      "WHERE i.trashed_at IS NOT NULL GROUP BY t.tag_id) GROUP BY k HAVING sum(n) > 0",
      "SELECT count(*) AS n FROM items WHERE trashed_at IS NOT NULL AND deleted = 0 AND type IN ('note', 'notebook')"};
  row("counts", compare(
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
    Pair t = compare(
        9, [&] { hits = store->search(q.text).size(); }, [&] { direct.query(searchSql(), {q.expression}); });
    row(q.name, t, std::to_string(hits) + " hits for " + q.text);
  }

  // One edit of a note's body: read it, keep a revision, write it back (re-indexed).
  int edit = 0;
  // A note of about the median body size.
  core::ItemId noteId;
  for (int n = 0; noteId.empty(); ++n) {
    auto candidate = store->get(itemId("n", n));
    if (candidate && candidate->current.body.size() >= 1400 && candidate->current.body.size() <= 1700)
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
    direct.exec("COMMIT");
  };
  row("update one note (tx: get, revision, put)", compare(51, storeUpdate, floorUpdate),
      std::to_string(entry.current.body.size()) + " B body");
  // The same without the fsync of every commit: what the statements themselves cost.
  db.execute("PRAGMA synchronous = NORMAL");
  direct.exec("PRAGMA synchronous = NORMAL");
  row("  the same, synchronous = NORMAL", compare(51, storeUpdate, floorUpdate), "reference only");
  db.execute("PRAGMA synchronous = FULL");

  std::printf("file size: %.1f MiB (database %.1f MiB + WAL %.1f MiB)\n",
              (fileSize(dbFile) + fileSize(dbFile.string() + "-wal")) / 1048576.0, fileSize(dbFile) / 1048576.0,
              fileSize(dbFile.string() + "-wal") / 1048576.0);
  return 0;
}
