#pragma once
// The rows of the note list as a Qt model. Rows are made elsewhere; the model hands them
// to the view, deriving a row's text when the view first asks for it, so a new list of
// 100,000 notes costs one move and the rows painted. GUI thread only.

#include <QAbstractListModel>

#include <vector>

#include "ui/list/list_rows.h"

namespace kn::ui {

class NoteListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowRole = Qt::UserRole + 1, IdRole };

  using QAbstractListModel::QAbstractListModel;

  void setRows(ListRows rows);
  // Every row with its text (derives them all: for tests).
  const std::vector<ListRow>& rows() const { return rows_.all(); }
  // Null when out of range; valid until the next setRows.
  const ListRow* rowAt(int index) const;
  // -1 when no row has the id.
  int indexOf(const QString& id) const { return rows_.indexOf(id); }

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the title; AccessibleTextRole: title and second line; RowRole: a pointer
  // to the ListRow (valid until the next setRows); IdRole: the id.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  ListRows rows_;
};

}  // namespace kn::ui
