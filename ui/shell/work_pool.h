#pragma once
// The pool the app's own work off the GUI thread runs on. Not Qt's global pool: Qt's
// raster painting splits large fills over that one and waits for the pieces, so a list
// being built or freed there held up the window's paints until a thread came free.

#include <QThreadPool>

namespace kn::ui {

QThreadPool* workPool();

}  // namespace kn::ui
