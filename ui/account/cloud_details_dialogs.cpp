/*
 * Opens the dialogs for changing the password, switching two-factor sign-in on and off,
 * disconnecting a device and deleting the account. A submit step returns a future: the server call
 * runs on the work pool, and its outcome is handled back on the GUI thread. In the forms, success
 * closes the dialog and runs a follow-up, while a failure is thrown on as text for the user.
 * Deletion takes two layers, a question and then a password form, which is replaced by one with a
 * code field if the server asks for it.
 */
#include "ui/account/cloud_details_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

#include "bridge/app_error.h"
#include "ui/account/cloud_details_rules.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/form_dialog.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

// Milliseconds until the copy button shows its usual caption again.
constexpr int kCopiedMs = 2000;
constexpr int kQrModulePixels = 4;

// Filled in once the dialog exists, which the submit steps need as their context.
template <class Dialog>
struct DialogSlot {
  // Null until ask() has returned and again once the dialog is destroyed. The submit steps share
  // the slot through a shared_ptr, because they run after the function that filled it has
  // returned.
  QPointer<Dialog> dialog;
};

// Used inside failure handlers: throwing again keeps the future failed, now with a text meant for
// the user in place of the original error.
[[noreturn]] void failWith(const std::string& message) { throw std::runtime_error(message); }

// Gives a check that fails before any request the same shape as a failed request, so the form
// handles both alike.
QFuture<void> refused(const std::string& message) {
  return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error(message)));
}

// Meant for codes, where blanks around a pasted value carry no meaning. Passwords are passed on as
// typed, since a blank can be part of one.
std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

// Runs `work` off the GUI thread; success closes the form and runs `done`, a failure
// shows under the fields with the password refusal named.
template <class Work>
QFuture<void> submitWork(AppContext& app, QPointer<FormDialog> dialog, Work work, std::function<void()> done) {
  // The form closes before done runs, so a reload or a toast started there finds the layer gone.
  // The failure handler leaves the form open and throws the readable text on, so the user can
  // correct the input and submit again.
  return thenOnGui(
      QtConcurrent::run(workPool(), std::move(work)), dialog.data(),
      [dialog, done = std::move(done)] {
        if (dialog) dialog->closeLayer();
        if (done) done();
      },
      [&app](std::exception_ptr failure) { failWith(credentialFailureText(app.texts().language(), failure)); });
}

FormField passwordField(const QString& key, const QString& label) {
  return {.key = key, .label = label, .secret = true};
}

// The key matters beyond this function: the submit steps read the value by it, and the delete step
// finds the input by it to set the focus.
FormField codeField(const AppContext& app, bool optional = false) {
  return {.key = QStringLiteral("code"),
          .label = app.text("acct.code"),
          .numeric = true,
          .mono = true,
          .optional = optional};
}

// The secret as text with a copy button, and the same secret as a QR code for phones.
QWidget* totpSecretBox(AppContext& app, const TotpParameters& totp) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(app.t("acct.totpSecret"));
  label->setProperty("knText", "muted");
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  auto* secret = new QLabel(QString::fromStdString(totp.secret));
  secret->setObjectName(QStringLiteral("totpSecret"));
  secret->setProperty("knFont", "mono");
  secret->setTextInteractionFlags(Qt::TextSelectableByMouse);
  secret->setWordWrap(true);
  auto* copy = new QPushButton(app.t("rk.copy"));
  copy->setObjectName(QStringLiteral("totpCopy"));
  // In a dialog, Qt makes push buttons auto-default, so Enter could press this one and copy the
  // secret instead of submitting the code.
  copy->setAutoDefault(false);
  // A child of the button, so it cannot fire after the button is gone. A second click restarts it:
  // with clicks at 0 and 1500 ms the caption changes back at 3500 ms.
  auto* restore = new QTimer(copy);
  restore->setSingleShot(true);
  restore->setInterval(kCopiedMs);
  QObject::connect(restore, &QTimer::timeout, copy, [&app, copy] { copy->setText(app.t("rk.copy")); });
  QObject::connect(copy, &QPushButton::clicked, copy, [&app, copy, restore, text = secret->text()] {
    QGuiApplication::clipboard()->setText(text);
    copy->setText(app.t("rk.copied"));
    restore->start();
  });
  row->addWidget(secret, 1);
  row->addWidget(copy);
  layout->addLayout(row);
  // A null image just leaves the QR code out; the secret above can still be typed in by hand.
  const QImage code = qrCodeImage(otpauthUri(totp, app.account().email), kQrModulePixels);
  if (!code.isNull()) {
    auto* qr = new QLabel;
    qr->setObjectName(QStringLiteral("totpQr"));
    qr->setPixmap(QPixmap::fromImage(code));
    qr->setAlignment(Qt::AlignHCenter);
    layout->addWidget(qr);
  }
  return box;
}

