#pragma once
// The host's command surface as its callers see it: named commands that take a JSON
// argument object or a raw byte body with lower-case headers, and answer a JSON value,
// raw bytes, SQL rows or a plain-text failure. Commands never throw across this seam.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kn::host {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Headers = std::map<std::string, std::string>;

struct BinaryBody {
  Bytes bytes;
  Headers headers;
};

// One SQL cell: NULL, INTEGER, REAL or TEXT (the store never uses BLOBs).
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
// The same cell without owning its text: valid only while the row that holds it is.
using SqlCell = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// A view of the value, and a value that owns the view's text.
SqlCell cellOf(const SqlValue& value);
SqlValue valueOf(const SqlCell& cell);

// Takes a query's rows one by one as the statement yields them, so that a reader that
// builds its own values from them never holds the whole table. Its calls run while the
// database is held: they must not call the database.
class SqlRowSink {
 public:
  virtual ~SqlRowSink() = default;
  // Before the first row: each distinct result name, as SqlRows::columns holds them.
  // Without rows it may not be called.
  virtual void columns(const std::vector<std::string>& names) = 0;
  // One row, a cell per name; answers false to read no further.
  virtual bool row(std::span<const SqlCell> cells) = 0;
};

struct Request {
  std::variant<Json, BinaryBody> input;
  // Where set, `db_execute` hands its rows here and answers none. A surface that does
  // not know it answers the rows as usual; the caller then passes them on itself.
  SqlRowSink* rowSink = nullptr;

  static Request args(Json object = Json::object()) { return Request{std::move(object), nullptr}; }
  static Request body(Bytes bytes, Headers headers = {}) {
    return Request{BinaryBody{std::move(bytes), std::move(headers)}, nullptr};
  }
};

// Rows in a compact row-major form. `columns` holds each distinct result name once,
// in first-seen order; a later column of the same name overwrote the earlier one.
struct SqlRows {
  std::vector<std::string> columns;
  std::vector<SqlValue> cells;

  std::size_t rowCount() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  const SqlValue& at(std::size_t row, std::size_t column) const { return cells[row * columns.size() + column]; }
  // For a reader that moves the texts out instead of copying them.
  SqlValue& at(std::size_t row, std::size_t column) { return cells[row * columns.size() + column]; }
  // The JSON answer of `db_execute`: an array of row objects.
  Json toJson() const;
};

struct Failure {
  std::string message;
};

struct Answer {
  std::variant<Json, Bytes, SqlRows, Failure> value;

  static Answer json(Json v = nullptr) { return Answer{std::move(v)}; }
  static Answer bytes(Bytes b) { return Answer{std::move(b)}; }
  static Answer rows(SqlRows r) { return Answer{std::move(r)}; }
  static Answer fail(std::string message) { return Answer{Failure{std::move(message)}}; }

  bool failed() const { return std::holds_alternative<Failure>(value); }
  const std::string& failure() const { return std::get<Failure>(value).message; }
  // The answer as JSON (rows are converted); bytes are not JSON and answer null.
  Json toJson() const;
};

// Unsubscribes when destroyed or reset.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

using EventHandler = std::function<void(const Json& payload)>;

// Thread-safe: any thread may invoke, subscribe or unsubscribe. An event handler runs
// on the thread that emits the event.
class CommandInvoker {
 public:
  virtual ~CommandInvoker() = default;
  virtual Answer invoke(std::string_view name, Request request) = 0;
  virtual Subscription subscribe(std::string_view event, EventHandler handler) = 0;
};

}  // namespace kn::host
