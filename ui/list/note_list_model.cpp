#include "ui/list/note_list_model.h"

#include <QThreadPool>

#include <memory>

#include "bridge/freed_memory.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {

namespace {
constexpr int kRowsWorthReturning = 20000;
}  // namespace

void NoteListModel::setRows(ListRows rows) {
  beginResetModel();
  auto old = std::make_shared<ListRows>(std::move(rows_));
  rows_ = std::move(rows);
  endResetModel();
  // Freeing a large list's strings takes milliseconds the GUI thread does not have; and
  // unless its pages go back, every worker's heap keeps the largest list it ever built.
  // Handing them back locks each heap for a while, the GUI thread's too, so only a list
  // long enough to have left tens of megabytes behind is worth it.
  workPool()->start([old = std::move(old)]() mutable {
    const bool large = old->size() >= kRowsWorthReturning;
    old.reset();
    if (large) returnFreedMemory();
  });
}

const ListRow* NoteListModel::rowAt(int index) const {
  if (index < 0 || index >= rows_.size()) return nullptr;
  return &rows_.at(index);
}

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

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
