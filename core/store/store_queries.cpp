#include "core/store/store_queries.h"

#include "core/model/canonical_json.h"
#include "core/store/search_query.h"
#include "core/store/search_snippet.h"
#include "core/store/store_rows.h"
#include "core/store/store_schema.h"

namespace kn::core::store_sql {

using host::Json;
using host::SqlRows;
using namespace store_rows;

namespace {

constexpr int kSnippetTokens = 12;

// From note_summary `s`, never from the item JSON.
constexpr const char* kSummaryColumns =
    "s.id, s.parent_id, s.title, s.preview, s.tag_ids, s.created_at, s.updated_at, s.pinned_at, s.trashed_at";

struct SummaryColumns {
  std::size_t id, parentId, title, preview, tagIds, createdAt, updatedAt, pinnedAt, trashedAt;
  explicit SummaryColumns(const std::vector<std::string>& names)
      : id(columnIndex(names, "id")),
        parentId(columnIndex(names, "parent_id")),
        title(columnIndex(names, "title")),
        preview(columnIndex(names, "preview")),
        tagIds(columnIndex(names, "tag_ids")),
        createdAt(columnIndex(names, "created_at")),
        updatedAt(columnIndex(names, "updated_at")),
        pinnedAt(columnIndex(names, "pinned_at")),
        trashedAt(columnIndex(names, "trashed_at")) {}

  NoteSummary read(std::span<const host::SqlCell> row) const {
    NoteSummary s;
    s.id = toText(row[id]);
    s.notebookId = toOptText(row[parentId]);
    s.title = toText(row[title]);
    s.preview = toText(row[preview]);
    s.tagIds = parseTextList(row[tagIds]);
    s.createdAt = toInt(row[createdAt]);
    s.updatedAt = toInt(row[updatedAt]);
    s.pinnedAt = toOptInt(row[pinnedAt]);
    s.trashedAt = toOptInt(row[trashedAt]);
    return s;
  }
};

Json textOrNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

struct Bookkeeping {
  Json baseRev, base, pending;
};

// The entry's base_rev, base and pending columns; `currentText` is its current item as
// stored, reused for the base, which is usually that same item (just pulled or acknowledged).
Bookkeeping bookkeeping(const StoreEntry& entry, const std::string& currentText) {
  Json pending = entry.pending ? Json(pendingJson(*entry.pending)) : Json();
  if (!entry.base) return {Json(), Json(), std::move(pending)};
  return {Json(entry.base->rev),
          entry.base->item == entry.current ? Json(currentText) : Json(compactItemJson(entry.base->item)),
          std::move(pending)};
}

// The notebook narrowing shared by the list and the search.
void narrowToNotebook(const NotebookFilter& filter, std::string& sql, Json& params) {
  if (!filter) return;
  if (*filter) {
    sql += " AND s.parent_id = ?";
    params.push_back(**filter);
  } else {
    sql += " AND s.parent_id IS NULL";
  }
}

std::vector<Item> readItems(const SqlRows& rows) {
  std::vector<Item> out;
  out.reserve(rows.rowCount());
  if (rows.rowCount() == 0) return out;  // a driver may then send no column names
  const std::size_t current = columnIndex(rows, "current");
  for (std::size_t r = 0; r < rows.rowCount(); ++r) out.push_back(parseItemText(toText(rows.at(r, current))));
  return out;
}

// Reads `current`, `base_rev`, `base` and `pending` of row `r`.
StoreEntry readEntry(const SqlRows& rows, std::size_t r) {
  StoreEntry entry;
  entry.current = parseItemText(toText(rows.at(r, columnIndex(rows, "current"))));
  if (auto baseText = toOptText(rows.at(r, columnIndex(rows, "base"))))
    entry.base = BaseRecord{toInt(rows.at(r, columnIndex(rows, "base_rev"))), parseItemText(*baseText)};
  if (auto pendingText = toOptText(rows.at(r, columnIndex(rows, "pending"))))
    entry.pending = parsePending(*pendingText);
  return entry;
}

// `sql` answers one column, `n`.
std::int64_t singleCount(DbDriver& db, const char* sql) {
  SqlRows rows = db.execute(sql);
  return rows.rowCount() ? toInt(rows.at(0, columnIndex(rows, "n"))) : 0;
}

std::map<ItemId, std::int64_t> groupCounts(DbDriver& db, const char* sql) {
  SqlRows rows = db.execute(sql);
  std::map<ItemId, std::int64_t> out;
  if (rows.rowCount() == 0) return out;
  const std::size_t key = columnIndex(rows, "k"), count = columnIndex(rows, "n");
  for (std::size_t r = 0; r < rows.rowCount(); ++r)
    if (auto k = toOptText(rows.at(r, key))) out.emplace_hint(out.end(), std::move(*k), toInt(rows.at(r, count)));
  return out;
}

std::optional<std::string> parentColumn(const Item& item) {
  if (item.type == ItemType::Note) return item.notebookId;
  if (item.type == ItemType::Notebook) return item.parentId;
  return std::nullopt;
}

Json optInt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

}  // namespace

std::optional<StoreEntry> get(DbDriver& db, const ItemId& id) {
  SqlRows rows = db.execute("SELECT current, base_rev, base, pending FROM items WHERE id = ?", Json::array({id}));
  if (rows.rowCount() == 0) return std::nullopt;
  return readEntry(rows, 0);
}

std::vector<IdEntry> list(DbDriver& db) {
  SqlRows rows = db.execute("SELECT id, current, base_rev, base, pending FROM items");
  std::vector<IdEntry> out;
  out.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r)
    out.push_back({toText(rows.at(r, columnIndex(rows, "id"))), readEntry(rows, r)});
  return out;
}

