#pragma once
// The words of the import dialog that follow rules rather than widgets: the kinds in the
// order shown, which kind a file's name asks for, and the summary of a finished import.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/import_pipeline.h"
#include "i18n/language.h"

namespace kn::ui {

struct ImportKindRow {
  std::string kind;         // "jex", "mdzip", "md" or "enex"
  std::string title;        // the same in every language when `titleKey` is empty
  std::string titleKey;     // shared table
  std::string subtitleKey;  // shared table
};

// Joplin, Markdown archive, Markdown files, Evernote.
const std::vector<ImportKindRow>& importKindRows();

// The kind a file's extension names (any case): .jex, .enex, .zip, .md and .markdown.
std::optional<std::string> importKindOfName(std::string_view name);

// The kind a set of dropped or opened files asks for: every name must name the same
// kind, and only Markdown files come several at a time; none otherwise.
std::optional<std::string> importKindOfFiles(const std::vector<std::string>& names);

// Which of several opened files one import takes: every Markdown file together when the
// first is one, else the first file alone. `kinds` are the files' import kinds.
std::vector<std::size_t> firstImportGroup(const std::vector<std::string>& kinds);

// How many warnings the summary lists before it ends with a line "…".
inline constexpr std::size_t kShownImportWarnings = 5;

// The counts, the root notebook and the first warnings of a finished import.
std::string importDoneBody(i18n::Language language, const core::ImportOutcome& outcome);

}  // namespace kn::ui
