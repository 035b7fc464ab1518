#pragma once
// The toast that tells a note or notebook went to the trash, with an Undo that brings
// its whole trash group back. The undo runs on the app context, so it still works once
// the widget that trashed is gone (an open note closes as it is trashed). GUI thread only.

#include <QString>

#include "core/repo/repository.h"

namespace kn::ui {

class AppContext;

void toastTrashed(AppContext& app, const QString& text, const core::TrashResult& result);

}  // namespace kn::ui
