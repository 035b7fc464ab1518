/*
 * Builds one form for sign-up, sign-in and recovery and runs its request on a worker pool. refresh
 * derives what is visible and whether the primary button is enabled from mode_, busy_, codeShown_
 * and the fields, so code that changes one of these has to end in a refresh. submit copies the
 * fields, starts the work and goes busy; succeeded or failed then ends that state. A refusal that
 * asks for a two-factor code or reports the device limit opens the matching extra input, and the
 * next submit sends it along with the cached login.
 */
#include "ui/account/sign_in_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "bridge/app_error.h"
#include "i18n/format.h"
#include "sync/accounts/password_strength.h"
#include "sync/cloud/auth_client.h"
#include "ui/account/recovery_key_dialog.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/dialogs/icons.h"
#include "ui/dialogs/plain_label.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

// Creates a field with the hints the whole form shares. setInputMethodHints replaces the full set,
// so callers that need more read the hints back and add to them.
QLineEdit* field(QLabel* label, bool secret) {
  auto* edit = new QLineEdit;
  label->setBuddy(edit);
  label->setProperty("knText", "muted");
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
  if (secret) {
    // Password mode also keeps the text from being copied, cut or dragged out.
    edit->setEchoMode(QLineEdit::Password);
    hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
  }
  edit->setInputMethodHints(hints);
  return edit;
}

// The request's outcome: a recovery key after a sign-up, nothing otherwise.
using Outcome = std::optional<std::string>;

}  // namespace

SignInDialog* SignInDialog::open(AppContext& app, ModalStack& modals, SignInMode mode) {
  auto* dialog = new SignInDialog(app, modals, mode);
  dialog->showModal();
  return dialog;
}

