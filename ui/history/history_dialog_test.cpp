/*
 * Drives the history dialog inside a booted shell: notes and revisions are made through the
 * repository, the dialog is operated, and the outcome is read from its state, the modal stack, the
 * toasts and the stored note. Loading and restoring finish later, so tests wait for a state, a
 * closed dialog or a toast before they look. A flush registered by a test plays the part of
 * unsaved edits and can delay a restore or make loading fail. The last tests start from the main
 * view, by menu command or button.
 */
#include "ui/history/history_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>

#include "testing/row_name.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/icon_button.h"
#include "ui/editor/markdown_editor.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/shell/main_view.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class HistoryDialogTest : public ::testing::Test {
 protected:
  HistoryDialogTest() { shell.root.show(); }

  core::Repository& repo() { return *shell.services->repo; }
  // A note whose first text was replaced once, so one revision keeps it.
  core::ItemId noteWithOneRevision() {
    const core::ItemId id = repo().createNote({.title = "Plan", .body = "first text"}).id;
    repo().updateNote(id, {.title = std::string("Plan v2"), .body = std::string("second text")});
    return id;
  }
  HistoryDialog* openAndWait(const core::ItemId& id) {
    HistoryDialog* dialog = HistoryDialog::open(shell.app, shell.modals, id);
    // Holds because opening returns before the load has reported back.
    EXPECT_EQ(dialog->state(), HistoryDialog::State::Loading);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void; callers therefore
    // assert the state they need themselves.
    EXPECT_TRUE(waitUntil([&] { return dialog->state() != HistoryDialog::State::Loading; }));
    return dialog;
  }
  std::vector<Toast> toasts() { return shell.app.toasts().toasts(); }

  testing::BootedShell shell;
};

TEST_F(HistoryDialogTest, ListsTheEarlierVersionAndShowsItsText) {
  HistoryDialog* dialog = openAndWait(noteWithOneRevision());
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  EXPECT_EQ(dialog->alertText(), "");
  EXPECT_EQ(dialog->remoteAlertText(), "");  // no account: no warning
  EXPECT_FALSE(dialog->showsDropboxNote());
  ASSERT_EQ(dialog->versionButtons().size(), 1u);
  EXPECT_TRUE(dialog->versionButtons()[0]->text().contains("Saved on this computer"))
      << dialog->versionButtons()[0]->text().toStdString();
  // The button shows date, source and snippet on three lines; the snippet must come from the
  // earlier version, so it ends in "Plan" and not "Plan v2".
  EXPECT_TRUE(dialog->versionButtons()[0]->text().endsWith("\nPlan"));
  EXPECT_FALSE(dialog->restoreButton()->isEnabled());
  EXPECT_EQ(dialog->shownTitle(), "");
  // The wide box is set once the list has been built.
  EXPECT_EQ(dialog->box()->width(), 780);

  // A click takes the path through the button group to choose, which other tests call directly.
  dialog->versionButtons()[0]->click();
  EXPECT_TRUE(dialog->versionButtons()[0]->isChecked());
  EXPECT_EQ(dialog->shownTitle(), "Plan");
  EXPECT_EQ(dialog->shownBody(), "first text");
  EXPECT_TRUE(dialog->restoreButton()->isEnabled());
}

TEST_F(HistoryDialogTest, RestoringAsksThenKeepsTheVersionLeftAsARevision) {
  const core::ItemId id = noteWithOneRevision();
  HistoryDialog* dialog = openAndWait(id);
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  // A closed dialog deletes itself, so the wait below accepts a null pointer as well as a closed
  // dialog.
  QPointer<HistoryDialog> alive(dialog);
  dialog->choose(0);
  dialog->restoreButton()->click();
  auto* question = qobject_cast<ConfirmDialog*>(shell.modals.top());
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->title(), "Restore this version?");
  EXPECT_EQ(repo().get(id)->body, "second text");  // nothing before confirming
  question->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !alive || alive->isClosed(); }));

  const core::Item note = *repo().get(id);
  EXPECT_EQ(note.title, "Plan");
  EXPECT_EQ(note.body, "first text");
  // The restore is a new edit, so the text it replaced must now be among the revisions. All are
  // searched, which keeps the test free of any assumption about their order.
  bool kept = false;
  for (const core::RevisionRecord& revision : shell.services->store->listRevisions(id))
    kept = kept || (revision.note.title == "Plan v2" && revision.note.body == "second text");
  EXPECT_TRUE(kept);
  ASSERT_FALSE(toasts().empty());
  EXPECT_EQ(toasts().back().text, "Version restored. The previous text is kept in the history.");
  EXPECT_FALSE(toasts().back().error);
}

