/*
 * Decides in falling priority: the lock first, then the dialog; with both, `undo` is ignored and
 * only closing and quitting still run.
 */
#include "ui/shell/menu_routing.h"

namespace kn::ui {

MenuRoute routeMenuCommand(std::string_view id, bool modalOpen, bool locked) {
  const bool closing = id == "close-window" || id == "quit";
  if (locked) return closing ? MenuRoute::Run : MenuRoute::Ignore;
  if (!modalOpen) return MenuRoute::Run;
  if (closing || id == "lock-now" || id == "sync") return MenuRoute::Run;
  if (id == "undo" || id == "redo") return MenuRoute::DialogEdit;
  return MenuRoute::Ignore;
}

}  // namespace kn::ui
