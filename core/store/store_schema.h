#pragma once
// The store's SQL schema: the numbered migrations and the opening sequence that applies
// them. The tables and indexes are the vault's file format; never change a migration.

#include <string>
#include <vector>

#include "core/store/item_store.h"

namespace kn::core {

// The statements of migration `number` (1 .. kSchemaVersion), in order.
const std::vector<std::string>& migrationStatements(int number);

// Brings the database to kSchemaVersion, one transaction per migration. Throws AppError
// "database schema v{v} is newer than this app (v{kSchemaVersion})" for a newer database (untouched),
// or the failing statement's error after rolling that migration back; migrations
// committed before stay.
void migrateSchema(DbDriver& db);

}  // namespace kn::core
