#pragma once
// The sidebar's lines as one scrolling view: a click or Enter chooses a row, a click on a
// twisty toggles its notebook, the arrow keys, Home and End walk the rows (never the
// heads or empty texts), and a context menu asks for the row under it. GUI thread only.

#include <QListView>

namespace kn::ui {

class SidebarDelegate;

class SidebarView : public QListView {
  Q_OBJECT
 public:
  // Takes ownership of `delegate`.
  SidebarView(SidebarDelegate* delegate, QWidget* parent = nullptr);

 signals:
  void rowChosen(int row);
  void twistyClicked(int row);
  void menuRequested(int row, QPoint globalPos);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The nearest row at or beyond `from` in `step`'s direction that can be chosen; -1 when none.
  int choosableFrom(int from, int step) const;
  bool choosable(int row) const;

  SidebarDelegate* delegate_;
  int pressedRow_ = -1;
};

}  // namespace kn::ui