// Widgets start without texts, which setTexts fills in. The e-mail prefill near the end fires
// textChanged and with it refresh, so the widgets refresh touches must exist by then.
SignInDialog::SignInDialog(AppContext& app, ModalStack& modals, SignInMode mode)
    : Modal(modals, QString()),
      app_(app),
      mode_(mode),
      cache_(std::make_shared<sync::LoginCache>()),
      counter_(new WorkingCounter(app.texts(), this)) {
  note_ = plainLabel({}, "muted");
  body()->addWidget(note_);

  emailLabel_ = plainLabel({});
  email_ = field(emailLabel_, false);
  email_->setObjectName(QStringLiteral("email"));
  email_->setInputMethodHints(email_->inputMethodHints() | Qt::ImhEmailCharactersOnly);
  recoveryKeyLabel_ = plainLabel({});
  recoveryKey_ = field(recoveryKeyLabel_, false);
  recoveryKey_->setObjectName(QStringLiteral("recoveryKey"));
  recoveryKey_->setProperty("knFont", "mono");
  recoveryKey_->setInputMethodHints(recoveryKey_->inputMethodHints() | Qt::ImhSensitiveData);
  passwordLabel_ = plainLabel({});
  password_ = field(passwordLabel_, true);
  password_->setObjectName(QStringLiteral("password"));
  repeatLabel_ = plainLabel({});
  repeat_ = field(repeatLabel_, true);
  repeat_->setObjectName(QStringLiteral("repeat"));
  hint_ = plainLabel({}, "small");
  mismatch_ = plainLabel({}, "error");
  status_ = plainLabel({});
  codeLabel_ = plainLabel({});
  code_ = field(codeLabel_, false);
  code_->setObjectName(QStringLiteral("code"));
  code_->setProperty("knFont", "mono");
  code_->setInputMethodHints(code_->inputMethodHints() | Qt::ImhDigitsOnly);
  // The order of this list is the order of the rows from top to bottom; initialFocus walks the
  // fields in the same order.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{emailLabel_, email_, recoveryKeyLabel_, recoveryKey_, passwordLabel_, password_,
                                       repeatLabel_, repeat_, hint_, mismatch_, status_, codeLabel_, code_})
    body()->addWidget(widget);

  devices_ = new QWidget;
  auto* deviceColumn = new QVBoxLayout(devices_);
  deviceColumn->setContentsMargins(0, 4, 0, 0);
  deviceColumn->setSpacing(6);
  devicesText_ = plainLabel({});
  deviceColumn->addWidget(devicesText_);
  deviceGroup_ = new QButtonGroup(this);
  // Picking a device changes devicePicked in form(), so the primary button has to be judged again.
  connect(deviceGroup_, &QButtonGroup::buttonToggled, this, [this] { refresh(); });
  devices_->hide();
  body()->addWidget(devices_);

  error_ = plainLabel({}, "error");
  error_->setAccessibleDescription(QStringLiteral("alert"));
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->hide();
  body()->addWidget(error_);

  working_ = new QWidget;
  auto* workingRow = new QHBoxLayout(working_);
  workingRow->setContentsMargins(0, 0, 0, 0);
  spinner_ = new Icon("refresh", 14, working_);
  workingText_ = plainLabel({}, "muted");
  workingRow->addWidget(spinner_);
  workingRow->addWidget(workingText_, 1);
  working_->hide();
  body()->addWidget(working_);

  links_ = new QWidget;
  // One under the other: side by side they outgrow the box in Russian.
  auto* linkRow = new QVBoxLayout(links_);
  linkRow->setContentsMargins(0, 0, 0, 0);
  linkRow->setSpacing(0);
  const auto link = [&](SignInMode target) {
    auto* button = new QPushButton;
    setButtonKind(button, ButtonKind::Link);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, target] { setMode(target); });
    linkRow->addWidget(button, 0, Qt::AlignLeft);
    return button;
  };
  forgot_ = link(SignInMode::Recover);
  toSignup_ = link(SignInMode::Signup);
  toSignin_ = link(SignInMode::Signin);
  body()->addWidget(links_);

  cancel_ = addFooterButton(QString(), ButtonKind::Plain);
  primary_ = addFooterButton(QString(), ButtonKind::Primary);
  // Enter reaches submit through the fields' returnPressed below, so the button need not act as an
  // auto-default one.
  primary_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &SignInDialog::requestClose);
  connect(primary_, &QPushButton::clicked, this, &SignInDialog::submit);

  // The derived keys belong to one e-mail and password.
  for (QLineEdit* edit : {email_, password_}) {
    // textEdited fires for the user's typing but not for setText, so the e-mail prefill does not
    // pass here. A new e-mail also drops the device list, which was given for the old account; a
    // new password leaves it in place.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
      forgetLogin();
      showCode(false);
      if (edit == email_) clearDevices();
      error_->hide();
    });
  }
  // Unlike textEdited, textChanged also fires for clear() and setText, so the button follows
  // changes made by the code. Enter works while the button is disabled, which is why submit checks
  // the form itself.
  for (QLineEdit* edit : {email_, recoveryKey_, password_, repeat_, code_}) {
    connect(edit, &QLineEdit::textChanged, this, &SignInDialog::refresh);
    connect(edit, &QLineEdit::returnPressed, this, &SignInDialog::submit);
  }
  // Nothing typed into the secret fields outlives the dialog.
  connect(this, &ModalLayer::closed, this, [this] {
    // The e-mail is left out, as it is no secret. The fields are emptied when the layer closes,
    // not when the object is destroyed, which may come later.
    for (QLineEdit* edit : {recoveryKey_, password_, repeat_, code_}) edit->clear();
    forgetLogin();
  });
  // Signing in again after the session was refused is for the same account.
  if (mode_ == SignInMode::Signin && app_.account().kind == sync::AccountKind::Cloud)
    email_->setText(QString::fromStdString(app_.account().email));
  app_.withTexts(this, [this] { setTexts(); });
}

// Covers a dialog that is destroyed without having been closed first.
SignInDialog::~SignInDialog() { forgetLogin(); }

// Skips fields that the mode hides and those already filled: with the e-mail prefilled for signing
// in again, the password gets the focus. The code field is not considered here, since showCode
// focuses it.
QWidget* SignInDialog::initialFocus() {
  const bool recover = mode_ == SignInMode::Recover;
  const bool withRepeat = mode_ != SignInMode::Signin;
  const std::pair<QLineEdit*, bool> order[] = {
      {email_, true}, {recoveryKey_, recover}, {password_, true}, {repeat_, withRepeat}};
  for (const auto& [edit, shown] : order) {
    if (shown && edit->text().isEmpty()) return edit;
  }
  return email_;
}

