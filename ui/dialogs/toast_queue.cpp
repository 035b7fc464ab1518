/*
 * Holds the visible toasts and signals changed() when the list alters; timers and clicks refer to
 * toasts by id.
 */
#include "ui/dialogs/toast_queue.h"

#include <QTimer>

#include <algorithm>

namespace kn::ui {

int toastLifetimeMs(const ToastOptions& options) {
  if (options.action) return 8000;
  return options.error ? 7000 : 3500;
}

int ToastQueue::show(const QString& text, ToastOptions options) {
  const int id = nextId_++;
  // Toasts 1, 2, 3 become 2, 3 before 4 is added. The timer of 1 still fires later, and dismiss()
  // then finds nothing and stays silent.
  if (toasts_.size() >= 3) toasts_.erase(toasts_.begin(), toasts_.end() - 2);
  toasts_.push_back({id, text, options.action, options.error});
  QTimer::singleShot(toastLifetimeMs(options), this, [this, id] { dismiss(id); });
  emit changed();
  return id;
}

void ToastQueue::dismiss(int id) {
  const auto before = toasts_.size();
  std::erase_if(toasts_, [id](const Toast& toast) { return toast.id == id; });
  if (toasts_.size() != before) emit changed();
}

void ToastQueue::runAction(int id) {
  const auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& toast) { return toast.id == id; });
  if (it == toasts_.end() || !it->action) return;
  // Copied, because dismiss() destroys the toast that holds it.
  const std::function<void()> run = it->action->run;
  dismiss(id);
  if (run) run();
}

}  // namespace kn::ui
