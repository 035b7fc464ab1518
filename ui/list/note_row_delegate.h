#pragma once
// Paints the rows of the note list: title line with the pin, the date and preview (or
// snippet with its highlights) below, and for trash entries the restore and delete
// buttons. Knows the open note and the hovered row, which change the look of a row and
// of the rules beside it. GUI thread only.

#include <QStyledItemDelegate>

namespace kn::ui {

class Theme;

enum class TrashButton { None, Restore, Delete };

class NoteRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  NoteRowDelegate(const Theme& theme, QObject* parent = nullptr);

  void setOpenId(const QString& id) { openId_ = id; }
  void setHoveredRow(int row) { hoveredRow_ = row; }
  void setTrash(bool trash) { trash_ = trash; }

  // Row height for the current font.
  int rowHeight(const QFont& font) const;
  // The trash button under `pos` in a row painted into `rect`.
  TrashButton buttonAt(const QRect& rect, const QPoint& pos) const;
  QRect buttonRect(const QRect& rect, TrashButton button) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool marked(const QModelIndex& index) const;

  const Theme& theme_;
  QString openId_;
  int hoveredRow_ = -1;
  bool trash_ = false;
};

}  // namespace kn::ui