void SignInDialog::setTexts() {
  // Both arrays are indexed by the numeric value of mode_, so their order must follow that of
  // SignInMode.
  const char* titles[] = {"auth.signup", "auth.signin", "auth.recover"};
  const char* buttons[] = {"auth.btnSignup", "auth.btnSignin", "auth.btnRecover"};
  const auto index = static_cast<int>(mode_);
  setTitle(app_.text(titles[index]));
  note_->setText(mode_ == SignInMode::Signup    ? app_.text("auth.noteSignup")
                 : mode_ == SignInMode::Recover ? app_.text("auth.noteRecover")
                                                : QString());
  emailLabel_->setText(app_.text("auth.email"));
  email_->setAccessibleName(emailLabel_->text());
  recoveryKeyLabel_->setText(app_.text("auth.recoveryKey"));
  recoveryKey_->setAccessibleName(recoveryKeyLabel_->text());
  passwordLabel_->setText(app_.text(mode_ == SignInMode::Recover ? "auth.newPassword" : "auth.password"));
  password_->setAccessibleName(passwordLabel_->text());
  repeatLabel_->setText(app_.text("auth.repeat"));
  repeat_->setAccessibleName(repeatLabel_->text());
  status_->setText(app_.text("err.totpRequired"));
  codeLabel_->setText(app_.text("auth.totp"));
  code_->setAccessibleName(codeLabel_->text());
  devicesText_->setText(app_.text("err.deviceLimit"));
  workingText_->setText(app_.t("auth.workingHint"));
  forgot_->setText(app_.text("auth.forgot"));
  toSignup_->setText(app_.text("acct.signup"));
  toSignin_->setText(app_.text("acct.signin"));
  cancel_->setText(app_.text("common.cancel"));
  // While busy the counter writes the button's text; setBusy(false) comes back here to restore the
  // label.
  if (!busy_) primary_->setText(app_.text(buttons[index]));
  // Needed last: the note's visibility depends on the text just set, and the hints have to be
  // worded again.
  refresh();
}

// Refused while busy, because failed() reads mode_ to interpret the outcome and must see the mode
// the request was started in. What was typed stays, apart from the code.
void SignInDialog::setMode(SignInMode mode) {
  if (busy_) return;
  // Set before the calls below, since they refresh and would otherwise lay out the old mode.
  mode_ = mode;
  showCode(false);
  clearDevices();
  error_->hide();
  setTexts();
  // The link that was pressed is hidden in the new mode, which would leave the focus on
  // whatever follows it (Cancel).
  if (isVisible()) initialFocus()->setFocus(Qt::OtherFocusReason);
}

// Takes a snapshot for canSubmit. A device list with nothing checked gives devicesShown true and
// devicePicked false, which keeps the button disabled until a device is picked.
SignInForm SignInDialog::form() const {
  return {.email = email_->text(),
          .recoveryKey = recoveryKey_->text(),
          .password = password_->text(),
          .repeat = repeat_->text(),
          .code = code_->text(),
          .codeShown = codeShown_,
          .devicesShown = !deviceGroup_->buttons().isEmpty(),
          .devicePicked = deviceGroup_->checkedButton() != nullptr};
}

// Computes everything anew from the current state, so it can be called at any time and repeatedly
// once the widgets exist.
void SignInDialog::refresh() {
  const bool signin = mode_ == SignInMode::Signin;
  note_->setVisible(!note_->text().isEmpty());
  recoveryKeyLabel_->setVisible(mode_ == SignInMode::Recover);
  recoveryKey_->setVisible(mode_ == SignInMode::Recover);
  repeatLabel_->setVisible(!signin);
  repeat_->setVisible(!signin);
  // The code row needs both conditions: a code is sent with a sign-in, not with a sign-up or
  // recovery.
  status_->setVisible(signin && codeShown_);
  codeLabel_->setVisible(signin && codeShown_);
  code_->setVisible(signin && codeShown_);
  links_->setVisible(!busy_);
  forgot_->setVisible(signin);
  toSignup_->setVisible(signin);
  toSignin_->setVisible(!signin);
  refreshHints();
  primary_->setEnabled(!busy_ && canSubmit(mode_, form()));
}

