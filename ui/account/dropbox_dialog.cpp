/*
 * Runs the modal that connects Dropbox. open() shows it and calls start(), whose background call
 * waits for the consent and answers whether the form makes a vault or opens one. setStep() then
 * decides what is visible, refresh() derives the hint and the button state from the typed text,
 * and pressPrimary() leads to finish(), or back to start() after a failed one. step_, attempt_ and
 * busy_ are the shared state: attempt_ tells a current answer from a stale one, and busy_ blocks
 * closing and pressing while finish() runs.
 */
#include "ui/account/dropbox_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/errors/error_message.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"

namespace kn::ui {
namespace {

// The edit has no parent yet; the layout it is added to takes it over. The hints ask an on-screen
// keyboard not to suggest, capitalize or remember what is typed.
QLineEdit* passwordEdit(const QString& label) {
  auto* edit = new QLineEdit;
  edit->setEchoMode(QLineEdit::Password);
  edit->setAccessibleName(label);
  edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  return edit;
}

}  // namespace

DropboxDialog* DropboxDialog::open(AppContext& app, ModalStack& modals,
                                   std::function<void(const QString&)> showRecoveryKey) {
  if (!app.services().accounts->dropboxConfigured()) return nullptr;
  auto* dialog = new DropboxDialog(app, modals, std::move(showRecoveryKey));
  dialog->showModal();
  dialog->start();
  return dialog;
}

DropboxDialog::DropboxDialog(AppContext& app, ModalStack& modals, std::function<void(const QString&)> showRecoveryKey)
    : Modal(modals, app.account().kind == sync::AccountKind::Dropbox ? app.t("dropbox.reconnectTitle")
                                                                     : app.text("acct.connectDropbox")),
      app_(app),
      showRecoveryKey_(std::move(showRecoveryKey)),
      counter_(new WorkingCounter(app.texts(), this)) {
  status_ = new QWidget;
  auto* statusLayout = new QHBoxLayout(status_);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  spinner_ = new Icon("refresh", 14, status_);
  statusText_ = plainLabel({}, "muted");
  statusLayout->addWidget(spinner_, 0, Qt::AlignVCenter);
  statusLayout->addWidget(statusText_, 1);
  body()->addWidget(status_);

  authLost_ = plainLabel({});
  authLost_->setText(app_.text("acct.authLostDropbox"));
  body()->addWidget(authLost_);
  note_ = plainLabel({});
  body()->addWidget(note_);
  passwordLabel_ = plainLabel({}, "muted");
  passwordLabel_->setText(app_.text("auth.encPassword"));
  password_ = passwordEdit(passwordLabel_->text());
  passwordLabel_->setBuddy(password_);
  repeatLabel_ = plainLabel({}, "muted");
  repeatLabel_->setText(app_.text("auth.repeat"));
  repeat_ = passwordEdit(repeatLabel_->text());
  repeatLabel_->setBuddy(repeat_);
  hint_ = plainLabel({}, "muted");
  for (QWidget* widget : std::initializer_list<QWidget*>{passwordLabel_, password_, repeatLabel_, repeat_, hint_}) {
    body()->addWidget(widget);
  }
  error_ = plainLabel({}, "error");
  error_->setAccessibleDescription(QStringLiteral("alert"));
  body()->addWidget(error_);

  cancel_ = addFooterButton(app_.text("common.cancel"), ButtonKind::Plain);
  primary_ = addFooterButton(QString(), ButtonKind::Primary);
  // Enter in a field already reaches pressPrimary() through returnPressed below, so the button
  // does not act as an automatic default as well.
  primary_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &DropboxDialog::requestClose);
  connect(primary_, &QPushButton::clicked, this, &DropboxDialog::pressPrimary);
  for (QLineEdit* edit : {password_, repeat_}) {
    connect(edit, &QLineEdit::textChanged, this, [this] {
      error_->hide();
      refresh();
    });
    connect(edit, &QLineEdit::returnPressed, this, &DropboxDialog::pressPrimary);
  }
  // The authorization must not outlive the dialog, nor may typed passwords.
  connect(this, &ModalLayer::closed, this, [this] {
    // Closing during start() turns, say, attempt 1 into 2, so the answer that still carries 1 is
    // dropped instead of changing a closed dialog.
    ++attempt_;
    app_.services().accounts->cancelDropbox();
    password_->clear();
    repeat_->clear();
  });
  setStep(DropboxDialogStep::Wait);
}

void DropboxDialog::start() {
  const std::uint64_t attempt = ++attempt_;
  error_->hide();
  // Leaving the form here also empties both fields. The Failed step clears them again after the
  // error is shown, and clearing an empty field sends no textChanged, which would hide that error.
  setStep(DropboxDialogStep::Wait);
  sync::AccountManager& accounts = *app_.services().accounts;
  // The work captures the account manager and not the dialog, since it runs off the GUI thread
  // while the dialog can be closed.
  runOffGui(
      this, [&accounts] { return accounts.startDropbox(); },
      [this, attempt](sync::DropboxStep found) {
        if (attempt != attempt_) return;
        setStep(found == sync::DropboxStep::Open ? DropboxDialogStep::Open : DropboxDialogStep::Create);
        password_->setFocus(Qt::OtherFocusReason);
      },
      [this, attempt](std::exception_ptr failure) {
        if (attempt != attempt_) return;
        const std::optional<std::string> text = dropboxStartFailureText(app_.texts().language(), failure);
        if (!text) return;
        error_->setText(QString::fromStdString(*text));
        error_->show();
        setStep(DropboxDialogStep::Failed);
      });
}

