#include "host/lib/database.h"

#include <sodium.h>
#include <sqlcipher/sqlite3.h>

#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "host/api/utf8.h"
#include "host/blobs/blob_store.h"
#include "host/lib/api_url.h"
#include "host/lib/command_surface.h"
#include "host/lib/durable_file.h"
#include "host/lib/host_config.h"
#include "host/lib/vault_lock.h"
#include "host/secrets/secret_store.h"

namespace kn::host {

namespace {

constexpr const char* kDbFile = "kestrelnote.db";

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string errorText(sqlite3* db) { return sqlite3_errmsg(db); }

constexpr std::size_t kCachedStatements = 64;

bool bindable(const Json& p) {
  switch (p.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
    case Json::value_t::string:
      return true;
    default:
      return false;
  }
}

// Binds straight from the JSON values, which outlive the statement's use.
void bindAll(sqlite3* db, sqlite3_stmt* st, const Json& params) {
  for (const auto& p : params)
    if (!bindable(p)) throw CommandError("unsupported parameter type");
  int expected = sqlite3_bind_parameter_count(st);
  if (static_cast<int>(params.size()) != expected)
    throw CommandError("wrong number of parameters: got " + std::to_string(params.size()) + ", needed " +
                       std::to_string(expected));
  for (int i = 0; i < expected; ++i) {
    const Json& p = params[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    switch (p.type()) {
      case Json::value_t::boolean:
        rc = sqlite3_bind_int64(st, i + 1, p.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(st, i + 1, p.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned: {
        auto u = p.get<std::uint64_t>();
        rc = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? sqlite3_bind_int64(st, i + 1, static_cast<std::int64_t>(u))
                 : sqlite3_bind_double(st, i + 1, static_cast<double>(u));
        break;
      }
      case Json::value_t::number_float:
        rc = sqlite3_bind_double(st, i + 1, p.get<double>());
        break;
      case Json::value_t::string: {
        const auto& s = p.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(st, i + 1, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      default:
        rc = sqlite3_bind_null(st, i + 1);
        break;
    }
    if (rc != SQLITE_OK) throw CommandError(errorText(db));
  }
}

// Text that is not valid UTF-8 is repaired into `repaired`, which the view then shows.
SqlCell cellView(sqlite3_stmt* st, int column, std::string& repaired) {
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      const std::string_view bytes(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
      if (utf8::isValid(bytes)) return bytes;
      repaired = utf8::lossy(bytes);
      return std::string_view(repaired);
    }
    case SQLITE_BLOB:
      throw CommandError("BLOB columns are not used by the store");
    default:
      return std::monostate{};
  }
}

// Builds the table that `db_execute` answers.
class TableSink final : public SqlRowSink {
 public:
  void columns(const std::vector<std::string>& names) override { rows_.columns = names; }
  bool row(std::span<const SqlCell> cells) override {
    for (const SqlCell& cell : cells) rows_.cells.push_back(valueOf(cell));
    return true;
  }
  SqlRows take() { return std::move(rows_); }

 private:
  SqlRows rows_;
};

// Runs a statement that must succeed, answering the first column of the first row.
std::optional<std::string> queryText(sqlite3* db, const char* sql, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    error = errorText(db);
    return std::nullopt;
  }
  Statement st(raw);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    return std::string(t ? t : "");
  }
  if (rc == SQLITE_DONE) return std::string();
  error = errorText(db);
  return std::nullopt;
}

bool isHexKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

}  // namespace

void DbHandle::StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

DbHandle::DbHandle(sqlite3* db, std::string cipherVersion) : db_(db), cipherVersion_(std::move(cipherVersion)) {}

DbHandle::~DbHandle() {
  bySql_.clear();
  cache_.clear();  // every statement finalised before the connection closes
  sqlite3_close_v2(db_);
}

sqlite3_stmt* DbHandle::prepared(const std::string& sql) {
  if (auto it = bySql_.find(sql); it != bySql_.end()) {
    cache_.splice(cache_.begin(), cache_, it->second);
    return it->second->statement.get();
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
      SQLITE_OK)
    throw failure(sqlite3_errcode(db_));
  if (!raw) return nullptr;  // only whitespace or a comment
  cache_.push_front({sql, Statement(raw)});
  bySql_.emplace(cache_.front().sql, cache_.begin());
  if (cache_.size() > kCachedStatements) {
    bySql_.erase(cache_.back().sql);
    cache_.pop_back();
  }
  return raw;
}

SqlRows DbHandle::execute(const std::string& sql, const Json& params) {
  TableSink table;
  execute(sql, params, table);
  return table.take();
}

void DbHandle::execute(const std::string& sql, const Json& params, SqlRowSink& sink) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* st = prepared(sql);
  if (!st) return;
  // Leaves the statement ready for its next use, holding no bindings and no read lock.
  struct Reset {
    sqlite3_stmt* st;
    ~Reset() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  } reset{st};
  // Writing on into a damaged file spreads the damage and hides it behind success.
  if (malformed_ && !sqlite3_stmt_readonly(st)) throw CommandError(sqlite3_errstr(SQLITE_CORRUPT));
  bindAll(db_, st, params);

  // The columns are read after the first step: a statement prepared before a schema
  // change is prepared again by that step and may then answer other columns.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw failure(rc);
  const int columnCount = sqlite3_column_count(st);
  if (columnCount == 0) {
    if (rc == SQLITE_ROW) throw CommandError("statement returned rows; use a query");
    return;
  }

  // Where two columns share a name the later one's value wins, in the first one's place.
  std::vector<std::string> names;
  std::vector<std::size_t> slotOf(static_cast<std::size_t>(columnCount));
  std::unordered_map<std::string, std::size_t> seen;
  for (int c = 0; c < columnCount; ++c) {
    const char* name = sqlite3_column_name(st, c);
    std::string key = name ? name : "";
    auto [it, inserted] = seen.emplace(key, names.size());
    if (inserted) names.push_back(key);
    slotOf[static_cast<std::size_t>(c)] = it->second;
  }
  sink.columns(names);
  std::vector<SqlCell> cells(names.size());
  std::vector<std::string> repaired(names.size());
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
    for (int c = 0; c < columnCount; ++c) {
      const std::size_t slot = slotOf[static_cast<std::size_t>(c)];
      cells[slot] = cellView(st, c, repaired[slot]);
    }
    if (!sink.row(cells)) return;
  }
  if (rc != SQLITE_DONE) throw failure(rc);
}

CommandError DbHandle::failure(int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) malformed_ = true;
  return CommandError(errorText(db_));
}

