#pragma once
// The rows of the note list, made from what the repository answers. The order is settled
// when the rows are made (off the GUI thread); the text a row shows (title, date, preview
// or snippet) is derived the first time that row is asked for, so a list of 100,000 notes
// derives only the rows that are painted. Made on any thread, then used by one thread at
// a time (asking for a row fills its cache).

#include <QString>

#include <cstdint>
#include <variant>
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

class ListRows {
 public:
  ListRows() = default;
  // Sorted by the preference.
  static ListRows notes(std::vector<core::NoteSummary> notes, const SortPref& sort, i18n::Language language,
                        std::int64_t now);
  // In the order the search answered.
  static ListRows hits(std::vector<core::SearchHit> hits, i18n::Language language, std::int64_t now);
  static ListRows trash(std::vector<core::TrashEntry> entries, i18n::Language language, std::int64_t now);

  int size() const { return static_cast<int>(rows_.size()); }
  // The row at `index` (0 ≤ index < size()) with its text; the reference stays valid
  // while this object lives and is not assigned to.
  const ListRow& at(int index) const;
  // The row of the note or notebook `id`, or -1; derives no text.
  int indexOf(const QString& id) const;
  // Every row with its text (derives them all).
  const std::vector<ListRow>& all() const;

 private:
  using Source =
      std::variant<std::vector<core::NoteSummary>, std::vector<core::SearchHit>, std::vector<core::TrashEntry>>;
  ListRows(Source source, i18n::Language language, std::int64_t now);
  void derive(std::size_t index) const;

  Source source_;
  i18n::Language language_ = i18n::Language::En;
  std::int64_t now_ = 0;
  mutable std::vector<ListRow> rows_;
  mutable std::vector<bool> derived_;
};

}  // namespace kn::ui
