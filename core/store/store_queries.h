#pragma once
// The SQL of every store operation, shared by ItemStore and StoreTransaction. Each
// function runs its statements on the driver as they come; the caller holds the
// store's queue and decides the transaction.

#include "core/store/item_store.h"

namespace kn::core::store_sql {

std::optional<StoreEntry> get(DbDriver& db, const ItemId& id);
std::vector<IdEntry> list(DbDriver& db);
std::vector<ItemId> listPendingIds(DbDriver& db);
std::vector<Item> listCurrent(DbDriver& db, ItemType type);
std::vector<NoteSummary> listNotes(DbDriver& db, const NoteListOptions& options);
std::vector<Item> listTrashed(DbDriver& db);
StoreCounts counts(DbDriver& db);
// `terms` is a non-empty searchTerms result.
std::vector<SearchHit> search(DbDriver& db, const std::vector<std::string>& terms, std::int64_t limit,
                              const SearchFilter& filter);
std::vector<RevisionRecord> listRevisions(DbDriver& db, const ItemId& noteId);
std::optional<std::int64_t> lastRevisionAt(DbDriver& db, const ItemId& noteId);
void addRevision(DbDriver& db, const RevisionRecord& revision);
std::optional<std::string> getKv(DbDriver& db, const std::string& key);
void setKv(DbDriver& db, const std::string& key, const std::optional<std::string>& value);
// Insert or replace, keeping a NULL value.
void storeKv(DbDriver& db, const std::string& key, const std::optional<std::string>& value);
void put(DbDriver& db, const ItemId& id, const StoreEntry& entry);
bool putIfUnchanged(DbDriver& db, const ItemId& id, const StoreEntry& expected, const StoreEntry& entry);
std::set<BlobId> liveBlobIds(DbDriver& db);
bool holdsItems(DbDriver& db);

// The sync-state reset and the wipe, without their BEGIN/COMMIT.
std::int64_t resetSyncStateBody(DbDriver& db);
void wipeBody(DbDriver& db);

}  // namespace kn::core::store_sql
