/*
 * Turns notes, search hits or trash entries into display rows through one shared cache. Each
 * factory passes its entries to the private constructor, which sizes the rows and their flags to
 * match, so one index means the same entry in all three containers. at() and all() call derive()
 * for rows whose flag is still unset, while indexOf() compares ids in the source and leaves the
 * cache alone.
 */
#include "ui/list/list_rows.h"

#include "ui/list/list_text.h"
#include "ui/list/screen_text.h"

namespace kn::ui {
namespace {

// An empty title is replaced by the placeholder, so code that needs to know whether there was one
// must read `untitled` and not the text.
void setTitle(ListRow& row, const QString& shown, i18n::Language language) {
  row.untitled = shown.isEmpty();
  row.title = row.untitled ? screenText(language, "list.untitled") : shown;
}

void setDetail(ListRow& row, const QString& detail, i18n::Language language) {
  row.detailEmpty = detail.isEmpty();
  row.detail = row.detailEmpty ? screenText(language, "list.noText") : detail;
}

// The row of a note or hit without its second line; answers the shown title in `shown`.
void noteRow(ListRow& row, const core::NoteSummary& note, i18n::Language language, std::int64_t now, QString& shown) {
  row.id = QString::fromStdString(note.id);
  const QString title = QString::fromStdString(note.title);
  // Judged on the stored title alone: a blank title over a preview of "Shopping" sets this flag,
  // yet the row shows "Shopping" and is not `untitled`.
  row.storedTitleEmpty = title.trimmed().isEmpty();
  // Handed back before the placeholder is put in, so the caller compares the second line with the
  // real title and not with the untitled text.
  shown = displayTitle(title, QString::fromStdString(note.preview));
  setTitle(row, shown, language);
  row.date = listDate(language, note.updatedAt, now);
  row.pinned = note.pinnedAt.has_value();
}

// One overload for each kind of entry lets indexOf() run the same loop over any source; a hit
// carries its id in its note.
const std::string& idOf(const core::NoteSummary& note) { return note.id; }
const std::string& idOf(const core::SearchHit& hit) { return hit.note.id; }
const std::string& idOf(const core::TrashEntry& entry) { return entry.id; }

}  // namespace

ListRows::ListRows(Source source, i18n::Language language, std::int64_t now)
    : source_(std::move(source)), language_(language), now_(now) {
  // Reads the member, as the parameter of similar name has already been moved from.
  const std::size_t count = std::visit([](const auto& entries) { return entries.size(); }, source_);
  // Full size from the start: derive() writes in place, so references given out by at() are not
  // moved by later growth.
  rows_.resize(count);
  derived_.resize(count);
}

ListRows ListRows::notes(std::vector<core::NoteSummary> notes, const SortPref& sort, i18n::Language language,
                         std::int64_t now) {
  // Must come before the rows are made, because from then on rows and entries are matched by
  // index.
  sortNotes(notes, sort);
  return ListRows(std::move(notes), language, now);
}

ListRows ListRows::hits(std::vector<core::SearchHit> hits, i18n::Language language, std::int64_t now) {
  return ListRows(std::move(hits), language, now);
}

ListRows ListRows::trash(std::vector<core::TrashEntry> entries, i18n::Language language, std::int64_t now) {
  return ListRows(std::move(entries), language, now);
}

void ListRows::derive(std::size_t index) const {
  ListRow& row = rows_[index];
  QString shown;
  if (const auto* notes = std::get_if<std::vector<core::NoteSummary>>(&source_)) {
    const core::NoteSummary& note = (*notes)[index];
    row.kind = ListRow::Kind::Note;
    noteRow(row, note, language_, now_, shown);
    setDetail(row, rowPreview(QString::fromStdString(note.preview), shown), language_);
  } else if (const auto* hits = std::get_if<std::vector<core::SearchHit>>(&source_)) {
    const core::SearchHit& hit = (*hits)[index];
    row.kind = ListRow::Kind::Hit;
    noteRow(row, hit.note, language_, now_, shown);
    setDetail(row, snippetText(QString::fromStdString(hit.snippet), shown), language_);
  } else {
    const core::TrashEntry& entry = std::get<std::vector<core::TrashEntry>>(source_)[index];
    const bool notebook = entry.type == core::ItemType::Notebook;
    row.kind = notebook ? ListRow::Kind::TrashNotebook : ListRow::Kind::TrashNote;
    row.id = QString::fromStdString(entry.id);
    const QString title = QString::fromStdString(entry.title);
    row.storedTitleEmpty = title.trimmed().isEmpty();
    // A blank notebook title goes straight to the untitled text, while a note first tries a line
    // of its preview.
    setTitle(row, notebook ? title.trimmed() : displayTitle(title, QString::fromStdString(entry.preview)), language_);
    row.detail = trashSubtitle(language_, entry, now_);
  }
  // Set last, so that a derivation ended by an exception is repeated on the next call.
  derived_[index] = true;
}

const ListRow& ListRows::at(int index) const {
  const auto i = static_cast<std::size_t>(index);
  if (!derived_[i]) derive(i);
  return rows_[i];
}

int ListRows::indexOf(const QString& id) const {
  if (id.isEmpty()) return -1;
  const std::string wanted = id.toStdString();
  return std::visit(
      [&wanted](const auto& entries) {
        // The first match wins.
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (idOf(entries[i]) == wanted) return static_cast<int>(i);
        }
        return -1;
      },
      source_);
}

const std::vector<ListRow>& ListRows::all() const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!derived_[i]) derive(i);
  }
  return rows_;
}

}  // namespace kn::ui
