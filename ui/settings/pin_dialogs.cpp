/*
 * Builds the three PIN forms and runs what happens when one is submitted. A submit handler rejects
 * a bad new PIN at once with an already failed future, or else starts a PinSubmit and returns its
 * future to the form. PinSubmit goes through verify, hash and store, skipping verify without a
 * current PIN and hash without a new one. Its pending callbacks keep it alive, and the future ends
 * either in store or in fail.
 */
#include "ui/settings/pin_dialogs.h"

#include <QPointer>
#include <QPromise>

#include <memory>
#include <stdexcept>

#include "ui/dialogs/form_dialog.h"
#include "ui/lock/lock_controller.h"
#include "ui/lock/pin_hash.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

// A failure whose message the form shows as it is.
QFuture<void> failWith(const QString& message) {
  // The future is already finished when it is returned, so the form gets a refusal the same way as
  // a failure that arrives later.
  QPromise<void> promise;
  promise.start();
  promise.setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
  promise.finish();
  return promise.future();
}

// The new PIN's two checks; empty when both pass.
QString newPinProblem(const AppContext& app, const FormValues& values) {
  // The format is checked before the repeat, so a mismatch is reported only for a PIN that is
  // valid in itself. Both fields must be in the form, because at() throws on a missing key.
  const QString pin = values.at(QStringLiteral("new"));
  if (!isValidPin(pin.toStdString())) return app.t("lock.digits");
  if (values.at(QStringLiteral("repeat")) != pin) return app.text("sec.pinMismatch");
  return {};
}

// How a refused current PIN reads.
QString refusal(const AppContext& app, LockController& lock, PinVerdict verdict) {
  if (verdict == PinVerdict::Wait) return app.text("lock.wait", {{"n", std::to_string(lock.limiter().waitSec())}});
  // A missing remaining time counts as 1 and so reads as too many attempts; only a present value
  // of 0 or less reads as a wrong PIN.
  return lock.limiter().remainingMs().value_or(1) > 0 ? app.text("lock.tooMany") : app.text("sec.wrongPin");
}

// One submit of a PIN form, step by step on the GUI thread while the dialog lives.
class PinSubmit : public std::enable_shared_from_this<PinSubmit> {
 public:
  // The object must be owned by a shared_ptr before run is called, since each step takes
  // shared_from_this. The promise starts here, so future() can be handed out whether or not a step
  // has already settled.
  PinSubmit(AppContext& app, LockController& lock, QPointer<FormDialog> dialog, QString toast)
      : app_(app), lock_(lock), dialog_(std::move(dialog)), toast_(std::move(toast)) {
    promise_.start();
  }
  QFuture<void> future() { return promise_.future(); }

  // Checks `current` when given, then saves the settings with `newPin` (none: no lock).
  void run(std::optional<QString> current, std::optional<QString> newPin) {
    // The callbacks capture self, because the submit handler drops its own pointer as soon as it
    // returns the future.
    auto self = shared_from_this();
    if (!current) return save(std::move(newPin));
    whenSettled(
        lock_.verifyPin(*current), dialog_,
        [self, newPin](PinVerdict verdict) {
          // Any verdict but Ok ends the submit here, before anything is hashed or stored.
          if (verdict != PinVerdict::Ok) return self->fail(refusal(self->app_, self->lock_, verdict));
          self->save(newPin);
        },
        [self](std::exception_ptr failure) { self->fail(self->app_.messageOf(failure)); });
  }

 private:
  void save(std::optional<QString> newPin) {
    auto self = shared_from_this();
    // Without a new PIN there is nothing to hash, and storing an empty record is what turns the
    // lock off.
    if (!newPin) return store(std::nullopt);
    whenSettled(
        QtConcurrent::run(workPool(), [pin = newPin->toStdString()] { return hashPin(pin); }), dialog_,
        [self](const PinRecord& record) { self->store(record); },
        [self](std::exception_ptr failure) {
          self->fail(self->app_.t("lock.saveFailed", {{"message", self->app_.messageOf(failure).toStdString()}}));
        });
  }

  void store(std::optional<PinRecord> record) {
    auto self = shared_from_this();
    // The settings are read only now, after the check and the hashing, and just the PIN is
    // replaced. The other settings, such as the lock time, are carried over as they stand at this
    // moment.
    SecuritySettings next = lock_.settings();
    next.pin = std::move(record);
    whenSettled(
        lock_.update(next), dialog_,
        [self] {
          // The promise finishes before the dialog is closed. The dialog pointer is tested because
          // a QPointer turns null once its dialog is deleted.
          self->promise_.finish();
          if (self->dialog_) self->dialog_->closeLayer();
          self->app_.toast(self->toast_);
        },
        [self](std::exception_ptr failure) {
          self->fail(self->app_.t("lock.saveFailed", {{"message", self->app_.messageOf(failure).toStdString()}}));
        });
  }

