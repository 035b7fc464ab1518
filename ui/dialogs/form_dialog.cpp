/*
 * Builds a form from a list of field descriptions and runs its submit action asynchronously.
 * Typing hides the old error and re-evaluates the confirm button; that button or Enter leads to
 * submit(), which gathers the values, makes the form busy and waits for the future. Either outcome
 * ends the busy state, and a failure also shows its message. fields_ runs parallel to
 * options_.fields, index for index, so neither may be reordered or trimmed alone.
 */
#include "ui/dialogs/form_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/errors/error_message.h"
#include "i18n/texts.h"
#include "ui/dialogs/icons.h"
#include "ui/shell/async.h"

namespace kn::ui {

FormDialog* FormDialog::ask(ModalStack& stack, FormOptions options) {
  auto* dialog = new FormDialog(stack, std::move(options));
  dialog->showModal();
  return dialog;
}

// The base class is initialized first, so options.title is read before the move empties options.
FormDialog::FormDialog(ModalStack& stack, FormOptions options)
    : Modal(stack, options.title), options_(std::move(options)), counter_(new WorkingCounter(stack.texts(), this)) {
  if (!options_.text.isEmpty()) {
    auto* text = new QLabel(options_.text);
    text->setWordWrap(true);
    body()->addWidget(text);
  }
  if (options_.extra) body()->addWidget(options_.extra);
  for (const FormField& entry : options_.fields) {
    auto* label = new QLabel(entry.label);
    label->setProperty("knText", "muted");
    auto* field = new QLineEdit;
    field->setAccessibleName(entry.label);
    label->setBuddy(field);
    if (entry.secret) field->setEchoMode(QLineEdit::Password);
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    if (entry.numeric) hints |= Qt::ImhDigitsOnly;
    if (!entry.autoComplete) hints |= Qt::ImhNoAutoUppercase;
    field->setInputMethodHints(hints);
    if (entry.mono) field->setProperty("knFont", "mono");
    body()->addWidget(label);
    body()->addWidget(field);
    fields_.emplace_back(entry.key, field);
    // error_ and confirm_ are assigned further down; the handler can use them because no field's
    // text changes before the constructor ends.
    connect(field, &QLineEdit::textChanged, this, [this] {
      error_->hide();
      refreshConfirm();
    });
    connect(field, &QLineEdit::returnPressed, this, &FormDialog::submit);
  }
  error_ = new QLabel;
  error_->setProperty("knText", "error");
  error_->setWordWrap(true);
  error_->setAccessibleDescription(QStringLiteral("alert"));
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->hide();
  body()->addWidget(error_);

  hint_ = new QWidget;
  auto* hintLayout = new QHBoxLayout(hint_);
  hintLayout->setContentsMargins(0, 0, 0, 0);
  hintSpinner_ = new Icon("refresh", 14, hint_);
  auto* hintText = new QLabel(QString::fromStdString(stack.texts().t("auth.workingHint")));
  hintText->setProperty("knText", "muted");
  hintText->setWordWrap(true);
  hintLayout->addWidget(hintSpinner_);
  hintLayout->addWidget(hintText, 1);
  hint_->hide();
  body()->addWidget(hint_);

  cancel_ = addFooterButton(QString::fromStdString(stack.texts().tr("common.cancel")), ButtonKind::Plain);
  confirm_ = addFooterButton(options_.confirmLabel, options_.danger ? ButtonKind::Danger : ButtonKind::Primary);
  confirm_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &FormDialog::requestClose);
  connect(confirm_, &QPushButton::clicked, this, &FormDialog::submit);
  // Typed passwords and codes do not outlive the dialog.
  connect(this, &ModalLayer::closed, this, [this] {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (options_.fields[i].secret) fields_[i].second->clear();
    }
  });
  // Connected after the clearing above and so called after it: a secret field read from onClose is
  // already empty.
  if (options_.onClose) connect(this, &ModalLayer::closed, this, [this] { options_.onClose(); });
  refreshConfirm();
}

QLineEdit* FormDialog::field(const QString& key) const {
  for (const auto& [name, edit] : fields_) {
    if (name == key) return edit;
  }
  return nullptr;
}

// Visibility is judged relative to the dialog, so an error counts even while the dialog itself is
// not on screen.
QString FormDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

void FormDialog::refreshConfirm() {
  bool complete = true;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!options_.fields[i].optional && fields_[i].second->text().isEmpty()) complete = false;
  }
  confirm_->setEnabled(complete && !busy_);
}

void FormDialog::requestClose() {
  // Cancel, the frame's close button and a press on the scrim all come through here, so this one
  // check holds them off.
  if (!busy_) closeLayer();
}

void FormDialog::setBusy(bool busy) {
  busy_ = busy;
  for (const auto& [key, edit] : fields_) edit->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  hint_->setVisible(busy && options_.slow);
  hintSpinner_->setSpin(busy && options_.slow);
  if (busy) {
    counter_->start(confirm_);
  } else {
    // Stopped before the label is restored, so that no later tick can overwrite it.
    counter_->stop();
    confirm_->setText(options_.confirmLabel);
  }
  refreshConfirm();
}

void FormDialog::submit() {
  // Enter in a field arrives here even when the confirm button is disabled; without this check it
  // would send an incomplete form or a second request.
  if (busy_ || isClosed() || !confirm_->isEnabled()) return;
  FormValues values;
  // If two fields share a key, the later one wins here, while field() returns the earlier.
  for (const auto& [key, edit] : fields_) values[key] = edit->text();
  error_->hide();
  setBusy(true);
  // The dialog is the context: when it is gone, the answer is dropped.
  whenSettled(
      options_.onSubmit(values), this, [this] { setBusy(false); },
      [this](std::exception_ptr failure) {
        // Must come before setFocus(): a disabled field cannot take the focus.
        setBusy(false);
        if (!fields_.empty()) fields_.front().second->setFocus(Qt::OtherFocusReason);
        error_->setText(QString::fromStdString(core::errorMessage(failure, stack().texts().language())));
        error_->show();
      });
}

}  // namespace kn::ui
