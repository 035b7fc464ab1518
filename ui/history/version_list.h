#pragma once
// The versions a note's history shows, from the revisions kept on this device and the
// ones the server keeps, and how each is named in the list. No widgets: tested as rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/item.h"
#include "core/store/item_store.h"
#include "sync/cloud/item_history.h"

namespace kn::ui {

enum class VersionSource { Local, Cloud };

struct NoteVersion {
  std::int64_t at = 0;  // the version's updatedAt
  std::string title;
  std::string body;
  VersionSource source = VersionSource::Local;
  bool operator==(const NoteVersion&) const = default;
};

// Local revisions first, then the server's live notes; a text equal to the current
// note's or to one taken earlier is left out, so a local copy wins over the same text
// from the server. Newest first.
std::vector<NoteVersion> buildVersionList(const core::Item& current, const std::vector<core::RevisionRecord>& local,
                                          const std::vector<sync::OpenedVersion>& remote);

// The title, or the body when the title is blank, with runs of white space as one blank,
// at most 80 UTF-16 units.
std::string versionSnippet(const NoteVersion& version);

}  // namespace kn::ui