FormDialog* openDeleteStep(AppContext& app, ModalStack& modals, bool withCode, const QString& prefilled);

}  // namespace

// The slot is created before the dialog so that onSubmit can capture it, and is filled as soon as
// ask() returns. The other forms here work the same way.
FormDialog* openChangePassword(AppContext& app, ModalStack& modals) {
  auto slot = std::make_shared<DialogSlot<FormDialog>>();
  slot->dialog = FormDialog::ask(
      modals,
      {.title = app.text("acct.pwTitle"),
       .text = app.text("acct.pwText"),
       .fields = {passwordField(QStringLiteral("old"), app.text("acct.pwOld")),
                  passwordField(QStringLiteral("new"), app.text("acct.pwNew")),
                  passwordField(QStringLiteral("again"), app.text("acct.pwAgain"))},
       .confirmLabel = app.text("acct.changePassword"),
       .slow = true,
       .onSubmit = [&app, slot](const FormValues& values) {
         const std::string next = values.at(QStringLiteral("new")).toStdString();
         // Checked before any request: a problem with the new password or its repetition goes back
         // to the form, and the server is not asked.
         if (auto problem =
                 newPasswordProblem(app.texts().language(), next, values.at(QStringLiteral("again")).toStdString()))
           return refused(*problem);
         const sync::AuthClient client = app.services().accounts->client();
         // The new password is copied into both lambdas: the first sends it, the second needs it
         // for the wording of the toast.
         return submitWork(
             app, slot->dialog,
             [client, old = values.at(QStringLiteral("old")).toStdString(), next] { client.changePassword(old, next); },
             [&app, next] { app.toast(QString::fromStdString(passwordChangedText(app.texts().language(), next))); });
       }});
  return slot->dialog;
}

// The caller has already fetched the secret. The code typed here goes to totpConfirm(), which
// shows that the authenticator holds the same secret; closing the dialog without submitting sends
// nothing from here.
FormDialog* openTotpEnable(AppContext& app, ModalStack& modals, const TotpParameters& totp,
                           std::function<void()> done) {
  auto slot = std::make_shared<DialogSlot<FormDialog>>();
  slot->dialog = FormDialog::ask(
      modals, {.title = app.text("acct.totpTitle"),
               .text = app.t("acct.totpHow"),
               .extra = totpSecretBox(app, totp),
               .fields = {codeField(app)},
               .confirmLabel = app.text("acct.totpEnable"),
               .onSubmit = [&app, slot, done](const FormValues& values) {
                 const sync::AuthClient client = app.services().accounts->client();
                 return submitWork(
                     app, slot->dialog,
                     [client, code = trimmed(values.at(QStringLiteral("code")))] { client.totpConfirm(code); }, done);
               }});
  return slot->dialog;
}

// Sends the password together with a code, so neither of them alone is enough to submit the
// change.
FormDialog* openTotpDisable(AppContext& app, ModalStack& modals, std::function<void()> done) {
  auto slot = std::make_shared<DialogSlot<FormDialog>>();
  slot->dialog = FormDialog::ask(
      modals, {.title = app.text("acct.totpDisableTitle"),
               .fields = {passwordField(QStringLiteral("password"), app.text("acct.password")), codeField(app)},
               .confirmLabel = app.text("acct.totpDisable"),
               .danger = true,
               .slow = true,
               .onSubmit = [&app, slot, done](const FormValues& values) {
                 const sync::AuthClient client = app.services().accounts->client();
                 return submitWork(
                     app, slot->dialog,
                     [client, password = values.at(QStringLiteral("password")).toStdString(),
                      code = trimmed(values.at(QStringLiteral("code")))] { client.totpDisable(password, code); },
                     done);
               }});
  return slot->dialog;
}

// Unlike the forms, this question reports a failure as a toast, and done runs only after the
// device was revoked, so the list is not reloaded for nothing.
ConfirmDialog* askRevokeDevice(AppContext& app, ModalStack& modals, const sync::CloudDevice& device,
                               std::function<void()> done) {
  auto slot = std::make_shared<DialogSlot<ConfirmDialog>>();
  slot->dialog = ConfirmDialog::ask(
      modals, {.title = app.text(device.current ? "acct.revokeThis" : "acct.revokeQ"),
               .text = app.text("acct.revokeBody", {{"name", device.name}}),
               .confirmLabel = app.text("acct.revoke"),
               .danger = true,
               .focusCancel = true,
               .onConfirm = [&app, slot, device, done] {
                 // Fetched on the GUI thread, so the worker is handed what it needs and does not
                 // go through app itself.
                 AppServices& services = app.services();
                 const sync::AuthClient client = services.accounts->client();
                 // The continuations hang on app and not on the dialog, so the outcome is reported
                 // even if the question has closed by then.
                 return thenOnGui(
                     QtConcurrent::run(workPool(),
                                       [client, device, &services] {
                                         // Has to come before the detach: if the request throws,
                                         // the next line is not reached and this device keeps its
                                         // sync connection.
                                         client.revokeDevice(device.id);
                                         // Only when the device in use was revoked, as its own
                                         // access has just ended. Revoking another device leaves
                                         // the sync here alone.
                                         if (device.current) services.sync->detach();
                                       }),
                     &app, [done] { done(); },
                     [&app](std::exception_ptr failure) {
                       app.errorToast(app.text("acct.revokeFailed") + QStringLiteral(": ") + app.messageOf(failure));
                     });
               }});
  return slot->dialog;
}

