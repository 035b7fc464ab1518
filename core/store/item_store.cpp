/*
 * Puts the store's calls in single file in front of one database driver. A store call builds a
 * Job, which locks the queue and records the calling thread, and then leaves the SQL to the
 * functions in store_sql. runTransaction keeps one Job for the whole body and hands it a
 * StoreTransaction, whose methods reach the driver through checkedDriver and so take no lock of
 * their own. Copies of that handle share one State, which is closed before COMMIT or ROLLBACK
 * runs.
 */
#include "core/store/item_store.h"

#include "core/store/search_query.h"
#include "core/store/store_queries.h"
#include "core/store/store_schema.h"

namespace kn::core {

namespace {

void rollbackQuietly(DbDriver& db) {
  try {
    db.execute("ROLLBACK");
  } catch (...) {
    // The transaction may already be gone; the original error is what matters.
  }
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back and rethrows on failure.
template <class Body>
auto inTransaction(DbDriver& db, Body&& body) {
  // IMMEDIATE takes SQLite's write lock at the start, so a busy database fails here and not
  // halfway through the body.
  db.execute("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      db.execute("COMMIT");
    } else {
      auto result = body();
      // Inside the try on purpose: a COMMIT that fails is rolled back like a failing body, and the
      // result is dropped.
      db.execute("COMMIT");
      return result;
    }
  } catch (...) {
    rollbackQuietly(db);
    throw;
  }
}

}  // namespace

// One job of the queue: holds the lock for its lifetime and refuses a job started by the
// thread that already holds it.
class ItemStore::Job {
 public:
  explicit Job(ItemStore& store) : store_(store) {
    // Only a thread itself stores its own id here, so a match proves re-entry. Any other value,
    // the empty id included, means waiting for the mutex as usual.
    if (store.holder_.load() == std::this_thread::get_id())
      throw AppError("item store called from inside its own transaction; use the transaction handle");
    store.queue_.lock();
    store.holder_.store(std::this_thread::get_id());
  }
  ~Job() {
    // Cleared while the lock is still held; after unlocking, this store could overwrite the id of
    // the next holder.
    store_.holder_.store(std::thread::id());
    store_.queue_.unlock();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

 private:
  ItemStore& store_;
};

DbDriver& StoreTransaction::checkedDriver() const {
  if (!state_->open) throw AppError("transaction is already finished");
  return *db_;
}

std::vector<Item> StoreTransaction::listCurrent(ItemType type) { return store_sql::listCurrent(checkedDriver(), type); }
std::vector<NoteSummary> StoreTransaction::listNotes(const NoteListOptions& options) {
  return store_sql::listNotes(checkedDriver(), options);
}
std::vector<Item> StoreTransaction::listTrashed() { return store_sql::listTrashed(checkedDriver()); }
std::optional<StoreEntry> StoreTransaction::get(const ItemId& id) { return store_sql::get(checkedDriver(), id); }
void StoreTransaction::put(const ItemId& id, const StoreEntry& entry) { store_sql::put(checkedDriver(), id, entry); }
bool StoreTransaction::putIfUnchanged(const ItemId& id, const StoreEntry& expected, const StoreEntry& entry) {
  return store_sql::putIfUnchanged(checkedDriver(), id, expected, entry);
}
std::optional<std::string> StoreTransaction::getCursor() { return store_sql::getKv(checkedDriver(), "cursor"); }
// Uses storeKv where setKv below uses its namesake: a null cursor stays as a row with a NULL
// value, while a null in setKv deletes the key.
void StoreTransaction::setCursor(const std::optional<std::string>& value) {
  store_sql::storeKv(checkedDriver(), "cursor", value);
}
void StoreTransaction::addRevision(const RevisionRecord& revision) {
  store_sql::addRevision(checkedDriver(), revision);
}
std::optional<std::int64_t> StoreTransaction::lastRevisionAt(const ItemId& noteId) {
  return store_sql::lastRevisionAt(checkedDriver(), noteId);
}
std::optional<std::string> StoreTransaction::getKv(const std::string& key) {
  return store_sql::getKv(checkedDriver(), key);
}
void StoreTransaction::setKv(const std::string& key, const std::optional<std::string>& value) {
  store_sql::setKv(checkedDriver(), key, value);
}

void StoreTransaction::boundPageCache(int kib) {
  checkedDriver().execute("PRAGMA cache_size = -" + std::to_string(kib));
  state_->cacheBounded = true;
}

std::unique_ptr<ItemStore> ItemStore::open(DbDriver& db) {
  std::unique_ptr<ItemStore> store(new ItemStore(db));
  // The job refers to the store object, not to the unique_ptr, so it can still unlock after the
  // pointer has been moved into the return value.
  Job job(*store);
  migrateSchema(db);
  db.execute("PRAGMA cache_size = -" + std::to_string(kStoreCacheKib));  // negative: KiB, not pages
  return store;
}

std::optional<StoreEntry> ItemStore::get(const ItemId& id) {
  Job job(*this);
  return store_sql::get(db_, id);
}

std::vector<IdEntry> ItemStore::list() {
  Job job(*this);
  return store_sql::list(db_);
}

std::vector<ItemId> ItemStore::listPendingIds() {
  Job job(*this);
  return store_sql::listPendingIds(db_);
}

std::optional<std::string> ItemStore::getCursor() { return getKv("cursor"); }

std::vector<Item> ItemStore::listCurrent(ItemType type) {
  Job job(*this);
  return store_sql::listCurrent(db_, type);
}

std::vector<NoteSummary> ItemStore::listNotes(const NoteListOptions& options) {
  Job job(*this);
  return store_sql::listNotes(db_, options);
}

std::vector<Item> ItemStore::listTrashed() {
  Job job(*this);
  return store_sql::listTrashed(db_);
}

StoreCounts ItemStore::counts() {
  Job job(*this);
  return store_sql::counts(db_);
}

std::vector<SearchHit> ItemStore::search(const std::string& query, std::int64_t limit, const SearchFilter& filter) {
  std::vector<std::string> terms = searchTerms(query);
  if (terms.empty()) return {};
  Job job(*this);
  return store_sql::search(db_, terms, limit, filter);
}

std::vector<RevisionRecord> ItemStore::listRevisions(const ItemId& noteId) {
  Job job(*this);
  return store_sql::listRevisions(db_, noteId);
}

std::optional<std::string> ItemStore::getKv(const std::string& key) {
  Job job(*this);
  return store_sql::getKv(db_, key);
}

void ItemStore::setKv(const std::string& key, const std::optional<std::string>& value) {
  Job job(*this);
  store_sql::setKv(db_, key, value);
}

std::int64_t ItemStore::resetSyncState() {
  Job job(*this);
  return inTransaction(db_, [&] { return store_sql::resetSyncStateBody(db_); });
}

void ItemStore::wipe() {
  Job job(*this);
  try {
    db_.execute("PRAGMA secure_delete = ON");
  } catch (const AppError&) {
    // Deleting still works without it.
  }
  inTransaction(db_, [&] { store_sql::wipeBody(db_); });
  try {
    // SQLite refuses VACUUM inside a transaction, so it has to follow the commit.
    db_.execute("VACUUM");
  } catch (const AppError&) {
    // The rows are gone; compacting the file is a bonus.
  }
}

std::set<BlobId> ItemStore::liveBlobIds() {
  Job job(*this);
  return store_sql::liveBlobIds(db_);
}

bool ItemStore::holdsItems() {
  Job job(*this);
  return store_sql::holdsItems(db_);
}

void ItemStore::runTransaction(const std::function<void(StoreTransaction&)>& body) {
  Job job(*this);
  auto state = std::make_shared<StoreTransaction::State>();
  StoreTransaction tx(db_, state);
  // Runs after the transaction has ended either way, and does nothing unless the body called
  // boundPageCache.
  auto restoreCache = [&] {
    if (state->cacheBounded) db_.execute("PRAGMA cache_size = -" + std::to_string(kStoreCacheKib));
  };
  try {
    inTransaction(db_, [&] {
      // Closes the handle as soon as the body ends, before COMMIT or ROLLBACK, so a kept copy
      // cannot write outside the transaction.
      try {
        body(tx);
      } catch (...) {
        state->open = false;
        throw;
      }
      state->open = false;
    });
  } catch (...) {
    try {
      restoreCache();
    } catch (const std::exception&) {
      // The transaction's own failure is the one to report.
    }
    throw;
  }
  restoreCache();
}

}  // namespace kn::core