TEST_F(HistoryDialogTest, WhileARestoreRunsTheDialogStaysOpenAndAsksNoMore) {
  const core::ItemId id = noteWithOneRevision();
  HistoryDialog* dialog = openAndWait(id);
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  QPointer<HistoryDialog> alive(dialog);
  dialog->choose(0);
  // An edit still being saved holds the restore back.
  auto saving = std::make_shared<QPromise<void>>();
  // Started but not finished, the promise keeps its future pending, and with it flushAll.
  saving->start();
  // Registered only after the history has loaded: loading flushes too and would otherwise wait for
  // this promise.
  shell.app.flushes().registerFlush([saving] { return saving->future(); });
  dialog->askRestore();
  qobject_cast<ConfirmDialog*>(shell.modals.top())->confirmButton()->click();
  // The question goes away although the restore is still held back, because its confirm handler
  // returns a finished future.
  ASSERT_TRUE(waitUntil([&] { return shell.modals.top() == dialog; }));
  EXPECT_TRUE(dialog->restoring());
  EXPECT_FALSE(dialog->restoreButton()->isEnabled());
  dialog->requestClose();
  EXPECT_FALSE(dialog->isClosed());
  // With the restoring flag set this returns early; the dialog still being on top shows that no
  // question was added.
  dialog->askRestore();
  EXPECT_EQ(shell.modals.top(), dialog) << "no second question";
  EXPECT_EQ(repo().get(id)->body, "second text");

  // Releases the flush; the restore then goes on by itself, without another confirmation.
  saving->finish();
  ASSERT_TRUE(waitUntil([&] { return !alive || alive->isClosed(); }));
  EXPECT_EQ(repo().get(id)->body, "first text");
}

TEST_F(HistoryDialogTest, AFailedRestoreIsAToastAndTheDialogStaysUsable) {
  const core::ItemId id = noteWithOneRevision();
  HistoryDialog* dialog = openAndWait(id);
  ASSERT_EQ(dialog->state(), HistoryDialog::State::Versions);
  dialog->choose(0);
  // Trashing and then emptying the trash removes the note behind the dialog's back. The dialog
  // still holds the version's text, so the restore gets as far as the repository and fails there.
  repo().deleteNote(id);
  repo().emptyTrash();
  dialog->askRestore();
  qobject_cast<ConfirmDialog*>(shell.modals.top())->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !toasts().empty(); }));
  EXPECT_TRUE(toasts().back().error);
  EXPECT_TRUE(toasts().back().text.startsWith("Couldn’t restore: ")) << toasts().back().text.toStdString();
  EXPECT_FALSE(dialog->isClosed());
  EXPECT_FALSE(dialog->restoring());
  // The choice survives the failure, so clearing the restoring flag is enough to enable the button
  // again.
  EXPECT_TRUE(dialog->restoreButton()->isEnabled());
}

// One way a load can end without versions: how to prepare the note, the state expected and how the
// alert begins. An empty alertStart means that no alert may show.
struct LoadRow {
  const char* name;
  std::function<core::ItemId(core::Repository&)> note;
  HistoryDialog::State state;
  std::string alertStart;
};

class HistoryLoad : public HistoryDialogTest, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(HistoryLoad, ShowsItsState) {
  HistoryDialog* dialog = openAndWait(GetParam().note(repo()));
  EXPECT_EQ(dialog->state(), GetParam().state);
  const std::string alert = dialog->alertText().toStdString();
  EXPECT_EQ(alert.substr(0, GetParam().alertStart.size()), GetParam().alertStart) << alert;
  // The prefix test alone would pass for any alert when alertStart is empty, since substr(0, 0) is
  // "". This line makes such a row demand that there is no alert.
  EXPECT_EQ(alert.empty(), GetParam().alertStart.empty()) << alert;
  EXPECT_TRUE(dialog->versionButtons().empty());
  // No list was built, so the box was not widened to 780.
  EXPECT_EQ(dialog->box()->width(), 520);
}

