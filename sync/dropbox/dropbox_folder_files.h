#pragma once
// The files the Dropbox target keeps in its folder, and the item cache's values: how
// they are written and when a read one counts as valid. Pure functions.

#include <cstdint>
#include <optional>
#include <string>

#include "host/api/command.h"

namespace kn::sync {

// /items/{itemId}: {"v":1,"rev":…,"changeId":…,"blob":…}.
struct ItemFile {
  std::int64_t rev = 0;  // at least 1
  std::string changeId;
  std::string blob;  // the sealed item text
};

host::Bytes writeItemFile(const ItemFile& file);
// Nullopt unless the bytes are JSON with v 1, an integer rev of at least 1 and text
// changeId and blob.
std::optional<ItemFile> readItemFile(const host::Bytes& bytes);

// /keys.json: {"v":1,"envelope":…,"version":…}.
struct KeysFile {
  std::string envelope;
  std::int64_t version = 0;
};

host::Bytes writeKeysFile(const KeysFile& file);
// Nullopt unless the bytes are JSON with v 1, an integer version and a text envelope.
std::optional<KeysFile> readKeysFile(const host::Bytes& bytes);

// The last known pair of an item file, cached as "{rev}:{dbxRev}".
struct CachedRevision {
  std::int64_t rev = 0;
  std::string dbxRev;
};

std::string writeCachedRevision(const CachedRevision& cached);
// Nullopt when the value has no colon after its first character or does not start with
// an integer before that colon.
std::optional<CachedRevision> readCachedRevision(const std::string& value);

}  // namespace kn::sync
