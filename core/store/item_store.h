#pragma once
// The local item store: every item of the vault with its sync bookkeeping, the full-text
// index of live notes, note revisions and a small key-value table, kept in the host's
// encrypted database. It is the only code that speaks SQL.
//
// Threads: every member of ItemStore is synchronous and thread-safe. All operations run
// one at a time behind one lock (the store's queue); a `transact` body holds that lock
// until it returns. The queue is not re-entrant: a store operation called from inside a
// body on the body's own thread throws AppError at once (it would otherwise wait for
// itself forever); the body uses its StoreTransaction instead. Calls from other threads
// wait for the body to finish.
//
// Errors: driver failures are rethrown unchanged (AppError with the host's text); stored
// items that fail validation raise parseItem's MalformedDataError/UnsupportedFormatError.
// A failed operation leaves no transaction open; the next operation runs normally.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/model/item.h"

namespace kn::core {

using DbDriver = bridge::HostBridge::Driver;

// The server's last acknowledged version of an item.
struct BaseRecord {
  std::int64_t rev = 0;
  Item item{};
};

// An unacknowledged local change. A fresh one ({changeId: null, sent: []}) is the
// default value.
struct PendingChange {
  std::optional<std::string> changeId{};  // id of the last push of this change
  std::vector<Item> sent{};               // versions already sent, oldest first
};

struct StoreEntry {
  Item current{};  // possibly a tombstone
  std::optional<BaseRecord> base{};
  std::optional<PendingChange> pending{};
};

struct IdEntry {
  ItemId id{};
  StoreEntry entry{};
};

// One row of a note list, read from the summary rows that put keeps in step with the item.
struct NoteSummary {
  ItemId id{};
  std::optional<ItemId> notebookId{};
  std::string title{};
  std::string preview{};  // SQLite substr(body, 1, 200)
  std::vector<ItemId> tagIds{};
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::optional<std::int64_t> pinnedAt{};
  std::optional<std::int64_t> trashedAt{};
};

struct SearchHit {
  NoteSummary note{};
  // Body excerpt with the matches between U+0001 and U+0002, "…" where cut, the body's
  // own letters (ё/Ё) restored and Markdown syntax stripped.
  std::string snippet{};
};

struct StoreCounts {
  std::int64_t total = 0;                       // live, untrashed notes
  std::map<ItemId, std::int64_t> byNotebook{};  // live, untrashed notes directly in it
  std::map<ItemId, std::int64_t> byTag{};       // untrashed notes carrying the tag
  std::int64_t trash = 0;                       // trashed live notes and notebooks
};

struct RevisionRecord {
  ItemId noteId{};
  std::int64_t savedAt = 0;
  Item note{};  // the note as it was before a change
};

// Narrows to a notebook. Absent (the default): any notebook. Present but empty
// (`std::optional<ItemId>{}`): only notes without notebook. Present with an id: only
// notes directly in that notebook.
using NotebookFilter = std::optional<std::optional<ItemId>>;

struct NoteListOptions {
  NotebookFilter notebookId{};
  std::optional<ItemId> tagId{};
  bool includeTrashed = false;
  // Absent: no limit. Untrashed notes of all notebooks or of one notebook are read from
  // an index in the list's order, so a limit reads only that many rows.
  std::optional<std::int64_t> limit{};
};

struct SearchFilter {
  NotebookFilter notebookId{};
  std::optional<ItemId> tagId{};
};

inline constexpr std::int64_t kDefaultSearchLimit = 100;
// The number of schema migrations; the database's user_version after opening.
inline constexpr int kSchemaVersion = 4;
// The page cache the store sets on its connection when it opens, in KiB: memory the
// process may spend on decrypted pages (it grows only as pages are read) so that warm
// lists and counts skip decryption. 256 MiB holds the item rows of 100,000 notes.
inline constexpr int kStoreCacheKib = 262144;

// The handle given to a `transact` body; its reads see the open transaction. Copies
// share one state: once the body has returned or thrown, every copy refuses each call
// with AppError "transaction is already finished". Use it only on the body's thread.
class StoreTransaction {
 public:
  std::vector<Item> listCurrent(ItemType type);
  std::vector<NoteSummary> listNotes(const NoteListOptions& options = {});
  std::vector<Item> listTrashed();
  std::optional<StoreEntry> get(const ItemId& id);
  // Writes the entry and rewrites its derived columns, tag rows and full-text row.
  // Throws AppError "item id mismatch: {id} != {current id}".
  void put(const ItemId& id, const StoreEntry& entry);
  // Writes `entry` like put, but only while the row still holds exactly what a put of
  // `expected` stored, and answers whether it did; it never reads the stored entry back,
  // so a writer that holds what it wrote earlier skips parsing it again. False (nothing
  // written) when the row changed since, or when `entry.current` differs from
  // `expected.current`: then read the entry and put. Throws like put.
  bool putIfUnchanged(const ItemId& id, const StoreEntry& expected, const StoreEntry& entry);
  std::optional<std::string> getCursor();
  // Null stores a NULL value (the key stays).
  void setCursor(const std::optional<std::string>& value);
  void addRevision(const RevisionRecord& revision);
  // The latest saved_at of the note's revisions; null when it has none.
  std::optional<std::int64_t> lastRevisionAt(const ItemId& noteId);
  std::optional<std::string> getKv(const std::string& key);
  // Null deletes the key.
  void setKv(const std::string& key, const std::optional<std::string>& value);
  // Bounds the connection's page cache to `kib` until the transaction ends, so that a
  // transaction writing far more than it reads spills its pages to the log instead of
  // holding them all in memory; the store's own cache size comes back afterwards.
  void boundPageCache(int kib);

