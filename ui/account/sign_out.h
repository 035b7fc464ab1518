#pragma once
// Signing out of the cloud account or disconnecting Dropbox, from the account section:
//   askSignOut(app, modals, [this] { closeSettings(); });
// A sign-out that would lose unsent changes asks again with their count and offers to
// discard them. `signedOut` runs on the GUI thread once the local vault was wiped;
// `running` is told when a sign-out starts (true) and when it has ended (false), for the
// section to disable its button meanwhile.

#include <functional>

namespace kn::ui {

class AppContext;
class ConfirmDialog;
class ModalStack;

ConfirmDialog* askSignOut(AppContext& app, ModalStack& modals, std::function<void()> signedOut,
                          std::function<void(bool running)> running = {});

}  // namespace kn::ui
