#pragma once
// The complete HTML document of the preview: content security policy, the theme's
// variables and the fixed page style around the rendered note. Pure functions.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/theme/theme_palette.h"

namespace kn::ui {

// CSS font stacks of the note text and of code.
inline constexpr std::string_view kCssFont =
    "-apple-system, BlinkMacSystemFont, \"SF Pro Text\", \"Segoe UI Variable Text\", \"Segoe UI\", \"Helvetica Neue\", "
    "Arial, sans-serif";
inline constexpr std::string_view kCssMono = "ui-monospace, \"SF Mono\", Menlo, \"Cascadia Mono\", Consolas, monospace";

inline constexpr std::string_view kPreviewCsp = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'";

struct PreviewTheme {
  std::vector<std::pair<std::string, std::string>> variables;  // "--surface" → "#fff", …
  bool dark = false;

  friend bool operator==(const PreviewTheme&, const PreviewTheme&) = default;
};

// The variables the page copies from the window's theme.
PreviewTheme previewTheme(const ThemePalette& palette, std::string_view font = kCssFont,
                          std::string_view mono = kCssMono);

// The page for `bodyHtml` (from renderNoteHtml) in language `lang`. Variable values lose
// the characters < > ; { } and empty ones are left out.
std::string previewPage(std::string_view bodyHtml, std::string_view lang, const PreviewTheme& theme);

}  // namespace kn::ui
