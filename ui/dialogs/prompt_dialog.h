#pragma once
// One labelled text field. The confirm button waits for a non-blank text; submitting
// awaits `onSubmit(trimmed text)` and closes on success. A failure keeps the dialog open
// (the caller reports it).

#include <QFuture>

#include <functional>

#include "ui/dialogs/modal.h"

class QLineEdit;

namespace kn::ui {

struct PromptOptions {
  QString title{};
  QString initial{};
  QString fieldLabel{};
  QString confirmLabel{};
  std::function<QFuture<void>(const QString& text)> onSubmit{};
  std::function<void()> onClose{};
};

class PromptDialog : public Modal {
  Q_OBJECT
 public:
  static PromptDialog* ask(ModalStack& stack, PromptOptions options);

  QLineEdit* field() const { return field_; }
  QPushButton* confirmButton() const { return confirm_; }
  void submit();

 private:
  PromptDialog(ModalStack& stack, PromptOptions options);

  PromptOptions options_;
  QLineEdit* field_;
  QPushButton* confirm_;
  bool submitting_ = false;
};

}  // namespace kn::ui
