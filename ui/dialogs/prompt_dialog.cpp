/*
 * Asks for one line of text in a modal dialog and hands it to an asynchronous callback. Enter and
 * the confirm button both lead to submit(), which sets submitting_ until the future settles;
 * success closes the layer, failure unlocks the form for another try.
 */
#include "ui/dialogs/prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "i18n/texts.h"
#include "ui/shell/async.h"

namespace kn::ui {

PromptDialog* PromptDialog::ask(ModalStack& stack, PromptOptions options) {
  auto* dialog = new PromptDialog(stack, std::move(options));
  dialog->showModal();
  dialog->field_->selectAll();
  return dialog;
}

// The base class is initialised before options_, so the title is read before the options are moved
// from.
PromptDialog::PromptDialog(ModalStack& stack, PromptOptions options)
    : Modal(stack, options.title), options_(std::move(options)) {
  auto* label = new QLabel(options_.fieldLabel);
  label->setProperty("knText", "muted");
  field_ = new QLineEdit(options_.initial);
  field_->setAccessibleName(options_.fieldLabel);
  label->setBuddy(field_);
  body()->addWidget(label);
  body()->addWidget(field_);
  auto* cancel = addFooterButton(QString::fromStdString(stack.texts().tr("common.cancel")), ButtonKind::Plain);
  confirm_ = addFooterButton(options_.confirmLabel, ButtonKind::Primary);
  confirm_->setAutoDefault(false);
  // Also tests submitting_, because the field stays editable during a request and typing must not
  // enable the button again.
  auto refresh = [this] { confirm_->setEnabled(!submitting_ && !field_->text().trimmed().isEmpty()); };
  refresh();
  connect(field_, &QLineEdit::textChanged, this, refresh);
  connect(field_, &QLineEdit::returnPressed, this, &PromptDialog::submit);
  connect(confirm_, &QPushButton::clicked, this, &PromptDialog::submit);
  connect(cancel, &QPushButton::clicked, this, &PromptDialog::requestClose);
  if (options_.onClose) connect(this, &ModalLayer::closed, this, [this] { options_.onClose(); });
}

void PromptDialog::submit() {
  const QString text = field_->text().trimmed();
  // Enter reaches this without passing the button, so its disabled state alone would not stop a
  // blank or second submission.
  if (text.isEmpty() || submitting_ || isClosed()) return;
  submitting_ = true;
  confirm_->setEnabled(false);
  whenSettled(
      options_.onSubmit(text), this, [this] { closeLayer(); },
      [this](std::exception_ptr) {
        submitting_ = false;
        // Worked out afresh, as the text may have been cleared during the wait.
        confirm_->setEnabled(!field_->text().trimmed().isEmpty());
      });
}

}  // namespace kn::ui
