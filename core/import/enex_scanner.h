#pragma once
// The forgiving reader of Evernote exports (ENEX). It finds elements by name instead of
// parsing XML, so damaged files still give every note that can be read, with warnings
// for what was skipped. Building the import bundle from the result is the importer's.
// Works on memory only; safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/bytes.h"
#include "i18n/language.h"

namespace kn::core {

struct EnexNote {
  std::string key;  // "enex-{n}", n counting the file's note elements from 1
  std::string title;
  std::string body;                  // Markdown; attachments linked as `:/key`
  std::vector<std::string> tagKeys;  // each once, in order
  std::optional<std::int64_t> createdAt;
  std::optional<std::int64_t> updatedAt;
};

struct EnexTag {
  std::string key;   // the lower-cased name
  std::string name;  // the first spelling in the file
};

struct EnexResource {
  std::string key;  // MD5 of the bytes, 32 lower-case hex digits
  Bytes data;
  std::string mime;
  std::string filename;
};

struct EnexScan {
  std::vector<EnexNote> notes;
  std::vector<EnexTag> tags;
  std::vector<EnexResource> resources;  // de-duplicated by content across the file
  std::vector<std::string> warnings;    // "note #{n}: {text}", each text once per note
};

// `text` is the decoded document (a leading U+FEFF is ignored). Throws
// UnsupportedFormatError "Not an ENEX file" when it holds no "<en-export"; everything
// else, including a truncated file, yields the notes that could be read plus warnings.
// `language` is that of the warnings and of the texts the reader adds to notes.
EnexScan scanEnex(std::string_view text, i18n::Language language = i18n::Language::En);

}  // namespace kn::core
