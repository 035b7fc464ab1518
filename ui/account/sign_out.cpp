/*
 * Asks for confirmation, then runs the account logout on the work pool and handles its outcome
 * back on the GUI thread. The first attempt asks the account manager not to discard unsent
 * changes; if that throws UnsyncedChangesError, a second question leads back into the same
 * runLogout with discarding switched on. Both attempts carry the same callbacks, so `running`
 * hears true and then false once per attempt, and `signedOut` follows only a success.
 */
#include "ui/account/sign_out.h"

#include <QTimer>

#include "bridge/app_error.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

struct SignOutCallbacks {
  std::function<void()> signedOut;
  std::function<void(bool)> running;
  void tell(bool now) const {
    // askSignOut's `running` defaults to an empty function, and calling an empty std::function
    // throws.
    if (running) running(now);
  }
};

// Runs the sign-out; an UnsyncedChangesError opens the discard question once this
// question has closed, any other failure is a toast.
QFuture<void> runLogout(AppContext& app, ModalStack& modals, bool discard, SignOutCallbacks callbacks) {
  sync::AccountManager& accounts = *app.services().accounts;
  callbacks.tell(true);
  return thenOnGui(
      QtConcurrent::run(workPool(), [&accounts, discard] { accounts.logout({.discardUnsynced = discard}); }), &app,
      [&app, callbacks] {
        callbacks.tell(false);
        app.bump();
        if (callbacks.signedOut) callbacks.signedOut();
      },
      [&app, &modals, callbacks](std::exception_ptr failure) {
        // Told before the second question appears, so declining that question leaves no attempt
        // marked as running.
        callbacks.tell(false);
        try {
          std::rethrow_exception(failure);
        } catch (const UnsyncedChangesError& unsent) {
          // Copied out because the question is built in a later turn of the event loop, after this
          // handler has let go of the exception.
          const std::int64_t count = unsent.pending;
          QTimer::singleShot(0, &app, [&app, &modals, count, callbacks] {
            ConfirmDialog::ask(
                modals,
                {.title = app.text("acct.unsentTitle"),
                 .text = app.text("acct.unsentBody",
                                  {{"count", count}, {"hint", app.text("acct.unsentHintOffline").toStdString()}}),
                 .confirmLabel = app.text("acct.discardAndLogout"),
                 .danger = true,
                 .focusCancel = true,
                 .onConfirm = [&app, &modals, callbacks] { return runLogout(app, modals, true, callbacks); }});
          });
          // Skips the toast below; the empty catch-all lets other failures fall through to it.
          return;
        } catch (...) {
        }
        app.errorToast(app.text("acct.logoutFailed") + QStringLiteral(": ") + app.messageOf(failure));
      });
}

}  // namespace

ConfirmDialog* askSignOut(AppContext& app, ModalStack& modals, std::function<void()> signedOut,
                          std::function<void(bool running)> running) {
  const SignOutCallbacks callbacks{std::move(signedOut), std::move(running)};
  // Both account kinds share one flow; only the wording depends on this.
  const bool dropbox = app.account().kind == sync::AccountKind::Dropbox;
  return ConfirmDialog::ask(
      modals, {.title = app.text(dropbox ? "acct.disconnectDropboxQ" : "acct.logoutQ"),
               .text = app.t(dropbox ? "acct.disconnectHelp" : "acct.logoutHelp"),
               .confirmLabel = app.text(dropbox ? "acct.disconnect" : "acct.logout"),
               .danger = true,
               .focusCancel = true,
               .onConfirm = [&app, &modals, callbacks] { return runLogout(app, modals, false, callbacks); }});
}

}  // namespace kn::ui
