#pragma once
// Markdown vaults (Obsidian and similar) as ZIP archives or loose files: one notebook per
// folder, one note per Markdown file, tags from the front matter and inline #tags, and
// the local files that notes embed or link as attachments. Paths are data only: "../x"
// or "/etc/passwd" inside an archive is just a name. Works on memory only; safe on any
// thread.

#include <string>
#include <vector>

#include "core/import/bytes.h"
#include "core/repo/import_bundle.h"
#include "i18n/language.h"

namespace kn::core {

inline constexpr std::uint64_t kMarkdownZipEntryLimit = 209715200;   // 200 MiB per entry
inline constexpr std::uint64_t kMarkdownZipTotalLimit = 1073741824;  // 1 GiB in all

struct MarkdownEntry {
  std::string path;  // "/"-separated; for loose files the file name
  Bytes data;
};

// What a Markdown file whose path repeats an earlier one's is: the same file written
// again (inside an archive), or another file that happens to share a name (files
// picked one by one from different folders).
enum class RepeatedPaths { Replace, KeepEach };

// Never fails: files not in UTF-8 (read in the encoding detected, or with replacement
// characters) and missing attachments become warnings in `language`. Attachment
// links in note bodies read ":/{path}" with the attachment's path as resource key.
// With KeepEach every Markdown file is a note of its own, the repeats keyed
// "{path}#2", "{path}#3"…; an attachment's later file always replaces the earlier one,
// since a link by name can reach only one of them.
ImportBundle readMarkdownFiles(std::vector<MarkdownEntry> entries, i18n::Language language,
                               RepeatedPaths repeated = RepeatedPaths::Replace);

// Ignored entries are never inflated. Entries over the size limits are skipped with
// "{name}: skipped, too large" before they are inflated, and a damaged note or
// attachment is skipped with a warning naming it. Attachments are only checked here and
// inflated when the import stores them, from copies of their compressed bytes. Throws MalformedDataError "Cannot read
// zip archive: {message}" when the archive as a whole cannot be read.
ImportBundle readMarkdownZip(ByteView bytes, i18n::Language language);

}  // namespace kn::core