  // Ends the submit with a message for the form. It must run at most once and not after store has
  // finished the promise, so each failing branch calls it and goes no further.
  void fail(const QString& message) {
    promise_.setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
    promise_.finish();
  }

  AppContext& app_;
  LockController& lock_;
  QPointer<FormDialog> dialog_;
  QString toast_;
  QPromise<void> promise_;
};

FormField pinField(const QString& key, const QString& label) {
  return {.key = key, .label = label, .secret = true, .numeric = true};
}

// Filled in once the dialog exists, which the submit steps need as their context.
struct DialogSlot {
  // A QPointer, so the submit handler, which holds the slot, neither keeps the dialog alive nor is
  // left with a dangling pointer.
  QPointer<FormDialog> dialog;
};

}  // namespace

FormDialog* openEnablePin(AppContext& app, ModalStack& modals, LockController& lock) {
  // The handler has to exist before ask returns the dialog, so it shares this slot and reads the
  // pointer from it at submit time.
  auto slot = std::make_shared<DialogSlot>();
  slot->dialog = FormDialog::ask(
      modals, {.title = app.t("lock.setTitle"),
               .text = app.t("lock.setText") + QStringLiteral("\n\n") + app.t("lock.forgetWarn"),
               .fields = {pinField(QStringLiteral("new"), app.text("sec.pinNew")),
                          pinField(QStringLiteral("repeat"), app.text("sec.pinRepeat"))},
               .confirmLabel = app.text("sec.enablePin"),
               .slow = true,
               .onSubmit = [&app, &lock, slot](const FormValues& values) {
                 if (const QString problem = newPinProblem(app, values); !problem.isEmpty()) return failWith(problem);
                 auto submit = std::make_shared<PinSubmit>(app, lock, slot->dialog, app.text("sec.pinSet"));
                 // No current PIN is passed, so run goes straight to hashing and storing the new
                 // one.
                 submit->run(std::nullopt, values.at(QStringLiteral("new")));
                 return submit->future();
               }});
  return slot->dialog;
}

FormDialog* openChangePin(AppContext& app, ModalStack& modals, LockController& lock) {
  auto slot = std::make_shared<DialogSlot>();
  slot->dialog = FormDialog::ask(
      modals, {.title = app.t("lock.changeTitle"),
               .fields = {pinField(QStringLiteral("current"), app.text("sec.pinCurrent")),
                          pinField(QStringLiteral("new"), app.text("sec.pinNew")),
                          pinField(QStringLiteral("repeat"), app.text("sec.pinRepeat"))},
               .confirmLabel = app.t("lock.changeTitle"),
               .slow = true,
               .onSubmit = [&app, &lock, slot](const FormValues& values) {
                 // The new PIN is checked before the current one is verified, so a typing mistake
                 // in the new PIN never reaches verifyPin.
                 if (const QString problem = newPinProblem(app, values); !problem.isEmpty()) return failWith(problem);
                 auto submit = std::make_shared<PinSubmit>(app, lock, slot->dialog, app.t("lock.changed"));
                 submit->run(values.at(QStringLiteral("current")), values.at(QStringLiteral("new")));
                 return submit->future();
               }});
  return slot->dialog;
}

FormDialog* openDisablePin(AppContext& app, ModalStack& modals, LockController& lock) {
  auto slot = std::make_shared<DialogSlot>();
  slot->dialog = FormDialog::ask(modals, {.title = app.t("lock.disableTitle"),
                                          .text = app.t("lock.disableText"),
                                          .fields = {pinField(QStringLiteral("current"), app.text("sec.pinCurrent"))},
                                          .confirmLabel = app.text("sec.disable"),
                                          .danger = true,
                                          .slow = true,
                                          .onSubmit = [&app, &lock, slot](const FormValues& values) {
                                            // There is no new PIN to check here, so the submit
                                            // starts directly.
                                            auto submit = std::make_shared<PinSubmit>(app, lock, slot->dialog,
                                                                                      app.t("lock.disabled"));
                                            // The current PIN must pass first; the missing new one
                                            // then makes save store an empty record.
                                            submit->run(values.at(QStringLiteral("current")), std::nullopt);
                                            return submit->future();
                                          }});
  return slot->dialog;
}

}  // namespace kn::ui