std::shared_ptr<DbHandle> DatabaseSlot::get() const {
  std::lock_guard lock(mutex_);
  return handle_;
}

void DatabaseSlot::replace(std::shared_ptr<DbHandle> handle) {
  std::shared_ptr<DbHandle> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(handle_, std::move(handle));
  }
  // `old` closes here, outside the slot lock, once no statement uses it any more.
}

DatabaseService::DatabaseService(const HostConfig& config, DatabaseSlot& slot, SecretStore& secrets, BlobStore& blobs)
    : config_(config), slot_(slot), secrets_(secrets), blobs_(blobs) {}

namespace {

std::uintmax_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// "kestrelnote-damaged-2026-12-31-142502.db", numbered when that name is taken.
std::filesystem::path asideName(const std::filesystem::path& dataDir) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  for (int n = 1;; ++n) {
    std::string name = std::string("kestrelnote-damaged-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".db";
    std::error_code ec;
    if (std::filesystem::symlink_status(dataDir / name, ec).type() == std::filesystem::file_type::not_found)
      return dataDir / name;
  }
}

// Moves the database and its companions to one new name; never deletes. Answers the
// database's new path.
std::filesystem::path moveAside(const std::filesystem::path& dataDir) {
  const std::filesystem::path target = asideName(dataDir);
  for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
    const auto from = dataDir / (std::string(kDbFile) + suffix);
    std::error_code ec;
    if (std::filesystem::symlink_status(from, ec).type() == std::filesystem::file_type::not_found) continue;
    std::filesystem::rename(from, target.string() + suffix, ec);
    if (ec) throw CommandError("cannot move the damaged database aside: " + ec.message());
  }
  return target;
}

// The database and the files SQLite makes beside it are for this user only; SQLite
// gives new companions the database file's mode.
void keepPrivate(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    ::chmod((path.string() + suffix).c_str(), 0600);  // by name: no descriptor of the database is opened
}

}  // namespace

