/*
 * Runs routeMenuCommand over a table of command ids and checks the route for the four combinations
 * of an open dialog and a lock. The parameterised suite turns each row into its own test, so one
 * failing combination does not hide the others. Rows share no state, so they can be added or
 * reordered freely.
 */
#include "ui/shell/menu_routing.h"
#include "testing/row_name.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

struct RouteRow {
  // Feeds the generated test name, so it must be unique in the table and use only characters
  // GoogleTest accepts in a name.
  const char* name;
  const char* id;
  bool modalOpen;
  bool locked;
  MenuRoute expected;
};

class MenuRoutingTable : public ::testing::TestWithParam<RouteRow> {};

TEST_P(MenuRoutingTable, Routes) {
  const RouteRow& row = GetParam();
  EXPECT_EQ(routeMenuCommand(row.id, row.modalOpen, row.locked), row.expected);
}

// The lock outranks an open dialog. Undo goes to DialogEdit with only a dialog open, but
// lockedUndoInModal sets both flags and expects Ignore. Sync and lock-now run over a dialog yet
// not behind the lock, while quit and close-window run in both states.
INSTANTIATE_TEST_SUITE_P(Commands, MenuRoutingTable,
                         ::testing::Values(RouteRow{"plainNewNote", "new-note", false, false, MenuRoute::Run},
                                           RouteRow{"plainUndo", "undo", false, false, MenuRoute::Run},
                                           RouteRow{"modalNewNote", "new-note", true, false, MenuRoute::Ignore},
                                           RouteRow{"modalSettings", "settings", true, false, MenuRoute::Ignore},
                                           RouteRow{"modalSync", "sync", true, false, MenuRoute::Run},
                                           RouteRow{"modalLockNow", "lock-now", true, false, MenuRoute::Run},
                                           RouteRow{"modalQuit", "quit", true, false, MenuRoute::Run},
                                           RouteRow{"modalCloseWindow", "close-window", true, false, MenuRoute::Run},
                                           RouteRow{"modalUndo", "undo", true, false, MenuRoute::DialogEdit},
                                           RouteRow{"modalRedo", "redo", true, false, MenuRoute::DialogEdit},
                                           RouteRow{"lockedQuit", "quit", false, true, MenuRoute::Run},
                                           RouteRow{"lockedCloseWindow", "close-window", true, true, MenuRoute::Run},
                                           RouteRow{"lockedSync", "sync", false, true, MenuRoute::Ignore},
                                           RouteRow{"lockedLockNow", "lock-now", false, true, MenuRoute::Ignore},
                                           RouteRow{"lockedUndoInModal", "undo", true, true, MenuRoute::Ignore},
                                           RouteRow{"lockedNewNote", "new-note", false, true, MenuRoute::Ignore}),
                         kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
