#include "ui/list/note_list_model.h"

namespace kn::ui {

void NoteListModel::setRows(std::vector<ListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

const ListRow* NoteListModel::rowAt(int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(index)];
}

int NoteListModel::indexOf(const QString& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
  const ListRow* row = rowAt(index.row());
  if (!row || index.column() != 0) return {};
  switch (role) {
    case Qt::DisplayRole:
      return row->title;
    case Qt::AccessibleTextRole: {
      QString detail = row->detail;
      detail.remove(QChar(0x0001)).remove(QChar(0x0002));
      return row->title + QStringLiteral(", ") + row->date + QLatin1Char(' ') + detail;
    }
    case RowRole:
      return QVariant::fromValue(static_cast<const void*>(row));
    case IdRole:
      return row->id;
    default:
      return {};
  }
}

}  // namespace kn::ui
