#pragma once
// Joplin's JEX export: a tar archive of item files (title, body, then a block of
// "key: value" metadata lines) with attachment contents under resources/.
// Works on memory only; safe to call from any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/import/bytes.h"
#include "core/repo/import_bundle.h"
#include "i18n/language.h"

namespace kn::core {

struct JexItem {
  std::string title;                                          // the first content line
  std::string body;                                           // the content lines from the third on
  std::vector<std::pair<std::string, std::string>> metadata;  // in file order

  // The last value of `key`, or none.
  const std::string* value(std::string_view key) const;
};

// Never fails: a file without a metadata block is all content.
JexItem parseJexItem(std::string_view text);

// Notes, notebooks (parent cycles broken), tags, note–tag links and resources of the
// archive; deleted items are skipped and damaged ones reported as warnings. Throws
// MalformedDataError "Not a valid tar archive" when the archive cannot be read at all.
// `language` picks the words written into notes ("Untitled", "Due") and the to-do warning.
ImportBundle readJex(ByteView bytes, i18n::Language language);

}  // namespace kn::core
