#include "host/shell/main_window.h"

#include <QScreen>

namespace kn::host {

std::optional<LogicalScreenSize> logicalScreenSize(const QScreen* screen) {
  if (!screen) return std::nullopt;
  const QSize size = screen->geometry().size();
  return LogicalScreenSize{double(size.width()), double(size.height())};
}

MainWindow::MainWindow(const QScreen* screen, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Kestrelnote"));
  const WindowSize size = windowSizeFor(logicalScreenSize(screen));
  setMinimumSize(size.minWidth, size.minHeight);
  resize(size.width, size.height);
}

void MainWindow::bringToFront() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

}  // namespace kn::host
