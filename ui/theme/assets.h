#pragma once

namespace kn::ui {

// Registers the compiled-in assets (style sheet template, icons) under ":/kn/". Safe to
// call repeatedly; the UI calls it before reading any of them.
void loadAssets();

}  // namespace kn::ui
