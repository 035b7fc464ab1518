#pragma once
// The encrypted SQLCipher database behind boot, db_execute and reset_local_data.

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "host/api/command.h"
#include "host/lib/command_surface.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kn::host {

class CommandSurface;
class SecretStore;
class BlobStore;
struct HostConfig;

// One open connection; its mutex serialises every statement on it.
class DbHandle {
 public:
  DbHandle(sqlite3* db, std::string cipherVersion);
  ~DbHandle();
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

  const std::string& cipherVersion() const { return cipherVersion_; }
  // Runs one statement with JSON parameters. Throws CommandError with the message. Once
  // a statement has found the file damaged, every later write fails with SQLite's
  // "database disk image is malformed"; reads still run, so what is readable can be saved.
  SqlRows execute(const std::string& sql, const Json& params);
  // The same, handing each row to `sink` as the statement yields it; stops where the
  // sink answers false.
  void execute(const std::string& sql, const Json& params, SqlRowSink& sink);

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  struct CachedStatement {
    std::string sql;
    Statement statement;
  };

  // The prepared statement for `sql`, kept for the next call with the same text; null
  // for text without a statement. Requires mutex_.
  sqlite3_stmt* prepared(const std::string& sql);
  // The failure for result code `rc`; remembers a damaged file. Requires mutex_.
  CommandError failure(int rc);

  std::mutex mutex_;
  sqlite3* db_;
  std::string cipherVersion_;
  // Set once SQLite has reported the file damaged; later writes are refused.
  bool malformed_ = false;  // guarded by mutex_
  // Most recently used first; the keys of `bySql_` view the texts in `cache_`.
  std::list<CachedStatement> cache_;                                                  // guarded by mutex_
  std::unordered_map<std::string_view, std::list<CachedStatement>::iterator> bySql_;  // guarded by mutex_
};

// Holds at most one handle; the lock is held only to copy or swap the reference.
class DatabaseSlot {
 public:
  std::shared_ptr<DbHandle> get() const;
  void replace(std::shared_ptr<DbHandle> handle);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<DbHandle> handle_;
};

struct BootResult {
  std::string cipherVersion;
  bool created = false;
  std::string apiUrl;
  std::string lang;
};

class DatabaseService {
 public:
  DatabaseService(const HostConfig& config, DatabaseSlot& slot, SecretStore& secrets, BlobStore& blobs);
  // Throws CommandError with the exact failure text.
  BootResult boot();
  void resetLocalData();

 private:
  const HostConfig& config_;
  DatabaseSlot& slot_;
  SecretStore& secrets_;
  BlobStore& blobs_;
};

// boot, db_execute, reset_local_data. `service` must outlive the surface.
void registerDatabaseCommands(CommandSurface& surface, DatabaseService& service, DatabaseSlot& slot);

}  // namespace kn::host
