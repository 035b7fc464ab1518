#pragma once
// What an importer hands to Repository::importBundle, and what the import answers.
// Plain values; build them on any thread.
//
// Keys are texts the importer chooses, unique within their own list. Note bodies point
// at other notes and at resources by writing ":/" followed by the key; the import
// rewrites those links to the new item ids.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/api/command.h"

namespace kn::core {

struct BundleNotebook {
  std::string key{};
  std::optional<std::string> parentKey{};  // none, or unknown: under the import's root
  std::string title{};
};

// A note body longer than this comes in as a text attachment of its note. A note on its
// way into the store peaks at about thirteen times its body (measured at this bound:
// 52 MiB, mostly its full-text row being indexed, its JSON and its sealed entry), as
// much as a whole import of 10,000 ordinary notes; twice the longest item a sync sends.
inline constexpr std::int64_t maxImportNoteBodyBytes = 4194304;

struct BundleNote {
  std::string key{};
  std::string title{};
  std::string body{};                        // Markdown with ":/key" links
  std::optional<std::string> notebookKey{};  // none, or unknown: the import's root
  std::vector<std::string> tagKeys{};        // unknown keys are dropped
  std::optional<std::int64_t> createdAt{};   // ms; absent: the time of the import
  std::optional<std::int64_t> updatedAt{};
};

struct BundleTag {
  std::string key{};
  std::string name{};  // found or created case-insensitively; blank names are skipped
};

struct BundleResource {
  std::string key{};
  host::Bytes data{};  // plaintext; over 50 MiB is skipped with a warning
  std::string mime = "application/octet-stream";
  std::string filename{};
  // When set, the plaintext is not in `data` but read when the import stores it, so that
  // an archive's attachments are never all held at once: `size` bytes, which `read`
  // answers on any thread (it may throw AppError, failing the import).
  std::function<host::Bytes()> read{};
  std::int64_t size = 0;

  std::int64_t byteCount() const { return read ? size : static_cast<std::int64_t>(data.size()); }
};

struct ImportBundle {
  std::vector<BundleNotebook> notebooks{};
  std::vector<BundleNote> notes{};
  std::vector<BundleTag> tags{};
  std::vector<BundleResource> resources{};
  std::vector<std::string> warnings{};  // collected by the importer, passed on first
};

struct ImportResult {
  std::int64_t notes = 0;      // notes in the bundle
  std::int64_t notebooks = 0;  // notebooks in the bundle + 1 for the import's root
  std::int64_t resources = 0;  // attachments imported
  std::int64_t tags = 0;       // tags newly created
  std::vector<std::string> warnings{};
  std::string rootId{};  // the new root notebook, for showing the import once it is in
};

}  // namespace kn::core
