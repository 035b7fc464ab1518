#pragma once
// The toast queue of the application context: at most three toasts, each removing
// itself after 8 s with an action, 7 s when it is an error, else 3.5 s.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kn::ui {

struct ToastAction {
  QString label{};
  std::function<void()> run{};
};

struct ToastOptions {
  bool error = false;
  std::optional<ToastAction> action{};
};

struct Toast {
  int id = 0;
  QString text{};
  std::optional<ToastAction> action{};
  bool error = false;
};

// How long a toast stays, in milliseconds.
int toastLifetimeMs(const ToastOptions& options);

class ToastQueue : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Appends after the newest two and answers the toast's id (a counter from 1).
  int show(const QString& text, ToastOptions options = {});
  void dismiss(int id);
  // Runs the toast's action and removes it.
  void runAction(int id);
  const std::vector<Toast>& toasts() const { return toasts_; }

 signals:
  void changed();

 private:
  std::vector<Toast> toasts_;
  int nextId_ = 1;
};

}  // namespace kn::ui
