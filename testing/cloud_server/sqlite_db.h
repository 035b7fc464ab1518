#pragma once
// A single SQLite connection with positional binding, for the test cloud server's own
// storage. Not thread-safe: the server serialises every use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kn::testing {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  SqliteStatement& operator=(SqliteStatement&&) = delete;

  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, std::span<const std::uint8_t> bytes);
  SqliteStatement& bind(int index, std::nullopt_t);
  // True while a row is available; runtime_error on a database failure.
  bool step();
  void run() {
    while (step()) {
    }
  }

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::vector<std::uint8_t> bytes(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
 public:
  // Opens (or creates) the file with WAL journaling and foreign keys on.
  explicit SqliteDb(const std::filesystem::path& file);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void exec(const char* sql);
  template <typename... Args>
  SqliteStatement query(std::string_view sql, const Args&... args) {
    SqliteStatement statement(db_, sql);
    int index = 0;
    (statement.bind(++index, toBindable(args)), ...);
    return statement;
  }
  std::int64_t lastInsertId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // Runs `body` inside BEGIN IMMEDIATE … COMMIT; any exception rolls it back.
  template <typename Body>
  auto transaction(Body&& body) {
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        exec("COMMIT");
      } else {
        auto result = body();
        exec("COMMIT");
        return result;
      }
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

 private:
  static std::int64_t toBindable(int value) { return value; }
  static std::int64_t toBindable(std::int64_t value) { return value; }
  static std::string_view toBindable(const std::string& value) { return value; }
  static std::string_view toBindable(const char* value) { return value; }
  static std::span<const std::uint8_t> toBindable(const std::vector<std::uint8_t>& value) { return value; }
  static std::span<const std::uint8_t> toBindable(std::span<const std::uint8_t> value) { return value; }

  sqlite3* db_ = nullptr;
};

}  // namespace kn::testing