namespace {

// Opened first by askDeleteAccount() with an empty password, and possibly once more by its own
// failure handler, then with the code field and the password already typed.
FormDialog* openDeleteStep(AppContext& app, ModalStack& modals, bool withCode, const QString& prefilled) {
  auto slot = std::make_shared<DialogSlot<FormDialog>>();
  std::vector<FormField> fields{passwordField(QStringLiteral("password"), app.text("acct.password"))};
  if (withCode) fields.push_back(codeField(app));
  slot->dialog = FormDialog::ask(
      modals,
      {.title = app.text("acct.deleteTitle"),
       .text = app.text("acct.deleteText"),
       .fields = std::move(fields),
       .confirmLabel = app.text("trash.deleteForever"),
       .danger = true,
       .slow = true,
       .onSubmit = [&app, &modals, slot, withCode](const FormValues& values) {
         const std::string password = values.at(QStringLiteral("password")).toStdString();
         // Stays empty when the form has no code field, so deleteAccount() is told that there is
         // no code, which differs from an empty one.
         std::optional<std::string> code;
         if (withCode) code = trimmed(values.at(QStringLiteral("code")));
         sync::AccountManager& accounts = *app.services().accounts;
         // Does not go through submitWork(), because a failure here may have to open another form
         // instead of showing a text.
         return thenOnGui(
             QtConcurrent::run(workPool(), [&accounts, password, code] { accounts.deleteAccount(password, code); }),
             slot->dialog.data(),
             [&app, slot] {
               if (slot->dialog) slot->dialog->closeLayer();
               app.bump();
               app.toast(app.text("acct.deleted") + QStringLiteral(". ") + app.text("acct.deletedText"));
             },
             [&app, &modals, slot, withCode,
              typed = values.at(QStringLiteral("password"))](std::exception_ptr failure) {
               // Rethrown only to look at its type and code. Other errors, and totp_required when
               // a code was already asked for, drop out of the try block and reach failWith()
               // below.
               try {
                 std::rethrow_exception(failure);
               } catch (const ApiError& error) {
                 // The server asks for a code the loaded details did not know was needed.
                 if (error.code == "totp_required" && !withCode) {
                   // Put off to the next turn of the event loop, so this handler has finished
                   // before its form is closed. The new form has withCode set and cannot take this
                   // branch again, so the form is replaced at most once.
                   QTimer::singleShot(0, &app, [&app, &modals, slot, typed] {
                     if (slot->dialog) slot->dialog->closeLayer();
                     FormDialog* next = openDeleteStep(app, modals, true, typed);
                     // The password is carried over, so the cursor goes to the field that is still
                     // empty.
                     if (QLineEdit* codeEdit = next->field(QStringLiteral("code")))
                       codeEdit->setFocus(Qt::OtherFocusReason);
                   });
                   // Returning without a throw counts the failure as handled, so the form about to
                   // close shows no error text.
                   return;
                 }
               } catch (...) {
               }
               // Must stay outside the try block, where catch (...) would swallow the exception it
               // throws.
               failWith(credentialFailureText(app.texts().language(), failure));
             });
       }});
  if (!prefilled.isEmpty()) slot->dialog->field(QStringLiteral("password"))->setText(prefilled);
  return slot->dialog;
}

}  // namespace

// Only the question; nothing is sent to the server from here. totpEnabled is what the caller last
// knew, and if it is wrongly false the delete form still gets its code field after the server's
// refusal.
ConfirmDialog* askDeleteAccount(AppContext& app, ModalStack& modals, bool totpEnabled) {
  return ConfirmDialog::ask(modals, {.title = app.text("acct.deleteQ"),
                                     .text = app.text("acct.deleteBody"),
                                     .confirmLabel = app.text("common.continue"),
                                     .danger = true,
                                     .focusCancel = true,
                                     .onConfirm = [&app, &modals, totpEnabled] {
                                       // After the question has closed, so the form is the top layer.
                                       QTimer::singleShot(0, &app, [&app, &modals, totpEnabled] {
                                         openDeleteStep(app, modals, totpEnabled, QString());
                                       });
                                       // There is no work to wait for, so the future is ready at
                                       // once and the question can close before the posted form
                                       // opens.
                                       return QtFuture::makeReadyFuture();
                                     }});
}

}  // namespace kn::ui
