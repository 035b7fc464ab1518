/*
 * Turns the result of scanEnex into an import bundle. The scan does the parsing and reports damage
 * as warnings; the code here adds the notebook, points every note at it by key, and moves the rest
 * across unchanged.
 */
#include "core/import/enex_reader.h"

#include "core/import/enex_scanner.h"

namespace kn::core {

ImportBundle readEnex(std::string_view text, const std::string& notebookTitle, i18n::Language language) {
  EnexScan scan = scanEnex(text, language);
  ImportBundle bundle;
  if (!scan.notes.empty())
    bundle.notebooks.push_back({.key = kEnexNotebookKey, .title = notebookTitle.empty() ? "Evernote" : notebookTitle});
  // The strings and resource data are moved out, so `scan` is used up afterwards. Tag and resource
  // keys must stay exactly as scanned, because the notes refer to them by these keys.
  for (EnexNote& note : scan.notes)
    bundle.notes.push_back({.key = std::move(note.key),
                            .title = std::move(note.title),
                            .body = std::move(note.body),
                            .notebookKey = kEnexNotebookKey,
                            .tagKeys = std::move(note.tagKeys),
                            .createdAt = note.createdAt,
                            .updatedAt = note.updatedAt});
  for (EnexTag& tag : scan.tags) bundle.tags.push_back({.key = std::move(tag.key), .name = std::move(tag.name)});
  for (EnexResource& resource : scan.resources)
    bundle.resources.push_back({.key = std::move(resource.key),
                                .data = std::move(resource.data),
                                .mime = std::move(resource.mime),
                                .filename = std::move(resource.filename)});
  bundle.warnings = std::move(scan.warnings);
  return bundle;
}

}  // namespace kn::core
