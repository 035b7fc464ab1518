#pragma once
// The store's SQL schema: the numbered migrations and the opening sequence that applies
// them. The tables and indexes are the vault's file format; never change a migration.

#include <string>
#include <vector>

#include "core/store/item_store.h"

namespace kn::core {

// Writes the note_summary rows of the items rows that a WHERE clause appended to it picks
// (live notes only): the list's columns derived from `current` in SQL, the preview being
// the first 200 characters of the body. Migration 4 fills the table with it: a change
// here needs a migration that rewrites the rows.
inline constexpr const char* kWriteNoteSummaries =
    "INSERT OR REPLACE INTO note_summary (rid, id, parent_id, trashed_at, pinned_at, updated_at, created_at, title, "
    "preview, tag_ids) SELECT rid, id, parent_id, trashed_at, pinned_at, updated_at, "
    "json_extract(current, '$.createdAt'), json_extract(current, '$.title'), "
    "substr(json_extract(current, '$.body'), 1, 200), json_extract(current, '$.tagIds') FROM items";

// The statements of migration `number` (1 .. kSchemaVersion), in order.
const std::vector<std::string>& migrationStatements(int number);

// Brings the database to kSchemaVersion, one transaction per migration. Throws AppError
// "database schema v{v} is newer than this app (v{kSchemaVersion})" for a newer database (untouched),
// or the failing statement's error after rolling that migration back; migrations
// committed before stay.
void migrateSchema(DbDriver& db);

}  // namespace kn::core
