/*
 * Builds a question from its options and closes it once it is answered: ask() creates and shows
 * the dialog, Cancel asks to close, and confirm() runs the action and closes when the returned
 * future settles.
 */
#include "ui/dialogs/confirm_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "i18n/texts.h"
#include "ui/shell/async.h"

namespace kn::ui {

ConfirmDialog* ConfirmDialog::ask(ModalStack& stack, ConfirmOptions options) {
  auto* dialog = new ConfirmDialog(stack, std::move(options));
  dialog->showModal();
  return dialog;
}

// The base is built first and reads options.title before options_ takes the rest, so the body must
// use options_ from here on.
ConfirmDialog::ConfirmDialog(ModalStack& stack, ConfirmOptions options)
    : Modal(stack, options.title, {.lockExempt = options.lockExempt}), options_(std::move(options)) {
  auto* text = new QLabel(options_.text);
  text->setWordWrap(true);
  // Plain text keeps markup characters in the question literal.
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body()->addWidget(text);
  cancel_ = addFooterButton(QString::fromStdString(stack.texts().tr("common.cancel")), ButtonKind::Plain);
  confirm_ = addFooterButton(options_.confirmLabel, options_.danger ? ButtonKind::Danger : ButtonKind::Primary);
  (options_.danger || options_.focusCancel ? cancel_ : confirm_)->setProperty("knAutofocus", true);
  connect(cancel_, &QPushButton::clicked, this, &ConfirmDialog::requestClose);
  connect(confirm_, &QPushButton::clicked, this, &ConfirmDialog::confirm);
  if (options_.onClose) connect(this, &ModalLayer::closed, this, [this] { options_.onClose(); });
}

void ConfirmDialog::confirm() {
  if (!confirm_->isEnabled()) return;
  // Nothing here enables the button again, so a second click during a slow onConfirm starts
  // nothing.
  confirm_->setEnabled(false);
  if (!options_.onConfirm) {
    closeLayer();
    return;
  }
  whenSettled(
      options_.onConfirm(), this, [this] { closeLayer(); }, [this](std::exception_ptr) { closeLayer(); });
}

}  // namespace kn::ui