// Shows one hint at most: the general advice while the password is empty, then the strength error,
// and the warning if there is no error. Typing "abc" as a new password gives the minimum-length
// error. Signing in shows none, as that password already exists.
void SignInDialog::refreshHints() {
  const bool withRepeat = mode_ != SignInMode::Signin;
  const QString password = password_->text();
  QString hint;
  if (withRepeat && password.isEmpty()) {
    hint = app_.t("auth.passwordHint");
  } else if (withRepeat) {
    const sync::PasswordStrength strength = sync::passwordStrength(password.toStdString());
    if (!strength.error.empty()) {
      hint = app_.text(strength.error, {{"min", sync::kMinPasswordLength}});
    } else if (!strength.warning.empty()) {
      hint = app_.text(strength.warning);
    }
  }
  hint_->setText(hint);
  hint_->setVisible(!hint.isEmpty());
  // An empty repeat field is not yet a mismatch; the complaint waits for the first character.
  const bool differs = withRepeat && !repeat_->text().isEmpty() && repeat_->text() != password;
  mismatch_->setText(differs ? app_.t("auth.repeatMismatch") : QString());
  mismatch_->setVisible(differs);
}

// Empties the shared cache but keeps the object, since a request may hold the same pointer.
void SignInDialog::forgetLogin() { cache_->current.reset(); }

// Hiding also drops the code, while showing keeps it, so a caller that wants an empty field clears
// it first. The focus comes after refresh because a hidden field cannot take it.
void SignInDialog::showCode(bool shown) {
  if (!shown) code_->clear();
  codeShown_ = shown;
  refresh();
  if (shown) code_->setFocus(Qt::OtherFocusReason);
}

// Replaces an earlier list instead of adding to it, so a second refusal does not show devices
// twice.
void SignInDialog::showDevices(const std::vector<std::pair<std::string, QString>>& devices) {
  clearDevices();
  // The cast holds because the constructor gives devices_ a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(devices_->layout());
  for (const auto& [id, label] : devices) {
    auto* choice = new QRadioButton(label, devices_);
    // The label is only for reading; submit takes the id back from this property.
    choice->setProperty("deviceId", QString::fromStdString(id));
    deviceGroup_->addButton(choice);
    column->addWidget(choice);
  }
  devices_->show();
  // Runs once the buttons exist, so that form() reports a list with nothing picked and the button
  // goes off.
  refresh();
}

// Deleting a button also takes it out of its layout and parent. The loop runs over the list
// returned by buttons(), not over the group being emptied. There is no refresh here; setMode and
// showDevices do that afterwards.
void SignInDialog::clearDevices() {
  for (QAbstractButton* choice : deviceGroup_->buttons()) {
    deviceGroup_->removeButton(choice);
    delete choice;
  }
  devices_->hide();
}

QList<QAbstractButton*> SignInDialog::deviceChoices() const { return deviceGroup_->buttons(); }

// isVisibleTo asks whether the label would show if the dialog did, so these answers do not depend
// on the dialog being on screen.
QString SignInDialog::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }
QString SignInDialog::hintText() const { return hint_->isVisibleTo(this) ? hint_->text() : QString(); }
QString SignInDialog::mismatchText() const { return mismatch_->isVisibleTo(this) ? mismatch_->text() : QString(); }
QString SignInDialog::statusText() const { return status_->isVisibleTo(this) ? status_->text() : QString(); }
bool SignInDialog::hasLoginCache() const { return cache_->current.has_value(); }

void SignInDialog::showError(const QString& text) {
  error_->setText(text);
  error_->show();
}

// Closing waits for the request to settle, so its result still finds a dialog to report in.
void SignInDialog::requestClose() {
  if (!busy_) closeLayer();
}

void SignInDialog::setBusy(bool busy) {
  // Comes first because setTexts and refresh both read it.
  busy_ = busy;
  for (QLineEdit* edit : {email_, recoveryKey_, password_, repeat_, code_}) edit->setEnabled(!busy);
  devices_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  working_->setVisible(busy);
  spinner_->setSpin(busy);
  if (busy) {
    counter_->start(primary_);
  } else {
    // The counter has to stop before setTexts writes the normal label back.
    counter_->stop();
    setTexts();
  }
  refresh();
}

