#include "testing/dropbox_server/dropbox_files.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <span>

#include "testing/cloud_server/request_fields.h"
#include "testing/dropbox_server/dropbox_refusal.h"

namespace kn::testing {
namespace {

// The schema runs on every start, so each statement must tolerate existing data; OR IGNORE keeps
// the counters from falling back to 0. An entry has one row per folded path, while a revision row
// is added for each write and stays after the entry is replaced or deleted.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS dbx_counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO dbx_counters(name, value) VALUES('seq', 0), ('epoch', 0);
CREATE TABLE IF NOT EXISTS dbx_entries(
  path_lower TEXT PRIMARY KEY,
  path_display TEXT NOT NULL,
  parent_lower TEXT NOT NULL,
  folder INTEGER NOT NULL,
  id TEXT NOT NULL UNIQUE,
  rev TEXT,
  size INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS dbx_entries_seq ON dbx_entries(seq);
CREATE TABLE IF NOT EXISTS dbx_revisions(
  rev TEXT PRIMARY KEY,
  path_lower TEXT NOT NULL,
  content BLOB NOT NULL,
  modified_at INTEGER NOT NULL);
)sql";

// Entry::from reads these columns by position and the INSERT statements list their values in the
// same order, so a change here must be made in all of them.
constexpr const char* entryColumns =
    "path_lower, path_display, parent_lower, folder, id, rev, size, modified_at, deleted, seq";
constexpr std::int64_t defaultListLimit = 2000;
// Cursors are opaque to clients; this prefix only marks them as this server's.
constexpr std::string_view cursorPrefix = "AAK";

// "/items/a" gives "/items", and "/items" gives "", the root. Loops and recursion over parents end
// on that empty string.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Milliseconds are dropped: 1500 becomes 1970-01-01T00:00:01Z.
std::string isoTime(std::int64_t ms) {
  const std::time_t seconds = ms / 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

DropboxRefusal lookupError(const std::string& tag) {
  return endpointError("path/" + tag, {{".tag", "path"}, {"path", {{".tag", tag}}}});
}

// The summary repeats the nested tags as a path, so "conflict/file" here becomes
// "path/conflict/file".
DropboxRefusal uploadError(const std::string& summary, nlohmann::json reason) {
  return endpointError("path/" + summary,
                       {{".tag", "path"}, {"reason", std::move(reason)}, {"upload_session_id", randomHex(16)}});
}

DropboxRefusal uploadConflict(const std::string& kind) {
  return uploadError("conflict/" + kind, {{".tag", "conflict"}, {"conflict", {{".tag", kind}}}});
}

std::string base64Url(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The length computed by libsodium includes a terminating zero, which must not become part of
  // the cursor.
  text.resize(text.find('\0'));
  return text;
}

std::optional<std::string> fromBase64Url(const std::string& text) {
  // Decoded bytes are fewer than the base64 characters, so a buffer of the text's length is
  // enough.
  std::string bytes(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &size, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

std::string encodeCursor(const nlohmann::json& state) { return std::string(cursorPrefix) + base64Url(state.dump()); }

// Returns JSON null for anything that isn't a complete cursor, so that callers can read the fields
// without further checks.
nlohmann::json decodeCursor(const std::string& cursor) {
  if (cursor.rfind(cursorPrefix, 0) != 0) return nullptr;
  const auto bytes = fromBase64Url(cursor.substr(cursorPrefix.size()));
  if (!bytes) return nullptr;
  // With exceptions off, bad JSON yields a discarded value, which the is_object test below turns
  // away.
  nlohmann::json state = nlohmann::json::parse(*bytes, nullptr, false);
  for (const char* field : {"s", "b", "l", "e"}) {
    if (!state.is_object() || !state.contains(field) || !state[field].is_number_integer()) return nullptr;
  }
  if (!state.contains("p") || !state["p"].is_string() || !state.contains("r") || !state["r"].is_boolean() ||
      !state.contains("d") || !state["d"].is_boolean())
    return nullptr;
  return state;
}

// "name (1).ext" for "name.ext": Dropbox's autorename.
std::string renamed(const std::string& path, int n) {
  const std::string name = nameOf(path);
  const auto dot = name.rfind('.');
  // A dot in first place doesn't start an extension: ".env" becomes ".env (1)", while "a.tar.gz"
  // becomes "a.tar (1).gz".
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name;
  return parentOf(path) + "/" + stem + " (" + std::to_string(n) + ")" + (extension ? name.substr(dot) : "");
}

}  // namespace

struct DropboxFiles::Entry {
  std::string lower;
  std::string display;
  std::string parent;
  bool folder = false;
  std::string id;
  std::string rev;
  std::int64_t size = 0;
  std::int64_t modifiedAt = 0;
  bool deleted = false;
  std::int64_t seq = 0;

  static Entry from(const SqliteStatement& row) {
    return {row.text(0), row.text(1),    row.text(2),    row.integer(3) != 0, row.text(4),
            row.text(5), row.integer(6), row.integer(7), row.integer(8) != 0, row.integer(9)};
  }
};

// The database is held by reference and must outlive this object.
DropboxFiles::DropboxFiles(SqliteDb& db, CloudClock clock) : db_(db), clock_(std::move(clock)) { db_.exec(schema); }

std::optional<DropboxFiles::Entry> DropboxFiles::entryAt(const std::string& lower) {
  auto row = db_.query(std::string("SELECT ") + entryColumns + " FROM dbx_entries WHERE path_lower = ?", lower);
  if (!row.step()) return std::nullopt;
  return Entry::from(row);
}

std::optional<DropboxFiles::Entry> DropboxFiles::entryById(const std::string& id) {
  auto row = db_.query(std::string("SELECT ") + entryColumns + " FROM dbx_entries WHERE id = ?", id);
  if (!row.step()) return std::nullopt;
  return Entry::from(row);
}

// Exactly one way of naming is followed: id, then path, then revision. Deleted entries are
// returned too when named by path or id, so callers must check the flag themselves.
std::optional<DropboxFiles::Entry> DropboxFiles::resolve(const PathRef& ref) {
  if (!ref.id.empty()) return entryById(ref.id);
  if (ref.path) return entryAt(ref.path->lower);
  // A revision names the file it belongs to, with that revision's content.
  auto row = db_.query("SELECT path_lower, content, modified_at FROM dbx_revisions WHERE rev = ?", ref.rev);
  if (!row.step()) return std::nullopt;
  std::optional<Entry> entry = entryAt(row.text(0));
  if (!entry) return std::nullopt;
  entry->rev = ref.rev;
  entry->size = static_cast<std::int64_t>(row.bytes(1).size());
  entry->modifiedAt = row.integer(2);
  // Content outlives deletion, so a revision of a deleted file still resolves as a live one.
  entry->deleted = false;
  return entry;
}

std::optional<std::string> DropboxFiles::revisionContent(const std::string& rev) {
  auto row = db_.query("SELECT content FROM dbx_revisions WHERE rev = ?", rev);
  if (!row.step()) return std::nullopt;
  const std::vector<std::uint8_t> bytes = row.bytes(0);
  return std::string(bytes.begin(), bytes.end());
}

// The fields grow with the kind of entry: a deleted one has only its tag, name and paths, a folder
// adds its id, and a file adds times, revision and size.
nlohmann::json DropboxFiles::metadata(const Entry& entry) const {
  nlohmann::json meta = {{".tag", entry.deleted  ? "deleted"
                                  : entry.folder ? "folder"
                                                 : "file"},
                         {"name", nameOf(entry.display)},
                         {"path_lower", entry.lower},
                         {"path_display", entry.display}};
  if (entry.deleted) return meta;
  meta["id"] = entry.id;
  if (entry.folder) return meta;
  meta["client_modified"] = isoTime(entry.modifiedAt);
  meta["server_modified"] = isoTime(entry.modifiedAt);
  meta["rev"] = entry.rev;
  meta["size"] = entry.size;
  meta["is_downloadable"] = true;
  return meta;
}

// The increment and the read are separate statements, so the number is unique only because use of
// the connection is serialised.
std::int64_t DropboxFiles::nextSeq() {
  db_.query("UPDATE dbx_counters SET value = value + 1 WHERE name = 'seq'").run();
  return currentSeq();
}

std::int64_t DropboxFiles::currentSeq() {
  auto row = db_.query("SELECT value FROM dbx_counters WHERE name = 'seq'");
  row.step();
  return row.integer(0);
}

std::int64_t DropboxFiles::cursorEpoch() {
  auto row = db_.query("SELECT value FROM dbx_counters WHERE name = 'epoch'");
  row.step();
  return row.integer(0);
}

// Parents are created before the folder takes its own number, so a listing in sequence order shows
// a new parent ahead of its children. A folder whose row was marked deleted is replaced and gets a
// new id.
void DropboxFiles::ensureFolder(const std::string& display) {
  if (display.empty()) return;
  const std::string lower = foldCase(display);
  const std::optional<Entry> existing = entryAt(lower);
  if (existing && !existing->deleted) return;
  ensureFolder(parentOf(display));
  db_.query("INSERT OR REPLACE INTO dbx_entries(" + std::string(entryColumns) +
                ") VALUES(?, ?, ?, 1, ?, NULL, 0, ?, 0, ?)",
            lower, display, foldCase(parentOf(display)), "id:" + randomHex(11), clock_(), nextSeq())
      .run();
}

// Stores unconditionally; conflicts are the caller's concern. A live file keeps its id and the
// letter case of its name, while a new or previously deleted path gets a fresh id and the case
// given now.
DropboxFiles::Entry DropboxFiles::write(const DropboxPath& path, const std::string& bytes) {
  const std::optional<Entry> existing = entryAt(path.lower);
  const bool live = existing && !existing->deleted;
  // Names keep the letter case they were created with.
  const std::string name = nameOf(live ? existing->display : path.display);
  std::string parentDisplay = parentOf(path.display);
  // An existing parent's spelling wins: writing "/items/a" under a folder shown as "/Items" gives
  // "/Items/a".
  if (const auto parent = entryAt(foldCase(parentDisplay)); parent && !parent->deleted) parentDisplay = parent->display;
  // Missing folders must take their sequence numbers before the file does.
  ensureFolder(parentDisplay);

  const std::int64_t seq = nextSeq();
  char rev[24];
  // The revision is "6" and the sequence number as at least 11 hex digits, so number 10 gives
  // "60000000000a". That fits isRev, and the growing sequence keeps it unique.
  std::snprintf(rev, sizeof rev, "6%011llx", static_cast<unsigned long long>(seq));
  const std::int64_t now = clock_();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  db_.query("INSERT INTO dbx_revisions(rev, path_lower, content, modified_at) VALUES(?, ?, ?, ?)", std::string(rev),
            path.lower, std::span<const std::uint8_t>(data, bytes.size()), now)
      .run();
  Entry entry{path.lower,
              parentDisplay + "/" + name,
              foldCase(parentDisplay),
              false,
              live ? existing->id : "id:" + randomHex(11),
              rev,
              static_cast<std::int64_t>(bytes.size()),
              now,
              false,
              seq};
  // The path is the primary key, so this replaces the former row, including one marked deleted,
  // and moves the entry to its new place in the sequence.
  db_.query(
         "INSERT OR REPLACE INTO dbx_entries(" + std::string(entryColumns) + ") VALUES(?, ?, ?, 0, ?, ?, ?, ?, 0, ?)",
         entry.lower, entry.display, entry.parent, entry.id, entry.rev, entry.size, entry.modifiedAt, entry.seq)
      .run();
  return entry;
}

// What is found below a folder is marked before the folder itself, so the folder's own deletion
// carries the highest number.
void DropboxFiles::markDeleted(const Entry& entry) {
  if (entry.folder) {
    auto below = db_.query(
        std::string("SELECT ") + entryColumns + " FROM dbx_entries WHERE deleted = 0 AND substr(path_lower, 1, ?) = ?",
        static_cast<std::int64_t>(entry.lower.size() + 1), entry.lower + "/");
    // The rows are collected first, so that the updates don't change the table while it is being
    // read.
    std::vector<Entry> entries;
    while (below.step()) entries.push_back(Entry::from(below));
    for (const Entry& one : entries) markDeleted(one);
  }
  db_.query("UPDATE dbx_entries SET deleted = 1, seq = ? WHERE path_lower = ?", nextSeq(), entry.lower).run();
}

// Decides between four outcomes: unchanged content, a plain write, a write under another name, or
// a conflict. All argument checks come before the first look at stored entries, so a bad request
// is reported whatever the folder holds.
nlohmann::json DropboxFiles::upload(const ArgReader& arg, const std::string& bytes) {
  const PathRef ref = readPath(arg, "path", PathUse::Write);
  std::string mode = "add";
  std::string expectedRev;
  if (const nlohmann::json* given = arg.value("mode")) {
    const bool tagged = given->is_object() && given->contains(".tag") && (*given)[".tag"].is_string();
    // A mode may be a bare string or an object with a ".tag". Any other shape becomes "", which is
    // refused below as an unknown tag. An update needs the object form, since it carries the
    // revision.
    mode = given->is_string() ? given->get<std::string>() : tagged ? (*given)[".tag"].get<std::string>() : "";
    if (mode == "update") {
      if (!tagged || !given->contains("update") || !(*given)["update"].is_string())
        arg.fail("mode", "'update' needs the rev to replace");
      expectedRev = (*given)["update"];
      if (!isRev(expectedRev)) arg.fail("mode.update", "'" + expectedRev + "' did not match pattern '[0-9a-f]{9,}'");
    } else if (mode != "add" && mode != "overwrite") {
      arg.fail("mode", "unknown tag '" + mode + "'");
    }
  }
  const bool autorename = arg.flag("autorename", false);
  const bool strict = arg.flag("strict_conflict", false);
  // Read only so that a value of the wrong type is refused; the result has no effect.
  arg.flag("mute", false);
  if (const auto modified = arg.optionalText("client_modified")) {
    static const std::regex pattern(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    if (!std::regex_match(*modified, pattern)) arg.fail("client_modified", "'" + *modified + "' is not a timestamp");
  }
  if (const nlohmann::json* groups = arg.value("property_groups"); groups && !groups->is_array())
    arg.fail("property_groups", "expected list");
  // A hash the stand-in would not check must not look as if it had been checked.
  if (arg.value("content_hash")) arg.fail("content_hash", "not supported by this server");
  if (ref.malformed) throw uploadError("malformed_path", {{".tag", "malformed_path"}});
  // For a write, readPath either returns a path or throws, so the optional is filled here.
  const DropboxPath& path = *ref.path;

  // For "/a/b/c" this checks "/a/b" and then "/a"; a live file at either place can't hold
  // children.
  for (std::string above = parentOf(path.lower); !above.empty(); above = parentOf(above)) {
    const std::optional<Entry> ancestor = entryAt(above);
    if (ancestor && !ancestor->deleted && !ancestor->folder) throw uploadConflict("file_ancestor");
  }
  const std::optional<Entry> existing = entryAt(path.lower);
  const bool live = existing && !existing->deleted;
  if (live && existing->folder) throw uploadConflict("folder");
  const bool sameContent = live && revisionContent(existing->rev) == bytes;

  // An overwrite never conflicts with a file. An add conflicts only with different live content,
  // so repeating an upload whose answer was lost succeeds. An update of a path that never existed
  // is a conflict, and one of a deleted path is so only when strict.
  bool conflict = false;
  if (mode == "add") {
    conflict = live && !sameContent;
  } else if (mode == "update") {
    // Without strict_conflict Dropbox lets an update write a deleted path again and
    // takes unchanged content as success whatever the rev.
    conflict = live ? existing->rev != expectedRev && !(sameContent && !strict) : !existing || strict;
  }
  // Unchanged content creates no revision and takes no sequence number, so listings don't report
  // the file again.
  if (!conflict && sameContent) return metadata(*existing);
  if (!conflict) return metadata(write(path, bytes));
  if (!autorename) throw uploadConflict("file");
  // Tries "/a (1).txt", "/a (2).txt" and so on for "/a.txt". Live files and folders both block a
  // name, while a deleted one may be reused.
  for (int n = 1;; ++n) {
    const std::string candidate = renamed(path.display, n);
    const std::optional<Entry> taken = entryAt(foldCase(candidate));
    if (!taken || taken->deleted) return metadata(write({candidate, foldCase(candidate)}, bytes));
  }
}

Download DropboxFiles::download(const ArgReader& arg) {
  const PathRef ref = readPath(arg, "path", PathUse::Lookup);
  if (ref.malformed) throw lookupError("malformed_path");
  const std::optional<Entry> entry = resolve(ref);
  if (!entry || entry->deleted) throw lookupError("not_found");
  if (entry->folder) throw lookupError("not_file");
  // The entry's revision is the requested one when the file was named by revision, so metadata and
  // content belong together.
  return {metadata(*entry), revisionContent(entry->rev).value_or("")};
}

nlohmann::json DropboxFiles::getMetadata(const ArgReader& arg) {
  const PathRef ref = readPath(arg, "path", PathUse::Lookup);
  const bool includeDeleted = arg.flag("include_deleted", false);
  // These options are only checked for their type and don't change the answer.
  for (const char* flag : {"include_media_info", "include_has_explicit_shared_members"}) arg.flag(flag, false);
  if (ref.malformed) throw lookupError("malformed_path");
  const std::optional<Entry> entry = resolve(ref);
  if (!entry || (entry->deleted && !includeDeleted)) throw lookupError("not_found");
  return metadata(*entry);
}

nlohmann::json DropboxFiles::listFolder(const ArgReader& arg) {
  const PathRef ref = readPath(arg, "path", PathUse::Folder);
  const bool recursive = arg.flag("recursive", false);
  const bool includeDeleted = arg.flag("include_deleted", false);
  for (const char* flag : {"include_media_info", "include_has_explicit_shared_members", "include_mounted_folders",
                           "include_non_downloadable_files"})
    arg.flag(flag, false);
  const std::int64_t limit = arg.integer("limit", defaultListLimit, 1, 2000);
  if (arg.value("shared_link")) arg.fail("shared_link", "not supported by this server");
  if (ref.malformed) throw lookupError("malformed_path");
  std::string lower;
  // The root has no row of its own, so it skips the lookup and leaves the path empty. An id has no
  // path here and must be resolved.
  if (!ref.path || !ref.path->lower.empty()) {
    const std::optional<Entry> folder = resolve(ref);
    if (!folder || folder->deleted) throw lookupError("not_found");
    if (!folder->folder) throw lookupError("not_folder");
    lower = folder->lower;
  }
  // "b": changes after this point are reported even as deletions of files the listing
  // has not shown yet; "s": the last change the client has seen.
  return listPage({{"p", lower},
                   {"r", recursive},
                   {"d", includeDeleted},
                   {"l", limit},
                   {"s", 0},
                   {"b", currentSeq()},
                   {"e", cursorEpoch()}});
}

nlohmann::json DropboxFiles::listFolderContinue(const ArgReader& arg) {
  nlohmann::json state = decodeCursor(arg.text("cursor"));
  if (state.is_null()) arg.fail("cursor", "invalid cursor");
  // A cursor remembers the epoch it was made in, so raising the counter makes all earlier cursors
  // answer with a reset.
  if (state["e"] != cursorEpoch()) throw endpointError("reset", {{".tag", "reset"}});
  const std::string lower = state["p"];
  if (!lower.empty()) {
    // The folder may have been deleted or replaced since the cursor was issued, so it is checked
    // again on each call.
    const std::optional<Entry> folder = entryAt(lower);
    if (!folder || folder->deleted || !folder->folder) throw lookupError("not_found");
  }
  return listPage(state);
}

// Returns one page of entries whose number lies above the cursor's "s". An entry that changes
// between two pages gets a higher number, so it turns up on a later page in its new state.
nlohmann::json DropboxFiles::listPage(const nlohmann::json& state) {
  const std::string lower = state["p"];
  const std::int64_t limit = state["l"];
  const std::string scope =
      state["r"].get<bool>() ? (lower.empty() ? "1" : "substr(path_lower, 1, ?1) = ?2") : "parent_lower = ?3";
  // All seven parameters are bound on every call. The numbered form allows that even when the
  // chosen scope leaves some of ?1 to ?3 unused. One row more than the limit is requested, to
  // learn whether another page follows.
  auto rows = db_.query(std::string("SELECT ") + entryColumns + " FROM dbx_entries WHERE " + scope +
                            " AND seq > ?4 AND (deleted = 0 OR ?5 OR seq > ?6) ORDER BY seq LIMIT ?7",
                        static_cast<std::int64_t>(lower.size() + 1), lower + "/", lower, state["s"].get<std::int64_t>(),
                        state["d"].get<bool>() ? 1 : 0, state["b"].get<std::int64_t>(), limit + 1);
  std::vector<Entry> entries;
  while (rows.step()) entries.push_back(Entry::from(rows));
  const bool more = static_cast<std::int64_t>(entries.size()) > limit;
  if (more) entries.pop_back();
  nlohmann::json next = state;
  // With limit 2 and rows numbered 4, 5 and 9, the page holds 4 and 5 and the cursor continues
  // after 5. On a last page it moves to the current number, past changes outside this folder as
  // well.
  next["s"] = more ? entries.back().seq : currentSeq();
  nlohmann::json listed = nlohmann::json::array();
  for (const Entry& entry : entries) listed.push_back(metadata(entry));
  return {{"entries", listed}, {"cursor", encodeCursor(next)}, {"has_more", more}};
}

nlohmann::json DropboxFiles::deleteFile(const ArgReader& arg) {
  const PathRef ref = readPath(arg, "path", PathUse::Write);
  const std::optional<std::string> parentRev = arg.optionalText("parent_rev");
  if (ref.malformed)
    throw endpointError("path_lookup/malformed_path",
                        {{".tag", "path_lookup"}, {"path_lookup", {{".tag", "malformed_path"}}}});
  const std::optional<Entry> entry = entryAt(ref.path->lower);
  if (!entry || entry->deleted)
    throw endpointError("path_lookup/not_found", {{".tag", "path_lookup"}, {"path_lookup", {{".tag", "not_found"}}}});
  // A parent_rev can only match a file, so giving one for a folder is a conflict.
  if (parentRev && (entry->folder || entry->rev != *parentRev))
    throw endpointError(
        "path_write/conflict/file",
        {{".tag", "path_write"}, {"path_write", {{".tag", "conflict"}, {"conflict", {{".tag", "file"}}}}}});
  markDeleted(*entry);
  // The entry was read before it was marked, so the answer describes it as it was, with its id and
  // revision, and not as deleted.
  return {{"metadata", metadata(*entry)}};
}

// Cursors are compared with the epoch for equality, so one step is enough.
void DropboxFiles::resetCursors() { db_.query("UPDATE dbx_counters SET value = value + 1 WHERE name = 'epoch'").run(); }

// Writing the same content again does nothing, so a test can repeat the call without producing a
// change for listings.
void DropboxFiles::put(const std::string& path, const std::string& bytes) {
  const std::optional<Entry> existing = entryAt(foldCase(path));
  if (existing && !existing->deleted && !existing->folder && revisionContent(existing->rev) == bytes) return;
  write({path, foldCase(path)}, bytes);
}

// A missing or already deleted path is left alone, and the sequence doesn't move.
void DropboxFiles::remove(const std::string& path) {
  const std::optional<Entry> existing = entryAt(foldCase(path));
  if (existing && !existing->deleted) markDeleted(*existing);
}

// Missing, deleted and folder paths all give nullopt, whereas an empty file gives an empty string.
std::optional<std::string> DropboxFiles::content(const std::string& path) {
  const std::optional<Entry> existing = entryAt(foldCase(path));
  if (!existing || existing->deleted || existing->folder) return std::nullopt;
  return revisionContent(existing->rev);
}

}  // namespace kn::testing
