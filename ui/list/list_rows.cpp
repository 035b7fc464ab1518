#include "ui/list/list_rows.h"

#include "ui/list/list_text.h"
#include "ui/list/screen_text.h"

namespace kn::ui {
namespace {

void setTitle(ListRow& row, const QString& shown, i18n::Language language) {
  row.untitled = shown.isEmpty();
  row.title = row.untitled ? screenText(language, "list.untitled") : shown;
}

void setDetail(ListRow& row, const QString& detail, i18n::Language language) {
  row.detailEmpty = detail.isEmpty();
  row.detail = row.detailEmpty ? screenText(language, "list.noText") : detail;
}

ListRow noteRow(const core::NoteSummary& note, ListRow::Kind kind, i18n::Language language, std::int64_t now,
                QString& shown) {
  ListRow row;
  row.kind = kind;
  row.id = QString::fromStdString(note.id);
  const QString title = QString::fromStdString(note.title);
  row.storedTitleEmpty = title.trimmed().isEmpty();
  shown = displayTitle(title, QString::fromStdString(note.preview));
  setTitle(row, shown, language);
  row.date = listDate(language, note.updatedAt, now);
  row.pinned = note.pinnedAt.has_value();
  return row;
}

}  // namespace

std::vector<ListRow> noteRows(std::vector<core::NoteSummary> notes, const SortPref& sort, i18n::Language language,
                              std::int64_t now) {
  sortNotes(notes, sort);
  std::vector<ListRow> rows;
  rows.reserve(notes.size());
  for (const core::NoteSummary& note : notes) {
    QString shown;
    ListRow row = noteRow(note, ListRow::Kind::Note, language, now, shown);
    setDetail(row, rowPreview(QString::fromStdString(note.preview), shown), language);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ListRow> hitRows(const std::vector<core::SearchHit>& hits, i18n::Language language, std::int64_t now) {
  std::vector<ListRow> rows;
  rows.reserve(hits.size());
  for (const core::SearchHit& hit : hits) {
    QString shown;
    ListRow row = noteRow(hit.note, ListRow::Kind::Hit, language, now, shown);
    setDetail(row, snippetText(QString::fromStdString(hit.snippet), shown), language);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ListRow> trashRows(const std::vector<core::TrashEntry>& entries, i18n::Language language,
                               std::int64_t now) {
  std::vector<ListRow> rows;
  rows.reserve(entries.size());
  for (const core::TrashEntry& entry : entries) {
    ListRow row;
    const bool notebook = entry.type == core::ItemType::Notebook;
    row.kind = notebook ? ListRow::Kind::TrashNotebook : ListRow::Kind::TrashNote;
    row.id = QString::fromStdString(entry.id);
    const QString title = QString::fromStdString(entry.title);
    row.storedTitleEmpty = title.trimmed().isEmpty();
    setTitle(row, notebook ? title.trimmed() : displayTitle(title, QString::fromStdString(entry.preview)), language);
    row.detail = trashSubtitle(language, entry, now);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kn::ui
