#pragma once
// A question with Cancel and a confirm button. Destructive questions use the danger
// style and start with the focus on Cancel, so Enter cancels.

#include <QFuture>

#include <functional>

#include "ui/dialogs/modal.h"

namespace kn::ui {

struct ConfirmOptions {
  QString title{};
  QString text{};  // line breaks kept
  QString confirmLabel{};
  bool danger = false;
  bool focusCancel = false;
  bool lockExempt = false;
  // May finish later (QtFuture::makeReadyFuture() when it does not); the dialog closes
  // when it settles, whether it succeeded or not.
  std::function<QFuture<void>()> onConfirm{};
  std::function<void()> onClose{};
};

class ConfirmDialog : public Modal {
  Q_OBJECT
 public:
  // Shows the dialog; it deletes itself once closed.
  static ConfirmDialog* ask(ModalStack& stack, ConfirmOptions options);

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  ConfirmDialog(ModalStack& stack, ConfirmOptions options);
  void confirm();

  ConfirmOptions options_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

}  // namespace kn::ui
