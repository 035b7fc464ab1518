/*
 * Runs toastTrashed() in a booted shell: each test trashes an item, runs the toast's Undo by its
 * id and waits for the answer, which arrives later through the event loop.
 */
#include "ui/shell/trash_toast.h"

#include <gtest/gtest.h>

#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class TrashToastTest : public ::testing::Test {
 protected:
  core::Repository& repo() { return *shell.services->repo; }
  // The toast shown last; the queue is empty between an Undo and the answer to it.
  const Toast& lastToast() { return shell.app.toasts().toasts().back(); }
  // Copes with an empty queue, unlike lastToast(), so it can be polled while the undo runs.
  bool anErrorShows() {
    const auto& toasts = shell.app.toasts().toasts();
    return !toasts.empty() && toasts.back().error;
  }

  testing::BootedShell shell;
};

TEST_F(TrashToastTest, UndoBringsBackTheWholeGroup) {
  const core::Item notebook = repo().createNotebook("Kitchen");
  const core::Item note = repo().createNote({.notebookId = notebook.id, .title = "Soup"});
  toastTrashed(shell.app, QStringLiteral("Notebook moved to Trash"), repo().moveToTrash(notebook.id));
  // A copy, since running the action takes the toast out of the queue.
  const Toast toast = lastToast();
  EXPECT_EQ(toast.text, "Notebook moved to Trash");
  EXPECT_FALSE(toast.error);
  ASSERT_TRUE(toast.action.has_value());
  EXPECT_EQ(toast.action->label, "Undo");
  // The version rises once the restore has answered; reading the repository sooner would race with
  // it.
  const int version = shell.app.version();
  shell.app.toasts().runAction(toast.id);
  ASSERT_TRUE(waitUntil([&] { return shell.app.version() > version; }));
  EXPECT_FALSE(repo().get(notebook.id)->trashedAt.has_value());
  EXPECT_FALSE(repo().get(note.id)->trashedAt.has_value());
}

TEST_F(TrashToastTest, AnUndoThatCannotRestoreSaysWhy) {
  const core::Item note = repo().createNote({.title = "Soup"});
  const core::TrashResult trashed = repo().moveToTrash(note.id);
  toastTrashed(shell.app, QStringLiteral("Note moved to Trash"), trashed);
  const int undo = lastToast().id;
  // With the note deleted for good, its trash group has nothing left to bring back, so the Undo
  // must fail.
  repo().deleteForever(note.id);
  shell.app.toasts().runAction(undo);
  ASSERT_TRUE(waitUntil([&] { return anErrorShows(); }));
  EXPECT_FALSE(lastToast().text.isEmpty());
  EXPECT_FALSE(repo().get(note.id).has_value());
}

}  // namespace
}  // namespace kn::ui
