#pragma once
// The toast stack, 16 pixels from the bottom and right edges of its parent, newest last.

#include <QWidget>

namespace kn::ui {

class ToastQueue;

class ToastHost : public QWidget {
  Q_OBJECT
 public:
  ToastHost(ToastQueue& queue, QWidget* parent);
  // While suppressed no toast shows (the locked window); they stay queued.
  void setSuppressed(bool suppressed);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void place();

  ToastQueue& queue_;
  bool suppressed_ = false;
};

}  // namespace kn::ui
