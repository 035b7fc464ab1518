#include "bridge/host_bridge.h"

#include <cstdio>
#include <ctime>

namespace kn::bridge {

std::string deviceName(int dayOfMonth, int month) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d", dayOfMonth, month);
  return std::string("Linux \xC2\xB7 ") + buf;
}

host::Answer HostBridge::call(std::string_view command, host::Request request) {
  return invoker_.invoke(command, std::move(request));
}

host::Subscription HostBridge::subscribe(std::string_view event, host::EventHandler handler) {
  return invoker_.subscribe(event, std::move(handler));
}

host::Answer HostBridge::checked(std::string_view command, host::Request request) {
  host::Answer a = invoker_.invoke(command, std::move(request));
  if (a.failed()) throw AppError(a.failure());
  return a;
}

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
  std::tm local{};
  localtime_r(&now, &local);
  return {deviceName(local.tm_mday, local.tm_mon + 1), "desktop"};
}

SqlRows HostBridge::Driver::execute(const std::string& sql, const Json& params) {
  host::Answer a = b_.checked("db_execute", host::Request::args({{"sql", sql}, {"params", params}}));
  if (auto* rows = std::get_if<SqlRows>(&a.value)) return std::move(*rows);
  // A surface that answers plain JSON rows (a fake, or a remote one).
  SqlRows out;
  for (const auto& row : a.toJson()) {
    if (out.columns.empty())
      for (const auto& [k, v] : row.items()) out.columns.push_back(k);
    for (const auto& column : out.columns) {
      const Json& v = row.at(column);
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

std::optional<std::string> HostBridge::Secrets::get(const std::string& name) {
  Json j = b_.checked("secret_get", host::Request::args({{"name", name}})).toJson();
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

std::optional<Bytes> HostBridge::Blobs::get(const std::string& id) {
  host::Answer a = b_.checked("blob_get", host::Request::args({{"id", id}}));
  auto* bytes = std::get_if<Bytes>(&a.value);
  if (!bytes || bytes->empty() || (*bytes)[0] != 1) return std::nullopt;
  bytes->erase(bytes->begin());
  return std::move(*bytes);
}

void HostBridge::Blobs::remove(const std::string& id) { b_.checked("blob_delete", host::Request::args({{"id", id}})); }

std::vector<std::string> HostBridge::Blobs::list() {
  return b_.checked("blob_list", host::Request::args()).toJson().get<std::vector<std::string>>();
}

}  // namespace kn::bridge
