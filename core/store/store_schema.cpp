#include "core/store/store_schema.h"

#include <algorithm>

#include "core/store/store_rows.h"

namespace kn::core {

namespace {

const std::vector<std::vector<std::string>> kMigrations = {
    {
        "CREATE TABLE items (rid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, type TEXT NOT NULL, "
        "deleted INTEGER NOT NULL, updated_at INTEGER NOT NULL, parent_id TEXT, current TEXT NOT NULL, "
        "base_rev INTEGER, base TEXT, pending TEXT)",
        "CREATE INDEX items_type ON items (type, deleted, parent_id)",
        "CREATE INDEX items_pending ON items (pending) WHERE pending IS NOT NULL",
        "CREATE TABLE note_tags (note_id TEXT NOT NULL, tag_id TEXT NOT NULL, PRIMARY KEY (note_id, tag_id))",
        "CREATE INDEX note_tags_tag ON note_tags (tag_id)",
        "CREATE TABLE revisions (seq INTEGER PRIMARY KEY AUTOINCREMENT, note_id TEXT NOT NULL, "
        "saved_at INTEGER NOT NULL, note TEXT NOT NULL)",
        "CREATE INDEX revisions_note ON revisions (note_id, seq)",
        "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT)",
        "CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')",
    },
    {
        "ALTER TABLE items ADD COLUMN trashed_at INTEGER",
        "ALTER TABLE items ADD COLUMN pinned_at INTEGER",
        "UPDATE items SET trashed_at = json_extract(current, '$.trashedAt'), "
        "pinned_at = json_extract(current, '$.pinnedAt') WHERE type IN ('note', 'notebook') AND deleted = 0",
        "CREATE INDEX items_list ON items (type, deleted, trashed_at, parent_id, updated_at)",
        "CREATE INDEX items_trashed ON items (trashed_at) WHERE trashed_at IS NOT NULL",
    },
    {
        // The list's order (pinned first, then newest), so that its first rows are read
        // from the index instead of sorting every row of the list.
        "CREATE INDEX items_order ON items (type, deleted, trashed_at, pinned_at IS NULL, updated_at DESC)",
        "CREATE INDEX items_notebook_order ON items "
        "(type, deleted, trashed_at, parent_id, pinned_at IS NULL, updated_at DESC)",
    },
    {
        // Keyed by the pending rows' ids alone: the index over the pending JSON itself
        // held a copy of every unsent change.
        "DROP INDEX items_pending",
        "CREATE INDEX items_pending ON items (id) WHERE pending IS NOT NULL",
        // What the note list shows, apart from the item JSON: reading title or preview from
        // `current` loads and decrypts the whole body in its overflow pages.
        "CREATE TABLE note_summary (rid INTEGER PRIMARY KEY, id TEXT NOT NULL, parent_id TEXT, trashed_at INTEGER, "
        "pinned_at INTEGER, updated_at INTEGER NOT NULL, created_at INTEGER, title TEXT, preview TEXT, tag_ids TEXT)",
        std::string(kWriteNoteSummaries) + " WHERE type = 'note' AND deleted = 0",
        // The list's order, walked by pages and by the whole list alike. Holding every column
        // in it instead saved nothing measurable and slowed a pull of 10,000 notes by a third.
        "CREATE INDEX note_summary_order ON note_summary (trashed_at, pinned_at IS NULL, updated_at DESC)",
        "CREATE INDEX note_summary_notebook ON note_summary (trashed_at, parent_id, pinned_at IS NULL, updated_at "
        "DESC)",
        // The list no longer reads them, and every write of a note paid for them.
        "DROP INDEX items_order",
        "DROP INDEX items_notebook_order",
    },
};

static_assert(kSchemaVersion == 4);

int userVersion(DbDriver& db) {
  host::SqlRows rows = db.execute("PRAGMA user_version");
  if (rows.rowCount() == 0) return 0;
  auto column = std::find(rows.columns.begin(), rows.columns.end(), "user_version");
  if (column == rows.columns.end()) return 0;
  return static_cast<int>(store_rows::toInt(rows.at(0, static_cast<std::size_t>(column - rows.columns.begin()))));
}

}  // namespace

const std::vector<std::string>& migrationStatements(int number) { return kMigrations.at(number - 1); }

void migrateSchema(DbDriver& db) {
  const int latest = static_cast<int>(kMigrations.size());
  auto checkNotNewer = [latest](int version) {
    if (version > latest)
      throw AppError("database schema v" + std::to_string(version) + " is newer than this app (v" +
                     std::to_string(latest) + ")");
  };
  checkNotNewer(userVersion(db));
  // Each step reads the version again inside its own write transaction: another process
  // opening the same vault may have run this step between our reads.
  while (true) {
    db.execute("BEGIN IMMEDIATE");
    try {
      const int version = userVersion(db);
      checkNotNewer(version);
      if (version == latest) {
        db.execute("COMMIT");
        return;
      }
      const int number = version + 1;
      for (const std::string& sql : migrationStatements(number)) db.execute(sql);
      db.execute("PRAGMA user_version = " + std::to_string(number));
      db.execute("COMMIT");
    } catch (...) {
      try {
        db.execute("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }
}

}  // namespace kn::core
