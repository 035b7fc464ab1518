/*
 * Turns typed calls into named host commands and converts the answers back into C++ values. Most
 * commands pass through checked, which makes an exception of a failed answer; those that open a
 * file dialog pass through checkedDialog, which also keeps a grace counter raised around the
 * dialog. The nested Driver, Secrets, Blobs, Files and OAuth classes reach the host through the
 * bridge's same helpers. fetch calls the invoker itself because its failures become NetworkError.
 * Host events arrive through subscribe, with their JSON payload unpacked before the callback runs.
 */
#include "bridge/host_bridge.h"

#include <cstdio>
#include <ctime>
#include <exception>

#include "bridge/check.h"
#include "bridge/host_failure.h"

namespace kn::bridge {

namespace {

// How long the grace counter stays raised after a dialog command has ended.
constexpr std::int64_t kDialogGraceMs = 500;

// at() throws when a key is absent, so a malformed entry fails the whole list instead of coming
// out half filled.
std::vector<FileEntry> fileEntries(const Json& entries) {
  std::vector<FileEntry> out;
  for (const auto& e : entries)
    out.push_back(
        {e.at("token").get<std::string>(), e.at("name").get<std::string>(), e.at("size").get<std::uint64_t>()});
  return out;
}

// Moves the bytes out of the answer, so it can be called just once for each answer.
Bytes takeBytes(host::Answer& a) {
  if (auto* bytes = std::get_if<Bytes>(&a.value)) return std::move(*bytes);
  throw AppError("expected a byte answer");
}

}  // namespace

// Works on UTF-8 bytes, not characters: a space becomes %20 and "é" becomes %C3%A9. The loop
// variable is unsigned because a negative char would index outside the hex table.
std::string encodeUriComponent(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// A queue passed in is borrowed and must outlive the bridge; with none, the bridge makes its own.
// timers_ binds to *ownTimers_, so the class has to declare ownTimers_ first, as members are
// initialised in order of declaration.
HostBridge::HostBridge(host::CommandInvoker& invoker, TimerQueue* timers, std::string dataDir)
    : invoker_(invoker),
      dataDir_(std::move(dataDir)),
      ownTimers_(timers ? nullptr : std::make_unique<ThreadTimerQueue>()),
      timers_(timers ? *timers : *ownTimers_) {}

// `month` counts from 1. Day 5 of month 3 gives "Linux · 05.03".
std::string deviceName(int dayOfMonth, int month) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d", dayOfMonth, month);
  return std::string("Linux \xC2\xB7 ") + buf;
}

// Hands a failed answer back as it is; the caller has to test failed() itself, unlike with
// checked.
host::Answer HostBridge::call(std::string_view command, host::Request request) {
  return invoker_.invoke(command, std::move(request));
}

host::Subscription HostBridge::subscribe(std::string_view event, host::EventHandler handler) {
  return invoker_.subscribe(event, std::move(handler));
}

// The data directory goes along with the failure text so that a storage error can name the folder
// to look at.
host::Answer HostBridge::checked(std::string_view command, host::Request request) {
  host::Answer a = invoker_.invoke(command, std::move(request));
  if (a.failed()) throwHostFailure(command, a.failure(), dataDir_);
  return a;
}

// Raises the counter before the dialog opens. Release lowers it 500 ms after the command ends, and
// being a destructor it does so after an exception too. A count rather than a flag lets dialogs
// overlap: with two open it is 2, and the first to end leaves 1. The timer's lambda holds the
// shared counter and not the bridge, so it may fire after the bridge is gone.
host::Answer HostBridge::checkedDialog(std::string_view command, host::Request request) {
  grace_->fetch_add(1);
  struct Release {
    TimerQueue& timers;
    std::shared_ptr<std::atomic<int>> grace;
    ~Release() {
      timers.schedule(kDialogGraceMs, [grace = grace] { grace->fetch_sub(1); });
    }
  } release{timers_, grace_};
  return checked(command, std::move(request));
}

// An absent field takes its default, such as "en" for the language, while a field of the wrong
// type throws.
BootInfo HostBridge::boot() {
  Json j = checked("boot", host::Request::args()).toJson();
  BootInfo info;
  info.cipherVersion = j.value("cipherVersion", "");
  info.created = j.value("created", false);
  info.apiUrl = j.value("apiUrl", "");
  info.lang = j.value("lang", "en");
  return info;
}

void HostBridge::resetLocalData() { checked("reset_local_data", host::Request::args()); }

DeviceInfo HostBridge::device() const {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local buffer instead of one shared between threads. tm_mon counts from
  // 0, hence the + 1 below.
  std::tm local{};
  localtime_r(&now, &local);
  return {deviceName(local.tm_mday, local.tm_mon + 1), "desktop"};
}

namespace {

host::Request dbRequest(const std::string& sql, Json params) {
  Json args = Json::object();
  args["sql"] = sql;
  args["params"] = std::move(params);
  return host::Request::args(std::move(args));
}

// A native table is moved out as it is. For JSON rows the first row's keys become the columns, and
// a later row lacking one of them throws. An empty array gives no columns, which replay takes as
// nothing to do.
SqlRows takeRows(host::Answer& a) {
  if (auto* rows = std::get_if<SqlRows>(&a.value)) return std::move(*rows);
  // A surface that answers plain JSON rows (a fake, or a remote one).
  SqlRows out;
  for (const auto& row : a.toJson()) {
    if (out.columns.empty())
      for (const auto& [k, v] : row.items()) out.columns.push_back(k);
    for (const auto& column : out.columns) {
      const Json& v = row.at(column);
      // The integer test has to come before is_number, which is true for integers as well and
      // would turn large ids into rounded doubles. A value that is neither null, number nor
      // string, such as a boolean, throws in get.
      if (v.is_null())
        out.cells.emplace_back(std::monostate{});
      else if (v.is_number_integer())
        out.cells.emplace_back(v.get<std::int64_t>());
      else if (v.is_number())
        out.cells.emplace_back(v.get<double>());
      else
        out.cells.emplace_back(v.get<std::string>());
    }
  }
  return out;
}

// Holds what the reader throws: across the surface it would become a failure text and
// lose its type.
class GuardedSink final : public host::SqlRowSink {
 public:
  explicit GuardedSink(host::SqlRowSink& reader) : reader_(reader) {}
  void columns(const std::vector<std::string>& names) override {
    try {
      reader_.columns(names);
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  bool row(std::span<const host::SqlCell> cells) override {
    // columns() has no way to tell the host to stop, so an error caught there ends the reading
    // here, at the first row.
    if (error_) return false;
    try {
      return reader_.row(cells);
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
  }
  void rethrowReaderError() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  host::SqlRowSink& reader_;
  std::exception_ptr error_;
};

// Feeds a finished table through the same sink as streamed rows. The one cell buffer is
// overwritten for each row, so a reader must copy what it wants to keep. A false from the sink
// ends it early.
void replay(const SqlRows& rows, host::SqlRowSink& sink) {
  if (rows.columns.empty()) return;
  sink.columns(rows.columns);
  std::vector<host::SqlCell> cells(rows.columns.size());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = host::cellOf(rows.at(r, c));
    if (!sink.row(cells)) return;
  }
}

}  // namespace

SqlRows HostBridge::Driver::execute(const std::string& sql, Json params) {
  host::Answer a = b_.checked("db_execute", dbRequest(sql, std::move(params)));
  return takeRows(a);
}

// Rows reach the reader by one of two ways: streamed during the command, or replayed from the
// answer's table afterwards. The reader's own exception is rethrown with its type after either.
void HostBridge::Driver::query(const std::string& sql, Json params, host::SqlRowSink& reader) {
  GuardedSink sink(reader);
  host::Request request = dbRequest(sql, std::move(params));
  // The request points at a local object, so the host must be finished with the sink by the time
  // the command returns.
  request.rowSink = &sink;
  host::Answer a;
  try {
    a = b_.checked("db_execute", std::move(request));
  } catch (...) {
    // The reader's own error came first: the host failed only after it stopped reading.
    sink.rethrowReaderError();
    throw;
  }
  // The host may report success although the reader threw, so this comes before any replay.
  sink.rethrowReaderError();
  // Rows the surface answered as a table instead of handing them over.
  replay(takeRows(a), sink);
  sink.rethrowReaderError();
}

std::optional<std::string> HostBridge::Secrets::get(const std::string& name) {
  Json j = b_.checked("secret_get", host::Request::args({{"name", name}})).toJson();
  // JSON null means no such secret and stays distinct from a stored empty string.
  if (j.is_null()) return std::nullopt;
  return j.get<std::string>();
}

void HostBridge::Secrets::set(const std::string& name, const std::string& value) {
  b_.checked("secret_set", host::Request::args({{"name", name}, {"value", value}}));
}

void HostBridge::Secrets::remove(const std::string& name) {
  b_.checked("secret_delete", host::Request::args({{"name", name}}));
}

bool HostBridge::Blobs::has(const std::string& id) {
  return b_.checked("blob_has", host::Request::args({{"id", id}})).toJson().get<bool>();
}

void HostBridge::Blobs::put(const std::string& id, Bytes bytes) {
  b_.checked("blob_put", host::Request::body(std::move(bytes), {{"x-blob-id", id}}));
}

// The leading byte tells an empty blob from a missing one: {1, 'a', 'b'} gives "ab", {1} gives
// empty bytes and {0} gives nullopt. An answer that is empty or not bytes is logged and treated as
// missing.
std::optional<Bytes> HostBridge::Blobs::get(const std::string& id) {
  host::Answer a = b_.checked("blob_get", host::Request::args({{"id", id}}));
  auto* bytes = std::get_if<Bytes>(&a.value);
  // The host answers a leading 1 and the content, or the single byte 0.
  KN_CHECK(bytes && !bytes->empty(), return std::nullopt);
  if ((*bytes)[0] != 1) return std::nullopt;
  bytes->erase(bytes->begin());
  return std::move(*bytes);
}

void HostBridge::Blobs::remove(const std::string& id) { b_.checked("blob_delete", host::Request::args({{"id", id}})); }

std::vector<std::string> HostBridge::Blobs::list() {
  return b_.checked("blob_list", host::Request::args()).toJson().get<std::vector<std::string>>();
}

std::vector<FileEntry> HostBridge::Files::pick() {
  return fileEntries(b_.checkedDialog("pick_files", host::Request::args()).toJson());
}

Bytes HostBridge::Files::read(const std::string& token) {
  host::Answer a = b_.checked("read_picked", host::Request::args({{"token", token}}));
  return takeBytes(a);
}

std::vector<FileEntry> HostBridge::Files::pickImport(const std::string& kind) {
  return fileEntries(b_.checkedDialog("pick_import", host::Request::args({{"kind", kind}})).toJson());
}

Bytes HostBridge::Files::readImport(const std::string& token) {
  host::Answer a = b_.checked("read_import", host::Request::args({{"token", token}}));
  return takeBytes(a);
}

// The content takes up the request body, so the name travels in a header, percent-encoded to keep
// it plain ASCII whatever letters or line breaks it has.
bool HostBridge::Files::save(const std::string& name, Bytes bytes) {
  return b_.checkedDialog("save_file", host::Request::body(std::move(bytes), {{"x-name", encodeUriComponent(name)}}))
      .toJson()
      .get<bool>();
}

host::Subscription HostBridge::Files::onDrop(std::function<void(std::vector<FileEntry>)> callback) {
  return b_.subscribe("files-dropped", [callback = std::move(callback)](const Json& p) { callback(fileEntries(p)); });
}

// Sets one target at a time: turning imports off puts attachments back.
void HostBridge::Files::setDropsForImport(bool on) {
  b_.checked("set_drop_target", host::Request::args({{"target", on ? "imports" : "attachments"}}));
}

host::Subscription HostBridge::Files::onImportDrop(std::function<void(std::vector<FileEntry>)> callback) {
  return b_.subscribe("import-files-dropped",
                      [callback = std::move(callback)](const Json& p) { callback(fileEntries(p)); });
}

host::Subscription HostBridge::Files::onDragState(std::function<void(bool)> callback) {
  return b_.subscribe("drag-state", [callback = std::move(callback)](const Json& p) {
    // A payload of another type is logged and dropped; get would throw into the host's event
    // delivery.
    KN_CHECK(p.is_boolean(), return );
    callback(p.get<bool>());
  });
}

int HostBridge::OAuth::begin(const std::string& expectedState) {
  return b_.checked("oauth_begin", host::Request::args({{"expectedState", expectedState}})).toJson().get<int>();
}

// A receiver that fails, for instance by being cancelled, surfaces as an exception from checked,
// not as an empty string.
std::string HostBridge::OAuth::wait() {
  return b_.checked("oauth_wait", host::Request::args()).toJson().get<std::string>();
}

void HostBridge::OAuth::cancel() { b_.checked("oauth_cancel", host::Request::args()); }

// The metadata must be built before the body is moved out of `init`. A failed command has no HTTP
// answer, so its NetworkError carries no status.
RelayResponse HostBridge::fetch(const std::string& url, FetchInit init) {
  std::string meta = relayMeta(url, init);
  host::Answer a =
      invoker_.invoke("http_request", host::Request::body(std::move(init.body), {{"x-kn-meta", std::move(meta)}}));
  if (a.failed()) throw NetworkError(a.failure());
  return parseRelayAnswer(takeBytes(a));
}

std::string HostBridge::checkLatest() {
  return checked("check_latest", host::Request::args()).toJson().get<std::string>();
}

void HostBridge::openExternal(const std::string& url) { checked("open_external", host::Request::args({{"url", url}})); }

void HostBridge::openHelp(const std::string& kind, const std::string& lang) {
  checked("open_help", host::Request::args({{"kind", kind}, {"lang", lang}}));
}

void HostBridge::setMenuLanguage(const std::string& lang) {
  checked("set_menu_language", host::Request::args({{"lang", lang}}));
}

// As with the drag state, a payload that is not a string is logged and the callback is not run.
host::Subscription HostBridge::onMenu(std::function<void(const std::string& id)> callback) {
  return subscribe("menu", [callback = std::move(callback)](const Json& p) {
    KN_CHECK(p.is_string(), return );
    callback(p.get<std::string>());
  });
}

// The event's payload is ignored; its arrival is the whole message.
host::Subscription HostBridge::onQuitRequested(std::function<void()> callback) {
  return subscribe("quit-requested", [callback = std::move(callback)](const Json&) { callback(); });
}

void HostBridge::hideWindow() { checked("hide_window", host::Request::args()); }

void HostBridge::quit() { checked("quit_now", host::Request::args()); }

void HostBridge::quitCancel() { checked("quit_cancel", host::Request::args()); }

}  // namespace kn::bridge
