#pragma once
// Colours and fonts of the Markdown editor, taken from the theme.

#include <QColor>
#include <QString>

#include "ui/theme/theme_palette.h"

namespace kn::ui {

struct EditorLook {
  QColor fg;
  QColor bg;
  QColor muted;
  QColor link;
  QColor codeBg;
  QColor selection;
  QColor marker;  // special characters
  QString font;   // family of the note text
  QString mono;   // family of code
  double pixelSize = 17 * kNoteScale;
};

EditorLook editorLook(const ThemePalette& palette, const QString& font, const QString& mono);

}  // namespace kn::ui
