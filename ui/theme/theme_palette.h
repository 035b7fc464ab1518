#pragma once
// The two sets of style variables. Every colour of the interface comes from here, as
// CSS hex text; the style sheet and the icons convert them.

#include <algorithm>
#include <string>

namespace kn::ui {

enum class ThemeMode { Light, Dark };

struct ThemePalette {
  ThemeMode mode;
  const char* bg;
  const char* surface;
  const char* raised;
  const char* raisedBorder;
  const char* control;
  const char* controlRaised;  // --control inside dialogs, menus and the banner
  const char* surfaceAlt;
  const char* surfaceAltRaised;
  const char* side;
  const char* hover;
  const char* press;
  const char* faint;
  const char* text;
  const char* muted;
  const char* border;
  const char* borderRaised;  // --border inside dialogs, menus and the banner
  const char* borderStrong;
  const char* accent;
  const char* accentText;
  const char* accentSoft;
  const char* danger;
  const char* warn;
  const char* highlight;
  const char* scrim;
  const char* shadow;  // colour of the 0 10px 30px shadow
  const char* codeBg;
  const char* selection;
};

const ThemePalette& themePalette(ThemeMode mode);

// Note text size factor (17 px × 0.82), the note text column and its least side padding.
inline constexpr double kNoteScale = 0.82;
inline constexpr int kMeasure = 620;
inline constexpr int kGutter = 28;

// The side padding that centres the text column in a pane `width` wide.
inline constexpr int textColumnPadding(int width) { return std::max(kGutter, (width - kMeasure) / 2); }

}  // namespace kn::ui
