#pragma once
// The three PIN forms of the settings window: turning the lock on, changing the PIN and
// turning the lock off. Each checks the new PIN first, then the current one through the
// limiter, hashes off the GUI thread and saves through the lock; a failed save keeps the
// settings in force and says so in the dialog.

namespace kn::ui {

class AppContext;
class FormDialog;
class LockController;
class ModalStack;

FormDialog* openEnablePin(AppContext& app, ModalStack& modals, LockController& lock);
FormDialog* openChangePin(AppContext& app, ModalStack& modals, LockController& lock);
FormDialog* openDisablePin(AppContext& app, ModalStack& modals, LockController& lock);

}  // namespace kn::ui