// A new note has no revision yet, and its current text is not offered as a version. A trashed note
// and an unknown id end in the same message, because loadHistory throws NotFoundError for both.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryLoad,
    ::testing::Values(LoadRow{"NoEarlierVersions",
                              [](core::Repository& repo) { return repo.createNote({.title = "New"}).id; },
                              HistoryDialog::State::Empty, ""},
                      LoadRow{"TrashedNote",
                              [](core::Repository& repo) {
                                const core::ItemId id = repo.createNote({.title = "Gone"}).id;
                                repo.deleteNote(id);
                                return id;
                              },
                              HistoryDialog::State::Failed, "Note not found"},
                      LoadRow{"MissingNote", [](core::Repository&) { return core::ItemId("no-such-note"); },
                              HistoryDialog::State::Failed, "Note not found"}),
    kn::testing::RowName());

TEST_F(HistoryDialogTest, EditsThatCannotBeSavedKeepTheHistoryClosed) {
  const core::ItemId id = noteWithOneRevision();
  // Registered before the dialog opens, so the flush at the start of loading fails and the history
  // is not read. The alert must show the inner "disk full", which firstCause takes out of the
  // flush error.
  shell.app.flushes().registerFlush(
      [] { return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(AppError("disk full"))); });
  HistoryDialog* dialog = openAndWait(id);
  EXPECT_EQ(dialog->state(), HistoryDialog::State::Failed);
  EXPECT_EQ(dialog->alertText(), "History was not opened because your latest edits could not be saved: disk full");
}

TEST_F(HistoryDialogTest, TheMenuCommandOpensTheHistoryOfTheOpenNote) {
  const core::ItemId id = noteWithOneRevision();
  MainView view(shell.app, shell.modals, &shell.root);
  view.resize(shell.root.size());
  view.handleMenu("note-history");
  EXPECT_FALSE(shell.modals.isOpen());  // no note open
  view.openNote(id);
  view.handleMenu("note-history");
  // The dialog must be on top as soon as the command returns; only its loading is waited for.
  auto* dialog = qobject_cast<HistoryDialog*>(shell.modals.top());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->state() == HistoryDialog::State::Versions; }));
  EXPECT_EQ(dialog->versions().front().body, "first text");
}

// The open note takes the restored text into its editor.
TEST_F(HistoryDialogTest, TheOpenNoteShowsTheRestoredVersion) {
  const core::ItemId id = noteWithOneRevision();
  MainView view(shell.app, shell.modals, &shell.root);
  view.resize(shell.root.size());
  view.openNote(id);
  // Waits until the editor holds the text to be replaced, so that "first text" later on can only
  // come from the restore.
  ASSERT_TRUE(waitUntil([&] {
    NoteView* open = view.notePane()->view();
    return open && open->session() && open->editor()->toPlainText() == "second text";
  }));
  view.handleMenu("note-history");
  auto* dialog = qobject_cast<HistoryDialog*>(shell.modals.top());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->state() == HistoryDialog::State::Versions; }));
  dialog->choose(0);
  dialog->askRestore();
  qobject_cast<ConfirmDialog*>(shell.modals.top())->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !shell.modals.isOpen(); }));
  NoteView* open = view.notePane()->view();
  // The dialog closing does not mean that the editor has caught up, so text and title get their
  // own wait.
  ASSERT_TRUE(waitUntil([&] {
    return open->editor()->toPlainText() == "first text" && open->titleField()->text() == "Plan";
  })) << open->editor()->toPlainText().toStdString();
}

TEST_F(HistoryDialogTest, TheNotePanesHistoryButtonOpensIt) {
  const core::ItemId id = noteWithOneRevision();
  MainView view(shell.app, shell.modals, &shell.root);
  view.resize(shell.root.size());
  view.openNote(id);
  IconButton* history = nullptr;
  // The search is repeated until the button turns up, as the note's controls may appear some time
  // after openNote returns.
  ASSERT_TRUE(waitUntil([&] {
    for (IconButton* button : view.notePane()->findChildren<IconButton*>())
      if (button->accessibleName() == "Version history" && button->isVisibleTo(&view)) history = button;
    return history != nullptr;
  }));
  EXPECT_TRUE(history->isEnabled());
  history->click();
  auto* dialog = qobject_cast<HistoryDialog*>(shell.modals.top());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitUntil([&] { return dialog->state() == HistoryDialog::State::Versions; }));
}

}  // namespace
}  // namespace kn::ui