std::vector<ItemId> listPendingIds(DbDriver& db) {
  SqlRows rows = db.execute("SELECT id FROM items WHERE pending IS NOT NULL");
  std::vector<ItemId> out;
  out.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) out.push_back(toText(rows.at(r, 0)));
  return out;
}

std::vector<Item> listCurrent(DbDriver& db, ItemType type) {
  return readItems(
      db.execute("SELECT current FROM items WHERE type = ? AND deleted = 0", Json::array({itemTypeName(type)})));
}

std::vector<NoteSummary> listNotes(DbDriver& db, const NoteListOptions& options) {
  std::string sql = std::string("SELECT ") + kSummaryColumns;
  Json params = Json::array();
  if (options.tagId) {
    // From the tag's rows to their notes; left to itself the planner walks every note and
    // looks for the tag on each (a second for any tag of 100,000 notes). The id index of
    // items gives the rid without reading the item row.
    sql +=
        " FROM note_tags t CROSS JOIN items i ON i.id = t.note_id CROSS JOIN note_summary s ON s.rid = i.rid "
        "WHERE t.tag_id = ?";
    params.push_back(*options.tagId);
  } else {
    // note_summary holds live notes only. Left to itself the planner walks the covering
    // index of all notes for a notebook too, every entry of it for a small one.
    sql += options.notebookId ? " FROM note_summary s INDEXED BY note_summary_notebook WHERE 1"
                              : " FROM note_summary s WHERE 1";
  }
  if (!options.includeTrashed) sql += " AND s.trashed_at IS NULL";
  narrowToNotebook(options.notebookId, sql, params);
  // rid settles ties the way the order indexes do, so a first page is the start of the
  // whole list.
  sql += " ORDER BY s.pinned_at IS NULL, s.updated_at DESC, s.rid LIMIT ?";
  params.push_back(options.limit.value_or(-1));

  // Each summary is built from the statement's row as it comes: a table of every row
  // first would be a second copy of the whole list.
  std::vector<NoteSummary> out;
  std::optional<SummaryColumns> columns;
  RowReader reader([&](const std::vector<std::string>& names) { columns.emplace(names); },
                   [&](std::span<const host::SqlCell> row) { out.push_back(columns->read(row)); });
  db.query(sql, std::move(params), reader);
  return out;
}

std::vector<Item> listTrashed(DbDriver& db) {
  return readItems(
      db.execute("SELECT current FROM items WHERE trashed_at IS NOT NULL AND deleted = 0 "
                 "AND type IN ('note', 'notebook') ORDER BY trashed_at DESC, id ASC"));
}

