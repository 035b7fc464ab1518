/*
 * Builds a toast whose Undo restores the group off the GUI thread, then bumps the version or shows
 * why it failed.
 */
#include "ui/shell/trash_toast.h"

#include "ui/list/screen_text.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"

namespace kn::ui {

void toastTrashed(AppContext& app, const QString& text, const core::TrashResult& result) {
  ToastAction undo{screenText(app.texts(), "common.undo"), [&app, group = result.id] {
                     // The group id is copied: `result` may be gone by the time Undo is clicked.
                     core::Repository& repo = app.repo();
                     runOffGui(
                         &app, [&repo, group] { return repo.restore(group); },
                         [&app](const std::vector<core::ItemId>&) { app.bump(); },
                         [&app](std::exception_ptr failure) { app.errorToast(app.messageOf(failure)); });
                   }};
  app.toast(text, {.error = false, .action = std::move(undo)});
}

}  // namespace kn::ui
