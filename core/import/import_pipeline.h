#pragma once
// The road from picked files to notes in the vault: size limits, reading, the check
// that the file is of the chosen kind, the importer for the kind, and the import under
// a new root notebook named after the source and the day.
//
// Threads: synchronous; call it off the GUI thread (it reads whole files and writes the
// vault). Callbacks run on the calling thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/import/bytes.h"
#include "core/import/progress.h"
#include "core/repo/import_bundle.h"
#include "i18n/language.h"

namespace kn::core {

class Repository;

inline constexpr std::int64_t kImportFileLimit = 209715200;  // one file, and all together

struct ImportFile {
  std::string name;
  Bytes data;
};

struct ImportRequest {
  std::string kind;  // "jex", "mdzip", "md" or "enex"
  std::vector<bridge::FileEntry> picked;
  std::function<Bytes(const std::string& token)> read;  // throws AppError with the host's text
  Repository* repo = nullptr;
  i18n::Language language = i18n::Language::En;
  std::function<std::int64_t()> now;  // the day in the root's title; absent: the repository's clock
  std::function<void()> yieldToUi;    // absent: a 50 ms pause
  ProgressFn progress;                // optional
};

struct ImportOutcome {
  std::string title;  // the root notebook's
  ImportResult result;
};

// Fails with AppError "no files", the localised `import.tooBig`, `import.readFailed` or
// `import.noNotes` text, the importer's error, or the repository's; on failure the vault
// is unchanged and the blobs this import wrote are gone again.
ImportOutcome runImport(const ImportRequest& request);

// The bundle of the files for `kind`: the first file for jex, mdzip and enex, all of
// them for md. Throws UnsupportedFormatError with the localised mismatch text when the
// first file is of another kind (or for an unknown kind), MalformedDataError "invalid
// UTF-8" for an ENEX file that is not UTF-8, and the importers' own errors.
ImportBundle importerFor(std::string_view kind, std::vector<ImportFile> files, i18n::Language language);

}  // namespace kn::core