StoreCounts counts(DbDriver& db) {
  StoreCounts c;
  c.total =
      singleCount(db, "SELECT count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 AND trashed_at IS NULL");
  c.byNotebook = groupCounts(db,
                             "SELECT parent_id AS k, count(*) AS n FROM items WHERE type = 'note' AND deleted = 0 "
                             "AND trashed_at IS NULL AND parent_id IS NOT NULL GROUP BY parent_id");
  // All tag rows counted from the covering tag index, less those of trashed notes found
  // through items_trashed. Joining every tag row to its note instead reads trashed_at
  // behind the item's JSON in its overflow pages: 2.2 s against 16 ms on 100,000 notes.
  // note_tags holds rows of live notes only, so both forms count the same rows.
  c.byTag = groupCounts(db,
                        "SELECT k, sum(n) AS n FROM ("
                        "SELECT tag_id AS k, count(*) AS n FROM note_tags GROUP BY tag_id UNION ALL "
                        "SELECT t.tag_id AS k, -count(*) AS n FROM items i CROSS JOIN note_tags t ON t.note_id = i.id "
                        "WHERE i.trashed_at IS NOT NULL GROUP BY t.tag_id) GROUP BY k HAVING sum(n) > 0");
  c.trash = singleCount(db,
                        "SELECT count(*) AS n FROM items WHERE trashed_at IS NOT NULL AND deleted = 0 "
                        "AND type IN ('note', 'notebook')");
  return c;
}

std::vector<SearchHit> search(DbDriver& db, const std::vector<std::string>& terms, std::int64_t limit,
                              const SearchFilter& filter) {
  // notes_fts stays the outer loop and ranks through its own `rank` with the weights
  // given per query, which scores like bm25(notes_fts, 10.0, 1.0) but sorts inside FTS5.
  // FTS5's snippet of a long body costs the square of its matches; such bodies get theirs here.
  const std::string snippetSql = "CASE WHEN length(notes_fts.body) > " + std::to_string(kFtsSnippetMaxChars) +
                                 " THEN NULL ELSE snippet(notes_fts, 1, char(1), char(2), '\xE2\x80\xA6', " +
                                 std::to_string(kSnippetTokens) + ") END AS snippet ";
  std::string sql = std::string("SELECT ") + kSummaryColumns + ", json_extract(i.current, '$.body') AS body, " +
                    snippetSql +
                    "FROM notes_fts CROSS JOIN note_summary s ON s.rid = notes_fts.rowid "
                    "CROSS JOIN items i ON i.rid = s.rid "
                    "WHERE notes_fts MATCH ? AND notes_fts.rank MATCH 'bm25(10.0, 1.0)' AND s.trashed_at IS NULL";
  Json params = Json::array({searchExpression(terms)});
  narrowToNotebook(filter.notebookId, sql, params);
  if (filter.tagId) {
    sql += " AND EXISTS (SELECT 1 FROM note_tags t WHERE t.note_id = s.id AND t.tag_id = ?)";
    params.push_back(*filter.tagId);
  }
  sql += " ORDER BY notes_fts.rank LIMIT ?";
  params.push_back(limit);

  struct Found {
    NoteSummary note;
    std::string body;
    std::optional<std::string> snippet;
  };
  std::vector<Found> found;
  std::optional<SummaryColumns> columns;
  std::size_t body = 0, snippet = 0;
  RowReader reader(
      [&](const std::vector<std::string>& names) {
        columns.emplace(names);
        body = columnIndex(names, "body");
        snippet = columnIndex(names, "snippet");
      },
      [&](std::span<const host::SqlCell> row) {
        found.push_back({columns->read(row), toText(row[body]), toOptText(row[snippet])});
      });
  db.query(sql, std::move(params), reader);
  // The snippets are made once the database is free again.
  std::vector<SearchHit> out;
  out.reserve(found.size());
  for (Found& f : found) {
    std::string restored =
        f.snippet ? restoreSnippetLetters(*f.snippet, f.body) : snippetAtFirstMatch(f.body, terms, kSnippetTokens);
    out.push_back({std::move(f.note), stripSnippetMarkdown(restored)});
  }
  return out;
}

