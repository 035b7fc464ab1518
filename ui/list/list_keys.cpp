/*
 * Maps a key press to a list action and an action to a row index, keeping no state between calls.
 */
#include "ui/list/list_keys.h"

#include <algorithm>

namespace kn::ui {

ListKey listKeyAction(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad flag comes with arrow keys on some keyboards; it is no modifier.
  const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
  // An exact match, so Ctrl+Shift+Up does nothing, and neither does Ctrl+Home.
  if (mods == Qt::ControlModifier) {
    if (key == Qt::Key_Up) return ListKey::First;
    if (key == Qt::Key_Down) return ListKey::Last;
    return ListKey::None;
  }
  if (mods != Qt::NoModifier) return ListKey::None;
  switch (key) {
    case Qt::Key_Up:
      return ListKey::Previous;
    case Qt::Key_Down:
      return ListKey::Next;
    case Qt::Key_Home:
      return ListKey::First;
    case Qt::Key_End:
      return ListKey::Last;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ListKey::Open;
    case Qt::Key_Delete:
      return ListKey::Trash;
    default:
      return ListKey::None;
  }
}

int listMoveTarget(ListKey action, int cursor, int focused, int count) {
  if (count <= 0) return -1;
  // An index outside the list counts as absent: with 5 rows, cursor 7 and focused 2, Next starts
  // from 2 and goes to 3.
  const int start = cursor >= 0 && cursor < count ? cursor : (focused >= 0 && focused < count ? focused : -1);
  switch (action) {
    case ListKey::First:
      return 0;
    case ListKey::Last:
      return count - 1;
    case ListKey::Next:
      return start < 0 ? 0 : std::min(start + 1, count - 1);
    case ListKey::Previous:
      return start < 0 ? count - 1 : std::max(start - 1, 0);
    // Actions that do not move stay on the start row, which is -1 if there is none.
    default:
      return start;
  }
}

}  // namespace kn::ui
