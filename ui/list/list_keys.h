#pragma once
// What a key pressed on a focused row of the note list does, and where a movement goes.
// Pure functions.

#include <Qt>

namespace kn::ui {

enum class ListKey { None, Previous, Next, First, Last, Open, Trash };

// Only for keys on the row itself (not during composition); a held key still answers its
// action, the caller decides about repeats.
ListKey listKeyAction(int key, Qt::KeyboardModifiers modifiers);

// The row a movement goes to among `count` rows, starting from `cursor` when it is a row,
// else from `focused`; -1 when there are no rows. With no start, Next goes to the first
// row and Previous to the last; Previous and Next stop at the ends.
int listMoveTarget(ListKey action, int cursor, int focused, int count);

}  // namespace kn::ui
