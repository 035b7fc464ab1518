// The floor of the start-up benchmark: a bare Qt Widgets program that paints a window of
// three panes (a sidebar, a list and a text editor) and prints the milliseconds from its
// process's start to that first paint, timed as kestrelnote --print-startup-time is.
// Built a second time with KN_FLOOR_WEB_SCHEME, it also registers the preview's URL
// scheme before QApplication with the app's own code, which links the web engine's core:
// the part of the app's start that no change inside the app can remove.

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QSplitter>
#include <QTextEdit>

#include <cstdio>

#ifdef KN_FLOOR_WEB_SCHEME
#include "ui/preview/preview_scheme.h"
#endif

#include "host/lib/process_clock.h"

namespace {

// Prints the time and ends the program at the window's first paint.
class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      std::printf("%.1f\n", kn::host::millisSinceProcessStart());
      std::fflush(stdout);
      QCoreApplication::exit(0);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef KN_FLOOR_WEB_SCHEME
  kn::ui::registerPreviewScheme();
#endif
  QApplication app(argc, argv);
  QSplitter window;
  auto* sidebar = new QListWidget;
  auto* list = new QListWidget;
  for (int i = 0; i < 20; ++i) {
    sidebar->addItem(QStringLiteral("Notebook %1").arg(i));
    list->addItem(QStringLiteral("Note %1\nThe first line of its body").arg(i));
  }
  window.addWidget(sidebar);
  window.addWidget(list);
  window.addWidget(new QTextEdit(QStringLiteral("# A note\n\nIts body.")));
  window.resize(1200, 800);
  FirstPaint firstPaint;
  list->viewport()->installEventFilter(&firstPaint);
  window.show();
  return QApplication::exec();
}
