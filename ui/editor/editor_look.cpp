/*
 * Maps theme palette entries, given as CSS colour strings, to the QColor values and font names the
 * editor uses.
 */
#include "ui/editor/editor_look.h"

#include "ui/theme/css_color.h"

namespace kn::ui {
namespace {

// A string that does not parse gives an invalid QColor, not black, so callers can tell with
// isValid().
QColor color(const char* css) {
  const auto rgba = parseCssColor(css);
  return rgba ? QColor(rgba->r, rgba->g, rgba->b, rgba->a) : QColor();
}

}  // namespace

EditorLook editorLook(const ThemePalette& palette, const QString& font, const QString& mono) {
  return {
      .fg = color(palette.text),
      .bg = color(palette.surface),
      .muted = color(palette.muted),
      .link = color(palette.accent),
      .codeBg = color(palette.codeBg),
      .selection = color(palette.selection),
      .marker = color(palette.danger),
      .font = font,
      .mono = mono,
  };
}

}  // namespace kn::ui