void DropboxDialog::setStep(DropboxDialogStep step) {
  step_ = step;
  const bool waiting = step == DropboxDialogStep::Wait;
  const bool form = step == DropboxDialogStep::Create || step == DropboxDialogStep::Open;
  const bool create = step == DropboxDialogStep::Create;
  status_->setVisible(waiting);
  statusText_->setText(app_.t("dropbox.waiting"));
  spinner_->setSpin(waiting);
  authLost_->setVisible(!waiting && app_.account().kind == sync::AccountKind::Dropbox);
  note_->setVisible(form);
  note_->setText(app_.text(create ? "auth.noteDropboxNew" : "auth.noteDropboxOpen"));
  passwordLabel_->setVisible(form);
  password_->setVisible(form);
  repeatLabel_->setVisible(create);
  repeat_->setVisible(create);
  if (!form) {
    password_->clear();
    repeat_->clear();
  }
  primary_->setVisible(form || step == DropboxDialogStep::Failed);
  primary_->setText(step == DropboxDialogStep::Failed ? app_.t("dropbox.retry") : app_.text("auth.btnContinue"));
  // Needed even after the clears above: a field that was already empty sends no signal, and the
  // step itself changes what the button allows.
  refresh();
}

void DropboxDialog::refresh() {
  const std::string password = password_->text().toStdString();
  const std::string repeat = repeat_->text().toStdString();
  const std::string hint =
      step_ == DropboxDialogStep::Create ? createHint(app_.texts().language(), password, repeat) : std::string();
  hint_->setText(QString::fromStdString(hint));
  hint_->setVisible(!hint.empty());
  // canContinue() is false for Failed, where the button means retry and needs no password, so that
  // step is let through here.
  const bool ready = step_ == DropboxDialogStep::Failed || canContinue(step_, password, repeat);
  primary_->setEnabled(ready && !busy_);
}

void DropboxDialog::pressPrimary() {
  // Return in a field arrives here whatever the button shows, so the button's own state is checked
  // again. With a mismatched repeat, for instance, nothing is sent.
  if (busy_ || isClosed() || !primary_->isEnabled() || !primary_->isVisible()) return;
  if (step_ == DropboxDialogStep::Failed) return start();
  finish();
}

void DropboxDialog::finish() {
  error_->hide();
  setBusy(true);
  sync::AccountManager& accounts = *app_.services().accounts;
  runOffGui(
      this, [&accounts, password = password_->text().toStdString()] { return accounts.finishDropbox(password); },
      [this](const sync::DropboxConnected& connected) {
        setBusy(false);
        app_.bump();
        // Copied before closeLayer(), so that the lines after it do not depend on the dialog's
        // members.
        const std::function<void(const QString&)> showKey = showRecoveryKey_;
        AppContext& app = app_;
        closeLayer();
        if (connected.recoveryKey) {
          if (showKey) showKey(QString::fromStdString(*connected.recoveryKey));
        } else {
          app.toast(app.text("acct.dropboxConnected"));
        }
      },
      [this](std::exception_ptr failure) {
        // The fields are enabled again first, since a disabled widget takes no focus.
        setBusy(false);
        error_->setText(QString::fromStdString(core::errorMessage(failure, app_.texts().language())));
        error_->show();
        password_->setFocus(Qt::OtherFocusReason);
      });
}

void DropboxDialog::setBusy(bool busy) {
  busy_ = busy;
  password_->setEnabled(!busy);
  repeat_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  status_->setVisible(busy || step_ == DropboxDialogStep::Wait);
  statusText_->setText(app_.t(busy ? "auth.workingHint" : "dropbox.waiting"));
  spinner_->setSpin(busy || step_ == DropboxDialogStep::Wait);
  if (busy) {
    counter_->start(primary_);
  } else {
    counter_->stop();
    // finish() starts only from Create or Open, so this is the right text to put back.
    primary_->setText(app_.text("auth.btnContinue"));
  }
  refresh();
}

void DropboxDialog::requestClose() {
  if (!busy_) closeLayer();
}

// isVisibleTo(this) asks about the label relative to the dialog, so the answer holds even while
// the dialog itself is not shown. A hidden label keeps its old text, hence the empty string.
QString DropboxDialog::statusText() const { return status_->isVisibleTo(this) ? statusText_->text() : QString(); }
QString DropboxDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }
bool DropboxDialog::authLostShown() const { return authLost_->isVisibleTo(this); }
QString DropboxDialog::hintText() const { return hint_->isVisibleTo(this) ? hint_->text() : QString(); }

}  // namespace kn::ui
