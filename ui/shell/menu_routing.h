#pragma once
// Which host menu commands act while a dialog is open or the app is locked.

#include <string_view>

namespace kn::ui {

enum class MenuRoute {
  Run,
  Ignore,
  DialogEdit,  // the focused dialog field's own undo or redo
};

MenuRoute routeMenuCommand(std::string_view id, bool modalOpen, bool locked);

}  // namespace kn::ui