BootResult DatabaseService::boot() {
  const auto path = config_.dataDir / kDbFile;
  // Two first starts at once must not each make a key or a database: everything from
  // the first look at the key and the file to the file's first page runs under the
  // setup lock. A reader that finds no lock file has nothing to wait for.
  std::unique_ptr<VaultLock> setup;
  std::error_code ec;
  if (config_.createVault || std::filesystem::exists(vaultLockPath(config_.dataDir), ec))
    setup = VaultLock::acquire(config_.dataDir, VaultLock::Purpose::Setup);

  bool existed = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
  if (existed) {
    const std::uintmax_t size = fileSize(path);
    constexpr std::uintmax_t kPageSize = 4096;
    if (size == 0 && fileSize(path.string() + "-wal") == 0 && !secrets_.get(kMasterKeySecretName)) {
      // The key is stored before the file is made and the page's master key right after
      // the first boot: an empty file without either is a first start that was cut off.
      existed = false;
    } else if (size % kPageSize != 0 || size == 0) {
      // Empty or cut short with notes behind it; a new empty vault in its place would hide
      // the loss, so keep the file for the user and refuse.
      if (!config_.createVault) throw CommandError("open: database disk image is malformed");
      throw CommandError("database_moved_aside: " + moveAside(config_.dataDir).string());
    }
  }

  bool generated = false;
  std::string key;
  if (auto stored = secrets_.get(kDbKeySecretName)) {
    if (!isHexKey(*stored)) throw CommandError("invalid database key");
    key = *stored;
  } else {
    if (existed) throw CommandError("key_missing");
    if (!config_.createVault) throw CommandError("vault_missing");
    key = randomHex(32);
    secrets_.set(kDbKeySecretName, key);
    auto back = secrets_.get(kDbKeySecretName);
    if (!back || *back != key) throw CommandError("keychain did not persist the database key");
    generated = true;
  }
  if (!existed && !config_.createVault) throw CommandError("vault_missing");

  sqlite3* raw = nullptr;
  const int create = config_.createVault ? SQLITE_OPEN_CREATE : 0;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
  if (rc != SQLITE_OK) throw CommandError("open: " + std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  if (config_.createVault) keepPrivate(path);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);

  // A wrong key would otherwise print SQLCipher's HMAC complaint on stderr.
  sqlite3_exec(db.get(), "PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
  std::string keySql = "PRAGMA key = \"x'" + key + "'\";";
  rc = sqlite3_exec(db.get(), keySql.c_str(), nullptr, nullptr, nullptr);
  sodium_memzero(keySql.data(), keySql.size());
  if (rc != SQLITE_OK) throw CommandError("key: " + errorText(db.get()));

  std::string error;
  auto cipher = queryText(db.get(), "PRAGMA cipher_version", error);
  if (!cipher || cipher->empty())
    throw CommandError("SQLCipher is not available: database would be stored unencrypted");
  if (!queryText(db.get(), "SELECT count(*) FROM sqlite_master", error))
    throw CommandError("database cannot be opened with this key: " + error);
  // Also writes a new file's first page, still under the setup lock: from here on the
  // file can only be read with the stored key.
  if (!queryText(db.get(), "PRAGMA journal_mode = WAL", error)) throw CommandError(error);
  if (sqlite3_exec(db.get(), "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;", nullptr,
                   nullptr, nullptr) != SQLITE_OK)
    throw CommandError(errorText(db.get()));
  if (config_.createVault) keepPrivate(path);
  setup.reset();

  slot_.replace(std::make_shared<DbHandle>(db.release(), *cipher));

  BootResult result;
  result.apiUrl = validatedApiUrl(config_.apiUrl);
  result.cipherVersion = *cipher;
  result.created = !existed || generated;
  result.lang = detectLanguage(config_.preferredLanguages);
  return result;
}

void DatabaseService::resetLocalData() {
  slot_.replace(nullptr);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(config_.dataDir / (std::string(kDbFile) + suffix), ec);
  }
  blobs_.removeAll();
  secrets_.remove(kDbKeySecretName);
}

void registerDatabaseCommands(CommandSurface& surface, DatabaseService& service, DatabaseSlot& slot) {
  surface.registerCommand("boot", [&service](Request&) {
    BootResult r = service.boot();
    return Answer::json(
        {{"cipherVersion", r.cipherVersion}, {"created", r.created}, {"apiUrl", r.apiUrl}, {"lang", r.lang}});
  });
  surface.registerCommand("db_execute", [&slot](Request& request) {
    std::string sql = stringArg(request, "sql");
    const Json& args = jsonArgs(request);
    auto it = args.find("params");
    static const Json kNoParams = Json::array();
    const Json& params = it == args.end() ? kNoParams : *it;
    if (!params.is_array()) throw CommandError("argument params must be an array");
    auto handle = slot.get();
    if (!handle) throw CommandError("database is not open");
    if (!request.rowSink) return Answer::rows(handle->execute(sql, params));
    handle->execute(sql, params, *request.rowSink);
    return Answer::rows({});
  });
  surface.registerCommand("reset_local_data", [&service](Request&) {
    service.resetLocalData();
    return Answer::json(nullptr);
  });
}

}  // namespace kn::host
