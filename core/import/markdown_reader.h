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

namespace kn::core {

inline constexpr std::uint64_t kMarkdownZipEntryLimit = 209715200;   // 200 MiB per entry
inline constexpr std::uint64_t kMarkdownZipTotalLimit = 1073741824;  // 1 GiB in all

struct MarkdownEntry {
  std::string path;  // "/"-separated; for loose files the file name
  Bytes data;
};

// Never fails: undecodable files and missing attachments become warnings. Attachment
// links in note bodies read ":/{path}" with the attachment's path as resource key.
ImportBundle readMarkdownFiles(std::vector<MarkdownEntry> entries);

// Entries over the size limits are skipped with "{name}: skipped, too large" before
// they are inflated. Throws MalformedDataError "Cannot read zip archive: {message}"
// when the archive cannot be read.
ImportBundle readMarkdownZip(ByteView bytes);

}  // namespace kn::core
