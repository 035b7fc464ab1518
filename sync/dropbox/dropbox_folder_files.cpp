/*
 * Turns item files, the keys file and cached revisions into bytes or text and back. Both JSON
 * writers stamp `v` as 1, and both JSON readers pass through versionOneObject before they look at
 * another field, so a file of another format version is refused as a whole. Readers answer nullopt
 * for content they refuse and leave it to the caller how to treat a broken file.
 */
#include "sync/dropbox/dropbox_folder_files.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "sync/cloud/cloud_request.h"

namespace kn::sync {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ordered_json keeps insertion order, so the order of assignments in the writers fixes the order
// of the fields in the file. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw.
host::Bytes bytesOf(const ordered_json& value) {
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return host::Bytes(text.begin(), text.end());
}

// A parsed object whose `v` is exactly the integer 1.
std::optional<json> versionOneObject(const host::Bytes& bytes) {
  std::optional<json> parsed = readJson(bytes);
  if (!parsed || integerField(*parsed, "v") != 1) return std::nullopt;
  return parsed;
}

}  // namespace

host::Bytes writeItemFile(const ItemFile& file) {
  ordered_json value;
  value["v"] = 1;
  value["rev"] = file.rev;
  value["changeId"] = file.changeId;
  value["blob"] = file.blob;
  return bytesOf(value);
}

std::optional<ItemFile> readItemFile(const host::Bytes& bytes) {
  const std::optional<json> parsed = versionOneObject(bytes);
  if (!parsed) return std::nullopt;
  const std::optional<std::int64_t> rev = integerField(*parsed, "rev");
  std::optional<std::string> changeId = textField(*parsed, "changeId");
  std::optional<std::string> blob = textField(*parsed, "blob");
  // Rev 0 must stay invalid: pull hands it out as the mark of an unreadable file.
  if (!rev || *rev < 1 || !changeId || !blob) return std::nullopt;
  return ItemFile{*rev, std::move(*changeId), std::move(*blob)};
}

host::Bytes writeKeysFile(const KeysFile& file) {
  ordered_json value;
  value["v"] = 1;
  value["envelope"] = file.envelope;
  value["version"] = file.version;
  return bytesOf(value);
}

std::optional<KeysFile> readKeysFile(const host::Bytes& bytes) {
  const std::optional<json> parsed = versionOneObject(bytes);
  if (!parsed) return std::nullopt;
  std::optional<std::string> envelope = textField(*parsed, "envelope");
  const std::optional<std::int64_t> version = integerField(*parsed, "version");
  if (!envelope || !version) return std::nullopt;
  return KeysFile{std::move(*envelope), *version};
}

std::string writeCachedRevision(const CachedRevision& cached) {
  return std::to_string(cached.rev) + ":" + cached.dbxRev;
}

std::optional<CachedRevision> readCachedRevision(const std::string& value) {
  // The first colon splits, so "12:a:b" gives 12 and "a:b".
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::int64_t rev = 0;
  const char* end = value.data() + colon;
  const auto [stop, error] = std::from_chars(value.data(), end, rev);
  // For "4x:015f" parsing stops at the x, short of the colon; a number beyond int64 sets `error`.
  if (error != std::errc() || stop != end) return std::nullopt;
  return CachedRevision{rev, value.substr(colon + 1)};
}

}  // namespace kn::sync
