#pragma once
// The one application window: titled "Kestrelnote" and sized for the primary screen.

#include <QMainWindow>

#include <optional>

#include "host/lib/window_size.h"

class QScreen;

namespace kn::host {

// The screen's size in logical pixels; nullopt without a screen.
std::optional<LogicalScreenSize> logicalScreenSize(const QScreen* screen);

class MainWindow : public QMainWindow {
 public:
  // Sized for `screen`; the default sizes when it is null.
  explicit MainWindow(const QScreen* screen, QWidget* parent = nullptr);

  // Shows the window un-minimised (keeping a maximised state), raised and focused.
  void bringToFront();
};

}  // namespace kn::host
