#pragma once
// The application style sheet, generated from the style variables so no widget carries
// a colour of its own. Widgets pick their look through dynamic properties:
//   knRole  = "root" | "side" | "surface" | "bar" | "dialog" | "menu" | "toast" | "toastError" | "drawerScrim"
//   knKind  = "primary" | "danger" | "link"  (push buttons)
//   knText  = "muted" | "faint" | "heading" | "strong" | "error" | "section"  (labels)
//   knFont  = "mono"

#include <QString>

#include "ui/theme/theme_palette.h"

namespace kn::ui {

struct ThemeFonts {
  QString ui;    // family of the interface and note text
  QString mono;  // family of code
};

// The template in the assets, with @name@ placeholders.
QString styleSheetTemplate();
QString buildStyleSheet(const ThemePalette& palette, const ThemeFonts& fonts);

}  // namespace kn::ui