std::vector<RevisionRecord> listRevisions(DbDriver& db, const ItemId& noteId) {
  SqlRows rows = db.execute("SELECT note_id, saved_at, note FROM revisions WHERE note_id = ? ORDER BY seq ASC",
                            Json::array({noteId}));
  std::vector<RevisionRecord> out;
  out.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r)
    out.push_back({toText(rows.at(r, columnIndex(rows, "note_id"))), toInt(rows.at(r, columnIndex(rows, "saved_at"))),
                   parseItemText(toText(rows.at(r, columnIndex(rows, "note"))))});
  return out;
}

std::optional<std::int64_t> lastRevisionAt(DbDriver& db, const ItemId& noteId) {
  SqlRows rows = db.execute("SELECT max(saved_at) AS saved_at FROM revisions WHERE note_id = ?", Json::array({noteId}));
  return rows.rowCount() ? toOptInt(rows.at(0, columnIndex(rows, "saved_at"))) : std::nullopt;
}

void addRevision(DbDriver& db, const RevisionRecord& revision) {
  db.execute("INSERT INTO revisions (note_id, saved_at, note) VALUES (?, ?, ?)",
             Json::array({revision.noteId, revision.savedAt, compactItemJson(revision.note)}));
}

std::optional<std::string> getKv(DbDriver& db, const std::string& key) {
  SqlRows rows = db.execute("SELECT value FROM kv WHERE key = ?", Json::array({key}));
  return rows.rowCount() ? toOptText(rows.at(0, columnIndex(rows, "value"))) : std::nullopt;
}

void setKv(DbDriver& db, const std::string& key, const std::optional<std::string>& value) {
  if (!value)
    db.execute("DELETE FROM kv WHERE key = ?", Json::array({key}));
  else
    storeKv(db, key, value);
}

void storeKv(DbDriver& db, const std::string& key, const std::optional<std::string>& value) {
  db.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", Json::array({key, textOrNull(value)}));
}

void put(DbDriver& db, const ItemId& id, const StoreEntry& entry) {
  const Item& item = entry.current;
  if (item.id != id) throw AppError("item id mismatch: " + id + " != " + item.id);
  const bool live = !item.deleted;
  const bool trashable = item.type == ItemType::Note || item.type == ItemType::Notebook;
  std::string current = compactItemJson(item);
  auto [baseRev, base, pending] = bookkeeping(entry, current);

  // Compared inside SQL, so the stored item is not copied out only to be compared.
  SqlRows stored = db.execute("SELECT rid, current = ? AS same FROM items WHERE id = ?", Json::array({current, id}));
  const bool exists = stored.rowCount() != 0;
  const std::int64_t storedRid = exists ? toInt(stored.at(0, columnIndex(stored, "rid"))) : 0;
  // The derived columns, tag rows and full-text row follow `current` alone: when it is
  // stored as it was (the sync engine's bookkeeping writes), only the bookkeeping changes,
  // and the indexes over the derived columns are left alone.
  if (exists && toInt(stored.at(0, columnIndex(stored, "same"))) == 1) {
    db.execute("UPDATE items SET base_rev = ?, base = ?, pending = ? WHERE rid = ?",
               Json::array({std::move(baseRev), std::move(base), std::move(pending), storedRid}));
    return;
  }
  Json params = Json::array({
      id,
      itemTypeName(item.type),
      live ? 0 : 1,
      item.updatedAt,
      textOrNull(parentColumn(item)),
      std::move(current),
      std::move(baseRev),
      std::move(base),
      std::move(pending),
      live && trashable ? optInt(item.trashedAt) : Json(),
      live && item.type == ItemType::Note ? optInt(item.pinnedAt) : Json(),
  });
  SqlRows rows = db.execute(
      "INSERT INTO items (id, type, deleted, updated_at, parent_id, current, base_rev, base, pending, trashed_at, "
      "pinned_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET type = excluded.type, "
      "deleted = excluded.deleted, updated_at = excluded.updated_at, parent_id = excluded.parent_id, "
      "current = excluded.current, base_rev = excluded.base_rev, base = excluded.base, pending = excluded.pending, "
      "trashed_at = excluded.trashed_at, pinned_at = excluded.pinned_at RETURNING rid",
      std::move(params));
  if (rows.rowCount() == 0) throw AppError("item row was not written: " + id);
  const std::int64_t rid = toInt(rows.at(0, columnIndex(rows, "rid")));
  const bool liveNote = live && item.type == ItemType::Note;
  // A new row has no full-text, tag or summary rows yet: those exist only beside their
  // item row.
  if (exists) {
    db.execute("DELETE FROM notes_fts WHERE rowid = ?", Json::array({rid}));
    db.execute("DELETE FROM note_tags WHERE note_id = ?", Json::array({id}));
    if (!liveNote) db.execute("DELETE FROM note_summary WHERE rid = ?", Json::array({rid}));
  }
  if (!liveNote) return;

  // Derived from the row just written, which is still in the page cache.
  db.execute(std::string(kWriteNoteSummaries) + " WHERE rid = ?", Json::array({rid}));

  db.execute("INSERT INTO notes_fts (rowid, title, body) VALUES (?, ?, ?)",
             Json::array({rid, foldSearchText(item.title), foldSearchText(item.body)}));
  // Several rows per statement, well below SQLite's parameter limit.
  constexpr std::size_t kTagsPerStatement = 200;
  for (std::size_t first = 0; first < item.tagIds.size(); first += kTagsPerStatement) {
    std::size_t last = std::min(item.tagIds.size(), first + kTagsPerStatement);
    std::string sql = "INSERT OR IGNORE INTO note_tags (note_id, tag_id) VALUES ";
    Json tagParams = Json::array();
    for (std::size_t k = first; k < last; ++k) {
      sql += k == first ? "(?, ?)" : ", (?, ?)";
      tagParams.push_back(id);
      tagParams.push_back(item.tagIds[k]);
    }
    db.execute(sql, std::move(tagParams));
  }
}

