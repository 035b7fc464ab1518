/*
 * Holds the import dialog's decisions apart from its widgets. A file name is reduced to a kind by
 * its extension, a set of names to one shared kind or nothing, and a list of kinds to the indices
 * one import takes. A finished import's counts and warnings become one translated text. No file is
 * opened here, so a kind says only what the name claims.
 */
#include "ui/transfer/import_text.h"

#include "core/import/ascii.h"
#include "i18n/texts.h"

namespace kn::ui {

const std::vector<ImportKindRow>& importKindRows() {
  // Each row fills either `title` or `titleKey` and leaves the other empty. The static table is
  // built once, so the returned reference outlives the call.
  static const std::vector<ImportKindRow> rows = {
      {"jex", "Joplin (.jex)", "", "ie.jexSub"},
      {"mdzip", "", "ie.mdzipTitle", "ie.mdzipSub"},
      {"md", "", "ie.mdTitle", "ie.mdSub"},
      {"enex", "Evernote (.enex)", "", "ie.enexSub"},
  };
  return rows;
}

std::optional<std::string> importKindOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Only the text after the last dot counts: "a.zip.md" gives "md", while "notes." leaves an empty
  // extension that matches no kind.
  const std::string extension = core::asciiLower(std::string(name.substr(dot + 1)));
  if (extension == "jex") return "jex";
  if (extension == "enex") return "enex";
  if (extension == "zip") return "mdzip";
  if (extension == "md" || extension == "markdown") return "md";
  return std::nullopt;
}

std::optional<std::string> importKindOfFiles(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  const std::optional<std::string> kind = importKindOfName(names.front());
  if (!kind || (names.size() > 1 && *kind != "md")) return std::nullopt;
  for (const std::string& name : names)
    if (importKindOfName(name) != kind) return std::nullopt;
  return kind;
}

std::vector<std::size_t> firstImportGroup(const std::vector<std::string>& kinds) {
  if (kinds.empty()) return {};
  if (kinds.front() != "md") return {0};
  std::vector<std::size_t> group;
  // Kinds {md, enex, md} give {0, 2}: the indices need not be adjacent, and the order of the files
  // is kept.
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == "md") group.push_back(i);
  return group;
}

std::string importDoneBody(i18n::Language language, const core::ImportOutcome& outcome) {
  const core::ImportResult& result = outcome.result;
  std::string warn;
  if (!result.warnings.empty()) {
    std::string list;
    // Seven warnings list five lines and then "…", while the count passed below still says 7.
    // Without warnings `warn` stays empty and adds nothing to the body.
    const std::size_t shown = std::min(result.warnings.size(), kShownImportWarnings);
    for (std::size_t i = 0; i < shown; ++i) list.append(i ? "\n" : "").append(result.warnings[i]);
    if (result.warnings.size() > shown) list.append("\n…");
    warn = i18n::tr(language, "ie.warnings",
                    {{"count", static_cast<std::int64_t>(result.warnings.size())}, {"list", list}});
  }
  return i18n::tr(language, "ie.doneBody",
                  {{"notes", result.notes},
                   {"notebooks", result.notebooks},
                   {"resources", result.resources},
                   {"tags", result.tags},
                   {"title", outcome.title},
                   {"warn", warn}});
}

}  // namespace kn::ui
