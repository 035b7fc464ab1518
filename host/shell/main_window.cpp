/*
 * Sizes the application's window, turns its close event into a signal, and takes file drags before
 * the widgets inside it see them. The filter is installed on the whole application, so eventFilter
 * first picks out drag events aimed at this window and passes those to handleDrag. That method
 * keeps dragInside_, so the moves of a drag are not reported one by one.
 */
#include "host/shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

namespace kn::host {

namespace {

QStringList localFiles(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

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
  setAcceptDrops(true);
  // Drags over child widgets (an editor accepts drops of its own) pass through here first.
  qApp->installEventFilter(this);
}

void MainWindow::bringToFront() {
  // Only the minimised flag is cleared: a window both maximised and minimised comes back
  // maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  Q_EMIT closeRequested();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: {
      // The filter also sees objects that are not widgets, and widgets of other windows such as
      // dialogs; their drags go on untouched.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == this) return handleDrag(event);
      return false;
    }
    default:
      return false;
  }
}

bool MainWindow::handleDrag(QEvent* event) {
  if (event->type() == QEvent::DragLeave) {
    // Crossing from one child to another leaves one and enters the next in the same
    // dispatch, so the page sees false then true before anything repaints.
    if (dragInside_) {
      dragInside_ = false;
      Q_EMIT dragStateChanged(false);
    }
    return false;
  }
  // Enter and move events derive from QDropEvent, leave events do not, so this cast relies on the
  // return above.
  auto* drop = static_cast<QDropEvent*>(event);
  const QStringList paths = localFiles(drop->mimeData());
  // Drags without local files, such as selected text, stay with the child widgets.
  if (paths.isEmpty()) return false;
  drop->acceptProposedAction();
  if (event->type() == QEvent::DragEnter && !dragInside_) {
    dragInside_ = true;
    Q_EMIT dragStateChanged(true);
  } else if (event->type() == QEvent::Drop) {
    dragInside_ = false;
    Q_EMIT dragStateChanged(false);
    Q_EMIT filesDropped(paths);
  }
  return true;
}

}  // namespace kn::host
