#pragma once
// The stand-in's files: the upload, download, get_metadata, list_folder (and continue)
// and delete_v2 endpoints over the server's database. Every write of a file makes a new
// revision unless the content is unchanged; folders appear with the first file below
// them; a deleted path is remembered, so listings report it and a non-strict update
// may write it again. Every change takes the next number of one change sequence, and
// a list cursor is the sequence number it has seen, so cursors survive a restart.
// Not thread-safe: the server serialises every use, each inside a transaction.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "testing/cloud_server/cloud_options.h"
#include "testing/cloud_server/sqlite_db.h"
#include "testing/dropbox_server/dropbox_args.h"

namespace kn::testing {

struct Download {
  nlohmann::json metadata;
  std::string bytes;
};

class DropboxFiles {
 public:
  DropboxFiles(SqliteDb& db, CloudClock clock);

  // Each takes the endpoint's argument as Dropbox-API-Arg or request body carried it
  // and answers its result, or throws a DropboxRefusal.
  nlohmann::json upload(const ArgReader& arg, const std::string& bytes);
  Download download(const ArgReader& arg);
  nlohmann::json getMetadata(const ArgReader& arg);
  nlohmann::json listFolder(const ArgReader& arg);
  nlohmann::json listFolderContinue(const ArgReader& arg);
  nlohmann::json deleteFile(const ArgReader& arg);

  // Every cursor issued so far answers reset.
  void resetCursors();
  // Writes or deletes a file regardless of its revision, as another client would.
  void put(const std::string& path, const std::string& bytes);
  void remove(const std::string& path);
  std::optional<std::string> content(const std::string& path);

 private:
  struct Entry;
  std::optional<Entry> entryAt(const std::string& lower);
  std::optional<Entry> entryById(const std::string& id);
  std::optional<Entry> resolve(const PathRef& ref);
  std::optional<std::string> revisionContent(const std::string& rev);
  nlohmann::json metadata(const Entry& entry) const;
  std::int64_t nextSeq();
  std::int64_t currentSeq();
  std::int64_t cursorEpoch();
  // Writes `bytes` at `path` as a new revision, creating the folders above it.
  Entry write(const DropboxPath& path, const std::string& bytes);
  void ensureFolder(const std::string& display);
  void markDeleted(const Entry& entry);
  nlohmann::json listPage(const nlohmann::json& cursor);

  SqliteDb& db_;
  CloudClock clock_;
};

}  // namespace kn::testing
