#pragma once
// Characters the editor draws a marker for because they are invisible or control the
// layout (zero-width spaces, soft hyphens, direction marks, control codes). Tabs, blanks
// and line breaks stay plain.

#include <QString>

namespace kn::ui {

bool isSpecialChar(char16_t c);

// Positions (UTF-16) of the special characters in `text`.
QList<qsizetype> specialCharPositions(const QString& text);

}  // namespace kn::ui
