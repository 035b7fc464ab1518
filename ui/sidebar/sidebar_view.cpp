/*
 * Turns mouse and key input on the sidebar's list into three signals, for a chosen row, a clicked
 * twisty and a wanted menu, and leaves acting on them to the receiver. `choosable` is the common
 * gate that keeps heads and empty texts out of all three. A click is a press and a release on the
 * same row, joined by `pressedRow_`, and the delegate's twistyRect decides which signal it
 * becomes. Qt's current index serves as the keyboard cursor and moves without choosing anything.
 */
#include "ui/sidebar/sidebar_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/sidebar/sidebar_delegate.h"
#include "ui/sidebar/sidebar_model.h"

namespace kn::ui {

SidebarView::SidebarView(SidebarDelegate* delegate, QWidget* parent) : QListView(parent), delegate_(delegate) {
  // The view outlives every paint it asks of its delegate.
  delegate->setParent(this);
  setItemDelegate(delegate);
  // The chosen row is marked by `selected` in its SideEntry, so Qt's own selection stays off.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Empty texts wrap: their height follows the width.
  setResizeMode(QListView::Adjust);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

bool SidebarView::choosable(int row) const {
  const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
  const SideEntry* entry = sideEntryOf(index);
  return entry && entry->choosable();
}

// A `from` outside the rows gives -1 at once, so callers may pass current - 1 or current + 1
// without checking the ends.
int SidebarView::choosableFrom(int from, int step) const {
  const int count = model() ? model()->rowCount() : 0;
  for (int row = from; row >= 0 && row < count; row += step) {
    if (choosable(row)) return row;
  }
  return -1;
}

QModelIndex SidebarView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (!model()) return {};
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const int last = model()->rowCount() - 1;
  int row = -1;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      // With no cursor yet, Up starts at the first choosable row; Down does the same, as -1 + 1 is
      // 0.
      row = current < 0 ? choosableFrom(0, 1) : choosableFrom(current - 1, -1);
      break;
    case MoveDown:
    case MoveNext:
      row = choosableFrom(current + 1, 1);
      break;
    case MoveHome:
      row = choosableFrom(0, 1);
      break;
    case MoveEnd:
      row = choosableFrom(last, -1);
      break;
    default: {
      const QModelIndex moved = QListView::moveCursor(action, modifiers);
      // Other actions, such as paging, go where Qt says, then on down to the next choosable row if
      // that is a head or an empty text.
      if (moved.isValid()) row = choosable(moved.row()) ? moved.row() : choosableFrom(moved.row(), 1);
      break;
    }
  }
  // At either end the cursor stays where it is.
  if (row < 0) row = current;
  return row < 0 ? QModelIndex() : model()->index(row, 0);
}

void SidebarView::keyPressEvent(QKeyEvent* event) {
  // Keypad keys carry their own modifier, which must not make them count as a combination.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (plain) {
        QListView::keyPressEvent(event);
      } else {
        event->ignore();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (plain && choosable(currentIndex().row())) {
        event->accept();
        emit rowChosen(currentIndex().row());
        return;
      }
      event->ignore();
      return;
    default:
      QListView::keyPressEvent(event);
  }
}

void SidebarView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  pressedRow_ = index.isValid() && choosable(index.row()) ? index.row() : -1;
  setFocus(Qt::MouseFocusReason);
  if (pressedRow_ >= 0 && event->button() == Qt::LeftButton) {
    const SideEntry* entry = sideEntryOf(index);
    // A twisty toggles its notebook without moving the cursor to it.
    if (!delegate_->twistyRect(*entry, visualRect(index)).contains(event->position().toPoint())) {
      setCurrentIndex(index);
    }
  }
  // The base class is not called, so its press handling cannot move the cursor on a twisty click.
  event->accept();
}

void SidebarView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  // Cleared before anything is emitted, so each press yields one click at most. A press on a head
  // leaves -1, which no valid row equals.
  const int pressed = pressedRow_;
  pressedRow_ = -1;
  if (!index.isValid() || index.row() != pressed) return;
  const SideEntry* entry = sideEntryOf(index);
  if (delegate_->twistyRect(*entry, visualRect(index)).contains(event->position().toPoint())) {
    emit twistyClicked(index.row());
  } else {
    emit rowChosen(index.row());
  }
}

// Qt sends the second press of a fast pair here and not to mousePressEvent. Without the hand-over
// `pressedRow_` would still be -1 at the second release, and two quick clicks on a twisty would
// toggle it once.
void SidebarView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press like the first.
  mousePressEvent(event);
}

void SidebarView::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard there is no pointer position to go by, so the menu belongs to the cursor's
  // row and opens at its centre.
  const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
  if (!index.isValid() || !choosable(index.row())) return;
  const QPoint global = event->reason() == QContextMenuEvent::Mouse
                            ? event->globalPos()
                            : viewport()->mapToGlobal(visualRect(index).center());
  emit menuRequested(index.row(), global);
}

}  // namespace kn::ui
