#pragma once
// The rows of the note list as a Qt model. Rows are built elsewhere; the model only hands
// them to the view, so a list of 100,000 notes costs one move. GUI thread only.

#include <QAbstractListModel>

#include <vector>

#include "ui/list/list_rows.h"

namespace kn::ui {

class NoteListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowRole = Qt::UserRole + 1, IdRole };

  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<ListRow> rows);
  const std::vector<ListRow>& rows() const { return rows_; }
  const ListRow* rowAt(int index) const;
  // -1 when no row has the id.
  int indexOf(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the title; AccessibleTextRole: title and second line; RowRole: a pointer
  // to the ListRow (valid until the next setRows); IdRole: the id.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ListRow> rows_;
};

}  // namespace kn::ui
