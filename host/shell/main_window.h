#pragma once
// The one application window: titled "Kestrelnote" and sized for the primary screen.
// It never closes by itself: a close request is reported for the quit handshake, and
// files dragged anywhere over it are reported rather than handed to child widgets.

#include <QMainWindow>
#include <QStringList>

#include <optional>

#include "host/lib/window_size.h"

class QScreen;

namespace kn::host {

// The screen's size in logical pixels; nullopt without a screen.
std::optional<LogicalScreenSize> logicalScreenSize(const QScreen* screen);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Sized for `screen`; the default sizes when it is null.
  explicit MainWindow(const QScreen* screen, QWidget* parent = nullptr);

  // Shows the window un-minimised (keeping a maximised state), raised and focused.
  void bringToFront();

 Q_SIGNALS:
  // The user asked to close the window; it stays open.
  void closeRequested();
  // Files are dragged into (true) or out of / dropped on (false) the window.
  void dragStateChanged(bool inside);
  // Local files dropped on the window, in the order of the drag.
  void filesDropped(const QStringList& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool handleDrag(QEvent* event);

  bool dragInside_ = false;
};

}  // namespace kn::host