bool putIfUnchanged(DbDriver& db, const ItemId& id, const StoreEntry& expected, const StoreEntry& entry) {
  if (entry.current.id != id) throw AppError("item id mismatch: " + id + " != " + entry.current.id);
  if (!(entry.current == expected.current)) return false;
  std::string current = compactItemJson(expected.current);
  auto [baseRev, base, pending] = bookkeeping(entry, current);
  auto [wasBaseRev, wasBase, wasPending] = bookkeeping(expected, current);
  // `IS` matches NULL to NULL. Only the bookkeeping columns change, as in put.
  SqlRows rows = db.execute(
      "UPDATE items SET base_rev = ?, base = ?, pending = ? WHERE id = ? AND current = ? AND base_rev IS ? "
      "AND base IS ? AND pending IS ? RETURNING rid",
      Json::array({std::move(baseRev), std::move(base), std::move(pending), id, std::move(current),
                   std::move(wasBaseRev), std::move(wasBase), std::move(wasPending)}));
  return rows.rowCount() != 0;
}

std::set<BlobId> liveBlobIds(DbDriver& db) {
  SqlRows rows =
      db.execute("SELECT json_extract(current, '$.blobId') FROM items WHERE type = 'resource' AND deleted = 0");
  std::set<BlobId> out;
  for (std::size_t r = 0; r < rows.rowCount(); ++r)
    if (auto blob = toOptText(rows.at(r, 0))) out.insert(std::move(*blob));
  return out;
}

bool holdsItems(DbDriver& db) { return db.execute("SELECT 1 FROM items LIMIT 1").rowCount() > 0; }

std::int64_t resetSyncStateBody(DbDriver& db) {
  db.execute("UPDATE items SET base_rev = NULL, base = NULL, pending = ? WHERE deleted = 0",
             Json::array({pendingJson(PendingChange{})}));
  db.execute("UPDATE items SET base_rev = NULL, base = NULL, pending = NULL WHERE deleted = 1");
  db.execute("DELETE FROM kv WHERE key IN ('cursor', 'blobs.pendingDelete') OR key GLOB 'dbx:*'");
  return singleCount(db, "SELECT count(*) AS n FROM items WHERE pending IS NOT NULL");
}

void wipeBody(DbDriver& db) {
  for (const char* table : {"notes_fts", "note_tags", "note_summary", "revisions", "kv", "items"})
    db.execute(std::string("DELETE FROM ") + table);
}

}  // namespace kn::core::store_sql
