#pragma once
// An Evernote export as an import bundle: one notebook for the file, holding its notes.
// Works on memory only; safe on any thread.

#include <string>
#include <string_view>

#include "core/repo/import_bundle.h"
#include "i18n/language.h"

namespace kn::core {

inline constexpr const char* kEnexNotebookKey = "enex";

// `notebookTitle` names the file's notebook (empty: "Evernote"); the notebook is added
// only when at least one note was read. Throws UnsupportedFormatError "Not an ENEX
// file" as scanEnex does; damage inside the file only gives warnings, in `language`.
ImportBundle readEnex(std::string_view text, const std::string& notebookTitle,
                      i18n::Language language = i18n::Language::En);

}  // namespace kn::core
