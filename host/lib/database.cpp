#include "host/lib/database.h"

#include <sodium.h>
#include <sqlcipher/sqlite3.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "host/blobs/blob_store.h"
#include "host/lib/api_url.h"
#include "host/lib/command_surface.h"
#include "host/lib/durable_file.h"
#include "host/lib/host_config.h"
#include "host/api/utf8.h"
#include "host/secrets/secret_store.h"

namespace kn::host {

namespace {

constexpr const char* kDbFile = "kestrelnote.db";

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string errorText(sqlite3* db) { return sqlite3_errmsg(db); }

SqlValue parameterValue(const Json& p) {
  switch (p.type()) {
    case Json::value_t::null:
      return std::monostate{};
    case Json::value_t::boolean:
      return std::int64_t{p.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
      return p.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = p.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float:
      return p.get<double>();
    case Json::value_t::string:
      return p.get<std::string>();
    default:
      throw CommandError("unsupported parameter type");
  }
}

void bindAll(sqlite3* db, sqlite3_stmt* st, const std::vector<SqlValue>& values) {
  int expected = sqlite3_bind_parameter_count(st);
  if (static_cast<int>(values.size()) != expected)
    throw CommandError("wrong number of parameters: got " + std::to_string(values.size()) + ", needed " +
                       std::to_string(expected));
  for (int i = 0; i < expected; ++i) {
    const SqlValue& v = values[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    switch (v.index()) {
      case 0:
        rc = sqlite3_bind_null(st, i + 1);
        break;
      case 1:
        rc = sqlite3_bind_int64(st, i + 1, std::get<std::int64_t>(v));
        break;
      case 2:
        rc = sqlite3_bind_double(st, i + 1, std::get<double>(v));
        break;
      case 3: {
        const auto& s = std::get<std::string>(v);
        rc = sqlite3_bind_text64(st, i + 1, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) throw CommandError(errorText(db));
  }
}

SqlValue cellValue(sqlite3_stmt* st, int column) {
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      int n = sqlite3_column_bytes(st, column);
      return utf8::lossy(std::string_view(text ? text : "", static_cast<std::size_t>(n)));
    }
    case SQLITE_BLOB:
      throw CommandError("BLOB columns are not used by the store");
    default:
      return std::monostate{};
  }
}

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

DbHandle::DbHandle(sqlite3* db, std::string cipherVersion) : db_(db), cipherVersion_(std::move(cipherVersion)) {}

DbHandle::~DbHandle() { sqlite3_close_v2(db_); }

SqlRows DbHandle::execute(const std::string& sql, const Json& params) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    throw CommandError(errorText(db_));
  if (!raw) return {};  // only whitespace or a comment
  Statement st(raw);

  std::vector<SqlValue> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(parameterValue(p));
  bindAll(db_, st.get(), values);

  SqlRows rows;
  const int columnCount = sqlite3_column_count(st.get());
  if (columnCount == 0) {
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return rows;
    if (rc == SQLITE_ROW) throw CommandError("statement returned rows; use a query");
    throw CommandError(errorText(db_));
  }

  // Where two columns share a name the later one's value wins, in the first one's place.
  std::vector<std::size_t> slotOf(static_cast<std::size_t>(columnCount));
  std::unordered_map<std::string, std::size_t> seen;
  for (int c = 0; c < columnCount; ++c) {
    const char* name = sqlite3_column_name(st.get(), c);
    std::string key = name ? name : "";
    auto [it, inserted] = seen.emplace(key, rows.columns.size());
    if (inserted) rows.columns.push_back(key);
    slotOf[static_cast<std::size_t>(c)] = it->second;
  }
  const std::size_t width = rows.columns.size();
  for (;;) {
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw CommandError(errorText(db_));
    std::size_t base = rows.cells.size();
    rows.cells.resize(base + width);
    for (int c = 0; c < columnCount; ++c)
      rows.cells[base + slotOf[static_cast<std::size_t>(c)]] = cellValue(st.get(), c);
  }
  return rows;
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

DatabaseService::DatabaseService(const HostConfig& config, DatabaseSlot& slot, SecretStore& secrets,
                                 BlobStore& blobs)
    : config_(config), slot_(slot), secrets_(secrets), blobs_(blobs) {}

BootResult DatabaseService::boot() {
  const auto path = config_.dataDir / kDbFile;
  std::error_code ec;
  const bool existed = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
                       !ec;

  bool generated = false;
  std::string key;
  if (auto stored = secrets_.get(kDbKeySecretName)) {
    if (!isHexKey(*stored)) throw CommandError("invalid database key");
    key = *stored;
  } else {
    if (existed) throw CommandError("key_missing");
    key = randomHex(32);
    secrets_.set(kDbKeySecretName, key);
    auto back = secrets_.get(kDbKeySecretName);
    if (!back || *back != key) throw CommandError("keychain did not persist the database key");
    generated = true;
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
  if (rc != SQLITE_OK) throw CommandError("open: " + std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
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
  if (!queryText(db.get(), "PRAGMA journal_mode = WAL", error)) throw CommandError(error);
  if (sqlite3_exec(db.get(), "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    throw CommandError(errorText(db.get()));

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
    return Answer::rows(handle->execute(sql, params));
  });
  surface.registerCommand("reset_local_data", [&service](Request&) {
    service.resetLocalData();
    return Answer::json(nullptr);
  });
}

}  // namespace kn::host
