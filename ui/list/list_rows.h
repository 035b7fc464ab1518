#pragma once
// The rows of the note list, derived from what the repository answers. Building them is
// the costly part (plain text of every preview, sorting), so it runs off the GUI thread.

#include <QString>

#include <cstdint>
#include <vector>

#include "core/repo/repository.h"
#include "i18n/language.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

struct ListRow {
  enum class Kind { Note, Hit, TrashNote, TrashNotebook };
  Kind kind = Kind::Note;
  QString id;
  QString title;             // the shown title; the untitled text when `untitled`
  bool untitled = false;     // shown muted
  QString date;              // empty for trash entries
  QString detail;            // preview, snippet (with marks) or the trash line
  bool detailEmpty = false;  // shows the no-text line, faint
  bool pinned = false;
  bool storedTitleEmpty = false;  // the stored title is blank (trash questions)
};

std::vector<ListRow> noteRows(std::vector<core::NoteSummary> notes, const SortPref& sort, i18n::Language language,
                              std::int64_t now);
// In the order the search answered.
std::vector<ListRow> hitRows(const std::vector<core::SearchHit>& hits, i18n::Language language, std::int64_t now);
std::vector<ListRow> trashRows(const std::vector<core::TrashEntry>& entries, i18n::Language language, std::int64_t now);

}  // namespace kn::ui
