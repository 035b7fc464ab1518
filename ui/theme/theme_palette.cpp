/*
 * Keeps two constant palettes for the whole run and hands out a reference to one of them by mode,
 * so switching theme copies no colours.
 */
#include "ui/theme/theme_palette.h"

namespace kn::ui {
namespace {

// Alpha comes last, as in CSS: `#0006` is black at 0x66 of 0xff, or 40 %. The initialisers must
// stay in the order the struct declares its fields, and a colour left out would be a null pointer.
constexpr ThemePalette kLight{
    .mode = ThemeMode::Light,
    .bg = "#fafaf7",
    .surface = "#fff",
    .raised = "#fff",
    .raisedBorder = "#e2e0d8",
    .control = "#fff",
    .controlRaised = "#fff",
    .surfaceAlt = "#f0efea",
    .surfaceAltRaised = "#f0efea",
    .side = "#f0efea",
    .hover = "#1c1b1912",
    .press = "#1c1b1921",
    .faint = "#625f5a",
    .text = "#1c1b19",
    .muted = "#5b5853",
    .border = "#e2e0d8",
    .borderRaised = "#e2e0d8",
    .borderStrong = "#8f8c84",
    .accent = "#2f5d50",
    .accentText = "#fff",
    .accentSoft = "#2f5d5024",
    .danger = "#b3261e",
    .warn = "#8a5a00",
    .highlight = "#ffe9a8",
    .scrim = "#0006",
    .shadow = "#0000002e",
    .codeBg = "#6e6b641f",
    .selection = "#2f5d5038",
};

// Raised variants differ here where the light set repeats one value: `control` is #1e1e1c but
// `controlRaised` #31312e, so choosing the wrong one shows only in dark mode.
constexpr ThemePalette kDark{
    .mode = ThemeMode::Dark,
    .bg = "#141413",
    .surface = "#1e1e1c",
    .raised = "#282826",
    .raisedBorder = "#403f3a",
    .control = "#1e1e1c",
    .controlRaised = "#31312e",
    .surfaceAlt = "#2a2a27",
    .surfaceAltRaised = "#3a3a36",
    .side = "#181817",
    .hover = "#ecebe617",
    .press = "#ecebe629",
    .faint = "#a2a099",
    .text = "#ecebe6",
    .muted = "#aba9a0",
    .border = "#34332f",
    .borderRaised = "#403f3a",
    .borderStrong = "#6b6862",
    .accent = "#7fb8a4",
    .accentText = "#0e1a16",
    .accentSoft = "#7fb8a42e",
    .danger = "#f2b8b5",
    .warn = "#e8c26b",
    .highlight = "#5c4b12",
    .scrim = "#0009",
    .shadow = "#0000008c",
    .codeBg = "#9c998f29",
    .selection = "#7fb8a44d",
};

}  // namespace

const ThemePalette& themePalette(ThemeMode mode) { return mode == ThemeMode::Dark ? kDark : kLight; }

}  // namespace kn::ui