 private:
  friend class ItemStore;
  struct State {
    bool open = true;
    bool cacheBounded = false;
  };
  StoreTransaction(DbDriver& db, std::shared_ptr<State> state) : db_(&db), state_(std::move(state)) {}
  DbDriver& checkedDriver() const;

  DbDriver* db_;
  std::shared_ptr<State> state_;
};

class ItemStore {
 public:
  // Migrates the database to kSchemaVersion (each migration in its own transaction) and
  // sets the connection's page cache. Throws AppError "database schema v{v} is newer
  // than this app (v{kSchemaVersion})" without touching a newer database, or the failing statement's
  // error after rolling back that migration. `db` must outlive the store.
  static std::unique_ptr<ItemStore> open(DbDriver& db);

  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  std::optional<StoreEntry> get(const ItemId& id);
  std::vector<IdEntry> list();
  std::vector<ItemId> listPendingIds();
  std::optional<std::string> getCursor();
  // Live items of the type, trashed ones included, in no order.
  std::vector<Item> listCurrent(ItemType type);
  // Live notes; pinned first, then the rest, each by updatedAt descending (ties in the
  // order the notes were first stored). The first `limit` rows are the start of the
  // whole list.
  std::vector<NoteSummary> listNotes(const NoteListOptions& options = {});
  // Trashed live notes and notebooks by trashedAt descending, then id.
  std::vector<Item> listTrashed();
  StoreCounts counts();
  // Untrashed notes whose title or body holds every word of the query as a word prefix,
  // best first (title weighs ten times the body). A query without letters or digits
  // answers an empty list without touching the database (and without the queue).
  std::vector<SearchHit> search(const std::string& query, std::int64_t limit = kDefaultSearchLimit,
                                const SearchFilter& filter = {});
  // Oldest first.
  std::vector<RevisionRecord> listRevisions(const ItemId& noteId);
  std::optional<std::string> getKv(const std::string& key);
  void setKv(const std::string& key, const std::optional<std::string>& value);
  // Makes every live item pending and new and forgets tombstones' bookkeeping, removes
  // the kv keys cursor, blobs.pendingDelete and dbx:*; answers the number of pending rows.
  std::int64_t resetSyncState();
  // Removes every row of every table (schema and version stay), then vacuums.
  void wipe();
  // blobId of every live resource.
  std::set<BlobId> liveBlobIds();
  // Whether any entry is stored at all, tombstones included.
  bool holdsItems();

  // Runs `body(tx)` in one BEGIN IMMEDIATE transaction holding the queue: commits when it
  // returns (answering its result), rolls back and rethrows when it throws.
  template <class Body>
  auto transact(Body&& body) -> std::invoke_result_t<Body&, StoreTransaction&> {
    using Result = std::invoke_result_t<Body&, StoreTransaction&>;
    if constexpr (std::is_void_v<Result>) {
      runTransaction([&](StoreTransaction& tx) { body(tx); });
    } else {
      std::optional<Result> result;
      runTransaction([&](StoreTransaction& tx) { result.emplace(body(tx)); });
      return std::move(*result);
    }
  }

 private:
  explicit ItemStore(DbDriver& db) : db_(db) {}
  class Job;
  void runTransaction(const std::function<void(StoreTransaction&)>& body);

  DbDriver& db_;
  std::mutex queue_;
  // The thread that holds `queue_`, to refuse re-entrant calls instead of deadlocking.
  std::atomic<std::thread::id> holder_{};
};

}  // namespace kn::core