// Starts the request for the current mode. Enter and direct calls get past a disabled button, so
// the conditions are checked again. The values are copied out here because widgets may be touched
// on the GUI thread only.
void SignInDialog::submit() {
  if (busy_ || isClosed() || !canSubmit(mode_, form())) return;
  // The e-mail loses its outer blanks, but the password is passed on as typed, since blanks can be
  // part of it.
  const std::string email = email_->text().trimmed().toStdString();
  const std::string password = password_->text().toStdString();
  std::optional<std::string> replaceDevice;
  if (QAbstractButton* picked = deviceGroup_->checkedButton())
    replaceDevice = picked->property("deviceId").toString().toStdString();
  // The worker gets a plain pointer, so the account manager has to outlive the request.
  sync::AccountManager* accounts = app_.services().accounts.get();
  QFuture<Outcome> work;
  switch (mode_) {
    case SignInMode::Signup:
      work = QtConcurrent::run(workPool(),
                               [accounts, email, password]() -> Outcome { return accounts->signUp(email, password); });
      break;
    case SignInMode::Signin: {
      std::optional<std::string> totp;
      // Without a code row totp stays empty; a "totp_required" refusal then makes failed() show
      // the row for the next attempt.
      if (codeShown_) totp = code_->text().trimmed().toStdString();
      // The lambda holds its own share of the cache, so the pointer given to signIn stays valid
      // even if the dialog goes away.
      work =
          QtConcurrent::run(workPool(), [accounts, cache = cache_, email, password, totp, replaceDevice]() -> Outcome {
            accounts->signIn({.email = email,
                              .password = password,
                              .totp = totp,
                              .replaceDeviceId = replaceDevice,
                              .cache = cache.get()});
            return std::nullopt;
          });
      break;
    }
    case SignInMode::Recover: {
      const std::string key = recoveryKey_->text().trimmed().toStdString();
      work = QtConcurrent::run(workPool(), [accounts, email, key, password, replaceDevice]() -> Outcome {
        accounts->recover(
            {.email = email, .recoveryKey = key, .newPassword = password, .replaceDeviceId = replaceDevice});
        return std::nullopt;
      });
      break;
    }
  }
  error_->hide();
  // Busy goes on before the callbacks are attached, so neither of them can switch it off too
  // early.
  setBusy(true);
  whenSettled(
      work, this, [this](const Outcome& recoveryKey) { succeeded(recoveryKey); },
      [this](const std::exception_ptr& failure) { failed(failure); });
}

// An engaged recoveryKey comes from a sign-up and leads on to the key dialog; sign-in and recovery
// return nothing and end with the toast.
void SignInDialog::succeeded(const std::optional<std::string>& recoveryKey) {
  forgetLogin();
  setBusy(false);
  app_.bump();
  // Taken before closeLayer, so opening the key dialog does not need this one any more.
  ModalStack& modals = stack();
  if (recoveryKey) {
    closeLayer();
    RecoveryKeyDialog::open(app_, modals, QString::fromStdString(*recoveryKey));
    return;
  }
  app_.toast(app_.t("auth.signedIn"));
  closeLayer();
}

// Rethrows the stored exception to choose by its type. Two-factor refusals and the device limit
// turn into a further question; whatever else arrives is worded at the end.
void SignInDialog::failed(const std::exception_ptr& failure) {
  // Must precede the cases below: a disabled code field could not take the focus.
  setBusy(false);
  try {
    std::rethrow_exception(failure);
  } catch (const DeviceLimitError& limit) {
    // This case is not tied to a mode, since recovery passes a replacement device too.
    std::vector<std::pair<std::string, QString>> choices;
    try {
      for (const sync::CloudDevice& device : sync::readDevices(limit.devices)) {
        const std::string seen = i18n::formatDate(app_.texts().language(), device.lastSeenAt,
                                                  {.month = i18n::MonthStyle::Short, .year = true});
        // The label has two lines, the device's name above its platform and the date last seen.
        choices.emplace_back(device.id,
                             QString::fromStdString(device.name) + QStringLiteral("\n") +
                                 app_.text("acct.deviceSub", {{"platform", device.platform}, {"date", seen}}));
      }
    } catch (const AppError&) {
      // A list of the wrong shape leaves nothing to pick; the refusal still shows.
    }
    if (choices.empty()) {
      showError(app_.messageOf(failure));
    } else {
      showDevices(choices);
    }
    return;
  } catch (const ApiError& refusal) {
    // The first demand for a code is the normal next step, so the row appears without an error.
    if (mode_ == SignInMode::Signin && refusal.code == "totp_required") {
      showCode(true);
      return;
    }
    if (mode_ == SignInMode::Signin && refusal.code == "totp_invalid") {
      // showCode(true) keeps the text, so the refused code is removed here.
      code_->clear();
      showCode(true);
      showError(app_.messageOf(failure));
      return;
    }
  } catch (...) {
  }
  // Reached by other refusals and by unknown exceptions; failure still holds the exception after
  // the catch blocks, so it can be worded here.
  showError(app_.messageOf(failure));
}

}  // namespace kn::ui
