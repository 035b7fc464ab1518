#pragma once
// The dialogs the cloud details open. Each works through the account manager and its
// client off the GUI thread; `done` runs on the GUI thread after a change took effect.

#include <functional>
#include <string>

#include "sync/cloud/auth_client.h"
#include "ui/account/totp_qr.h"

namespace kn::ui {

class AppContext;
class ConfirmDialog;
class FormDialog;
class ModalStack;

FormDialog* openChangePassword(AppContext& app, ModalStack& modals);
// The secret box, the QR code of the otpauth address and the code field of a started setup.
FormDialog* openTotpEnable(AppContext& app, ModalStack& modals, const TotpParameters& totp, std::function<void()> done);
FormDialog* openTotpDisable(AppContext& app, ModalStack& modals, std::function<void()> done);
// For the calling device the scheduler is left without an engine, so sync stops at once.
ConfirmDialog* askRevokeDevice(AppContext& app, ModalStack& modals, const sync::CloudDevice& device,
                               std::function<void()> done);
// Two steps: the question, then the password (and the code when two-factor sign-in is on,
// or once the server asked for it).
ConfirmDialog* askDeleteAccount(AppContext& app, ModalStack& modals, bool totpEnabled);

}  // namespace kn::ui
