/*
 * Drives a real MainView on a booted shell with a live repository and a recorded host, and checks
 * what users and the host would notice. Input comes as mouse clicks, keys, direct calls or
 * published host commands; results are read from widgets, the repository, the toasts and the
 * recorder's command counts. Much of the work finishes later on the event loop or the work pool,
 * so a test waits for an effect before reading on, and drains the pool before claiming that
 * nothing happened. The table at the end checks the choice of the empty pane without a window.
 */
#include "ui/shell/main_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "host/files/file_registry.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"
#include "ui/dialogs/icon_button.h"
#include "ui/dialogs/modal.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/editor/markdown_editor.h"
#include "ui/layout/column_separator.h"
#include "ui/layout/main_layout.h"
#include "ui/list/note_list.h"
#include "ui/list/note_list_model.h"
#include "ui/note/note_pane.h"
#include "ui/note/note_view.h"
#include "ui/shell/note_empty_state.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidebar_view.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class MainViewTest : public ::testing::Test {
 protected:
  // The root is shown and made the active window because the tests read and expect keyboard focus,
  // which Qt grants to widgets of the active window.
  MainViewTest() {
    view = std::make_unique<MainView>(shell.app, shell.modals, &shell.root);
    view->resize(shell.root.size());
    shell.root.show();
    QApplication::setActiveWindow(&shell.root);
  }
  // The view is owned by the pointer and is also a child of `shell.root`. It has to go first:
  // deleting a child takes it off its parent, while a root destroyed first would delete the view
  // under the pointer.
  ~MainViewTest() override { view.reset(); }

  std::vector<QString> toastTexts() {
    std::vector<QString> texts;
    for (const Toast& toast : shell.app.toasts().toasts()) texts.push_back(toast.text);
    return texts;
  }
  std::size_t noteCount() { return shell.services->repo->listNotes().size(); }

  // A file of `size` bytes registered as if dropped on the window.
  host::FileEntry dropped(const std::string& name, std::size_t size) {
    // The file is real and registered with the host, which hands out the entry with its token, so
    // a drop or a read goes through the same registry as in the app.
    const auto path = shell.host.dir.path() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return shell.host.host.state().attachments.add({path}).at(0);
  }

  // The button of `parent` whose accessible name is `label`, unless it was hidden (one
  // laid out just now may not be shown yet).
  static IconButton* button(QWidget* parent, const QString& label) {
    for (auto* candidate : parent->findChildren<IconButton*>()) {
      // A child added after its parent was shown also counts as hidden until it is shown. The
      // explicit show/hide attribute tells that case from a real hide().
      const bool hidden = candidate->isHidden() && candidate->testAttribute(Qt::WA_WState_ExplicitShowHide);
      if (candidate->accessibleName() == label && !hidden) return candidate;
    }
    return nullptr;
  }
  // The result points into the model's rows and may dangle once the list loads again, so look the
  // row up anew in each wait instead of keeping it.
  const ListRow* listRow(const QString& title) {
    for (const ListRow& row : view->noteList()->model()->rows()) {
      if (row.title == title) return &row;
    }
    return nullptr;
  }
  // Takes a row key such as "trash" or "notebook:" plus an id. The click goes to the viewport,
  // since that is the widget in which an item view receives its mouse events.
  void clickSidebarRow(const std::string& key) {
    QTest::mouseClick(view->sidebar()->view()->viewport(), Qt::LeftButton, {},
                      view->sidebar()->revealRow(key).center());
  }
  // The open note once its session is open.
  NoteView* openView() {
    NoteView* open = view->notePane()->view();
    return open && open->session() ? open : nullptr;
  }

  // Declared before the view, which keeps references to the app and the modal stack in it.
  testing::BootedShell shell;
  std::unique_ptr<MainView> view;
};

TEST_F(MainViewTest, ANoteWrittenInANewNotebookIsListedFoundTrashedAndRestored) {
  // A notebook from the sidebar's section button.
  IconButton* newNotebook = button(view->sidebar(), "New notebook");
  ASSERT_NE(newNotebook, nullptr);
  QTest::mouseClick(newNotebook, Qt::LeftButton);
  ASSERT_TRUE(shell.modals.isOpen());
  // The prompt puts the focus into its name field, so the focus widget is the way to reach it.
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "Kitchen");
  QTest::keyClick(field, Qt::Key_Return);
  // Return only starts the creation. The id can be read once the selection has moved to the new
  // notebook.
  ASSERT_TRUE(waitUntil([&] { return view->selection().kind == Selection::Kind::Notebook; }));
  const std::string notebookId = view->selection().id;
  // The sidebar row and the list header follow the selection with their own queries, so both are
  // waited for.
  ASSERT_TRUE(waitUntil([&] {
    const SideEntry* row = view->sidebar()->row("notebook:" + notebookId);
    return row && row->selected && view->noteList()->headerTitle() == "Kitchen";
  }));

  // A note from the list's button: it opens with the focus in its title.
  QTest::mouseClick(button(view->noteList(), "New note"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return openView() != nullptr; }));
  NoteView* note = openView();
  EXPECT_EQ(shell.services->repo->get(note->noteId())->notebookId, notebookId);
  ASSERT_TRUE(waitUntil([&] { return note->titleField()->hasFocus(); }));
  QTest::keyClicks(note->titleField(), "Soup");
  QTest::keyClick(note->titleField(), Qt::Key_Return);
  ASSERT_TRUE(note->editor()->hasFocus());
  // The asterisks are typed on purpose: the body keeps them, while the list's detail below shows
  // the text without the Markdown marks.
  QTest::keyClicks(note->editor(), "Simmer the **fresh** basil slowly");

  // The list shows it with its preview text, the sidebar counts it.
  ASSERT_TRUE(waitUntil([&] {
    const ListRow* row = listRow("Soup");
    return row && row->detail == "Simmer the fresh basil slowly";
  }));
  EXPECT_TRUE(waitUntil([&] { return view->sidebar()->row("notebook:" + notebookId)->count == "1"; }));

  // Searching for a word of the body finds it, marked.
  QTest::keyClicks(view->noteList()->searchField(), "basil");
  ASSERT_TRUE(waitUntil([&] {
    const ListRow* row = listRow("Soup");
    // A hit's detail encloses the match in the control characters 1 and 2. The literal is split
    // after \x01 because the "ba" of "basil" are hex digits too and would be read as part of the
    // escape.
    return row && row->kind == ListRow::Kind::Hit &&
           row->detail.contains(QStringLiteral("\x01"
                                               "basil\x02"));
  }));
  EXPECT_EQ(view->noteList()->headerTitle(), "Search in “Kitchen”");

  // Trashed from the note's toolbar: the pane closes and the search finds nothing.
  const std::string id = note->noteId();
  // The id was copied first because trashing closes the pane that shows `note`; from here on the
  // note is reached through the repository.
  QTest::mouseClick(button(note, "Move to Trash"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !view->openNoteId().has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return view->noteList()->model()->rowCount() == 0; }));
  EXPECT_TRUE(shell.services->repo->get(id)->trashedAt.has_value());

  // Restored from the trash, it is back in its notebook.
  clickSidebarRow("trash");
  ASSERT_TRUE(waitUntil([&] { return view->noteList()->headerTitle() == "Trash" && listRow("Soup"); }));
  EXPECT_EQ(view->selection(), Selection::trash());
  // Picking a sidebar row drops the search. With "basil" still in the field, the list would go on
  // showing hits instead of the plain trash.
  EXPECT_TRUE(view->noteList()->query().isEmpty());
  // The menu entry is run directly, without a popup. Row 0 is Soup, as nothing else has been
  // trashed in this vault.
  view->noteList()->rowMenu(0).at(0).run();  // Restore
  ASSERT_TRUE(waitUntil([&] { return !shell.services->repo->get(id)->trashedAt.has_value(); }));
  clickSidebarRow("notebook:" + notebookId);
  ASSERT_TRUE(waitUntil([&] {
    const ListRow* row = listRow("Soup");
    // The kind is Note again and no longer Hit, which shows that the list is back to plain
    // listing.
    return row && row->kind == ListRow::Kind::Note && row->detail == "Simmer the fresh basil slowly";
  }));
}

TEST_F(MainViewTest, EnterOnARowOpensItsNoteInTheEditorAndFindFocusesTheSearch) {
  shell.services->repo->createNote({.title = "Plan", .body = "steps"});
  // The note was written straight to the repository, past the view, so bump() announces the change
  // and the list loads again.
  shell.app.bump();
  ASSERT_TRUE(waitUntil([&] { return listRow("Plan") != nullptr; }));
  view->noteList()->view()->setFocus();
  QTest::keyClick(view->noteList()->view(), Qt::Key_Return);  // opens it with the focus for its body
  ASSERT_TRUE(waitUntil([&] { return openView() != nullptr; }));
  EXPECT_EQ(view->focusIntent(), FocusIntent::Body);
  // The intent is set at once, but the focus itself arrives only when the editor is ready, hence
  // the wait here and none after `find`.
  ASSERT_TRUE(waitUntil([&] { return openView()->editor()->hasFocus(); }));
  view->handleMenu("find");
  EXPECT_TRUE(view->noteList()->searchField()->hasFocus());
}

TEST_F(MainViewTest, ChangingTheLanguageRetranslatesTheBuiltPanes) {
  shell.services->repo->createNote({.title = "Plan"});
  shell.services->repo->createNote({.title = "Draft"});
  shell.app.bump();
  ASSERT_TRUE(waitUntil([&] { return listRow("Plan") && listRow("Draft"); }));
  // Either note will do; the test needs a built note pane, not a certain title.
  view->openNote(view->noteList()->model()->rows().at(0).id.toStdString());
  ASSERT_TRUE(waitUntil([&] { return openView() != nullptr; }));
  NoteView* note = openView();
  ASSERT_EQ(note->titleField()->placeholderText(), "Title");
  IconButton* trash = button(note, "Move to Trash");
  ASSERT_NE(trash, nullptr);

  // The widgets are retranslated in place before setLanguage() returns: `note` and `trash` were
  // fetched in English and are read again below without a wait.
  shell.texts.setLanguage(i18n::Language::Ru);
  EXPECT_EQ(view->sidebar()->row("all")->label, "Все заметки");
  EXPECT_EQ(view->sidebar()->row("trash")->label, "Корзина");
  EXPECT_EQ(view->noteList()->searchField()->placeholderText(), "Поиск заметок");
  EXPECT_NE(button(view->noteList(), "Новая заметка"), nullptr);
  EXPECT_EQ(view->mainLayout()->sideSeparator()->accessibleName(), "Ширина боковой панели");
  EXPECT_EQ(note->titleField()->placeholderText(), "Название");
  EXPECT_EQ(trash->accessibleName(), "Переместить в корзину");
  // The list's header and rows follow once derived again.
  EXPECT_TRUE(waitUntil([&] { return view->noteList()->headerTitle() == "Все заметки"; }));

  // Back in English, a pane built meanwhile and the ones before agree.
  shell.texts.setLanguage(i18n::Language::En);
  view->openNote(std::nullopt);
  EXPECT_EQ(view->sidebar()->row("all")->label, "All notes");
  EXPECT_NE(button(view->noteList(), "New note"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return view->noteList()->headerTitle() == "All notes"; }));
}

// The selection is the child while the parent is trashed, so the view has to notice that the
// selected notebook vanished along with its ancestor.
TEST_F(MainViewTest, TrashingTheSelectedNotebooksParentFallsBackToAllNotes) {
  const core::Item parent = shell.services->repo->createNotebook("Parent");
  const core::Item child = shell.services->repo->createNotebook("Child", parent.id);
  shell.app.bump();
  view->select(Selection::notebook(child.id));
  ASSERT_TRUE(waitUntil([&] { return view->sidebar()->row("notebook:" + parent.id) != nullptr; }));
  view->sidebar()->notebookMenu(parent.id).back().run();  // Move to Trash, asks first
  ASSERT_TRUE(shell.modals.isOpen());
  QPushButton* confirm = nullptr;
  // The question is a child of the root window, not of the sidebar, so its button is searched from
  // there, among the visible ones only.
  for (auto* candidate : shell.root.findChildren<QPushButton*>()) {
    if (candidate->text() == "Move to Trash" && candidate->isVisible()) confirm = candidate;
  }
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return view->selection() == Selection::all(); }));
  EXPECT_TRUE(waitUntil([&] { return view->noteList()->headerTitle() == "All notes"; }));
}

TEST_F(MainViewTest, AQuitWhoseSaveFailsDisarmsTheWatchdogAndAsks) {
  // Stands in for an edit that cannot be saved: the future has already failed when quit() asks for
  // it, so no note has to be open.
  shell.app.flushes().registerFlush(
      [] { return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("disk full"))); });
  view->quit();
  ASSERT_TRUE(waitUntil([&] { return view->quitQuestion() != nullptr; }));
  EXPECT_EQ(shell.recorder.count("quit_cancel"), 1);
  EXPECT_EQ(shell.recorder.count("quit_now"), 0);
  Modal* question = view->quitQuestion();
  EXPECT_TRUE(question->lockExempt());
  // The focus starts on the button that keeps the app open, so a hasty Return loses no edits.
  auto* stay = qobject_cast<QPushButton*>(QApplication::focusWidget());
  ASSERT_NE(stay, nullptr);
  EXPECT_EQ(stay->text(), "Stay and try again");
  QTest::keyClick(stay, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !shell.modals.isOpen(); }));
  EXPECT_EQ(shell.recorder.count("quit_now"), 0);

  // Asked again, the user closes anyway.
  view->quit();
  // `quitQuestion()` reads a QPointer, which can still hold the first question after it closed but
  // before it is deleted. Requiring an open modal as well makes sure that the second one is meant.
  ASSERT_TRUE(waitUntil([&] { return view->quitQuestion() != nullptr && shell.modals.isOpen(); }));
  // Each failed quit disarms the watchdog anew: one from the first attempt and one from this make
  // 2.
  EXPECT_EQ(shell.recorder.count("quit_cancel"), 2);
  QPushButton* anyway = nullptr;
  for (auto* button : view->quitQuestion()->findChildren<QPushButton*>()) {
    if (button->text() == "Close without saving") anyway = button;
  }
  ASSERT_NE(anyway, nullptr);
  QTest::mouseClick(anyway, Qt::LeftButton);
  // Closing anyway sends the command straight from the click, without trying the save again, so
  // there is nothing to wait for.
  EXPECT_EQ(shell.recorder.count("quit_now"), 1);
}

TEST_F(MainViewTest, AQuitThatSavesQuitsWithoutAsking) {
  int flushed = 0;
  shell.app.flushes().registerFlush([&flushed] {
    ++flushed;
    return QtFuture::makeReadyFuture();
  });
  // Takes the host's way in, the published request, instead of calling quit() as the failing case
  // does.
  shell.host.host.commands().publish("quit-requested", nullptr);
  EXPECT_TRUE(waitUntil([&] { return shell.recorder.count("quit_now") == 1; }));
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(shell.recorder.count("quit_cancel"), 0);
  EXPECT_FALSE(shell.modals.isOpen());
}

// Quitting or closing the window right after a new note leaves no empty note behind; a
// note with text stays.
TEST_F(MainViewTest, QuittingDiscardsAnUntouchedNewNoteOnly) {
  // `left` is how many notes the case adds for good, and `leave` is the way out it takes.
  const struct {
    const char* name;
    const char* typed;
    std::size_t left;
    const char* command;  // what the host is asked for last
    std::function<void()> leave;
  } cases[] = {
      {"quit untouched", "", 0, "quit_now", [&] { shell.host.host.commands().publish("quit-requested", nullptr); }},
      {"quit with text", "kept", 1, "quit_now", [&] { shell.host.host.commands().publish("quit-requested", nullptr); }},
      {"close untouched", "", 0, "hide_window", [&] { view->handleMenu("close-window"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one vault, so the count is taken anew: the second case starts at 0 and ends
    // at 1, and the third starts at 1 and must return to 1.
    const std::size_t before = noteCount();
    // The note of the case before may still be open, and waiting for just any open view would then
    // pass too early. The id has to change as well.
    const std::optional<std::string> previous = view->openNoteId();
    view->handleMenu("new-note");
    ASSERT_TRUE(waitUntil([&] { return openView() != nullptr && view->openNoteId() != previous; }));
    if (*c.typed) QTest::keyClicks(openView()->editor(), c.typed);
    // The recorder's counts run on across the cases, so one more than before is expected:
    // `quit_now` goes from 0 to 1 in the first case and to 2 in the second.
    const int asked = shell.recorder.count(c.command);
    c.leave();
    ASSERT_TRUE(waitUntil([&] { return shell.recorder.count(c.command) == asked + 1; }));
    // Read without a wait: the untouched note has to be gone before the host is asked to quit or
    // hide, since after that nothing more may run.
    EXPECT_EQ(noteCount(), before + c.left);
  }
}

// A restart brings back the list, the open note and its mode, and the collapsed
// notebooks; what no longer exists falls back to All notes.
TEST_F(MainViewTest, ARestartBringsBackWhatTheUserLeft) {
  // Chromium refuses to run as root with its sandbox on, so the variable has to be set before the
  // preview creates its first web view.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the preview's web view
  core::Repository& repo = *shell.services->repo;
  const core::Item parent = repo.createNotebook("Parent");
  const core::Item child = repo.createNotebook("Child", parent.id);
  const core::Item note = repo.createNote({.notebookId = child.id, .title = "Left open"});
  shell.app.bump();
  view->select(Selection::notebook(child.id));
  view->openNote(note.id);
  view->handleMenu("toggle-preview");
  view->sidebar()->setCollapsed(parent.id, true);
  // The old view is destroyed and the pool drained before the next one is built. Assigning alone
  // would construct the new view first, and it could read the kept state while the old one is
  // still writing it.
  const auto restart = [&] {
    view.reset();
    workPool()->waitForDone();
    view = std::make_unique<MainView>(shell.app, shell.modals, &shell.root);
    view->resize(shell.root.size());
    // The root is already visible, and a child created after that stays hidden until it is shown
    // itself.
    view->show();
  };
  restart();
  // The open note marks the end of the restoring; selection, preview and collapsed ids are
  // expected to be in place by then, while the sidebar's rows still need their query.
  ASSERT_TRUE(waitUntil([&] { return view->openNoteId() == note.id; }));
  EXPECT_EQ(view->selection(), Selection::notebook(child.id));
  EXPECT_TRUE(view->preview());
  EXPECT_EQ(view->sidebar()->collapsedIds(), std::set<std::string>{parent.id});
  ASSERT_TRUE(waitUntil([&] { return view->sidebar()->row("notebook:" + parent.id) != nullptr; }));
  EXPECT_TRUE(view->sidebar()->row("notebook:" + parent.id)->collapsed);

  // Gone while the app was closed: the notebook with its note, then the collapsed one.
  repo.moveToTrash(child.id);
  repo.moveToTrash(parent.id);
  shell.app.bump();
  restart();
  // The expected state is also that of a view which has restored nothing yet, so waiting for it
  // would pass at once. Each round lets the pool finish and delivers its results, and the second
  // takes in work started by the first.
  for (int round = 0; round < 2; ++round) {
    workPool()->waitForDone();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(view->selection(), Selection::all());
  EXPECT_EQ(view->openNoteId(), std::nullopt);
  EXPECT_TRUE(view->sidebar()->collapsedIds().empty());
}

// Sync Now without an account says what it needs instead of doing nothing.
TEST_F(MainViewTest, SyncNowWithoutAnAccountSaysWhatItNeeds) {
  // The toast below depends on this, so a shell booted with an account should fail here and not
  // there.
  ASSERT_FALSE(shell.app.hasAccount());
  view->handleMenu("sync");
  EXPECT_EQ(toastTexts(), std::vector<QString>{"Sync needs an account: connect one in Settings."});
}

TEST_F(MainViewTest, ClosingWithAFailedSaveKeepsTheWindowAndSaysWhy) {
  shell.app.flushes().registerFlush(
      [] { return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("disk full"))); });
  view->handleMenu("close-window");
  ASSERT_TRUE(waitUntil([&] { return !toastTexts().empty(); }));
  // The text has two layers: the view's "Could not save:" and the summary of the failed flushes,
  // here one, with the reason it gave.
  EXPECT_EQ(toastTexts().back(), "Could not save: could not save 1 edit(s): disk full");
  // Safe to check right after the toast, since hiding would have come in its place, not after it.
  EXPECT_EQ(shell.recorder.count("hide_window"), 0);
}

// The host measures again as it reads: a file that grew past the limit since it was
// dropped is refused by name, as one over the limit from the start.
TEST_F(MainViewTest, ADroppedFileThatGrewPastTheLimitIsRefused) {
  const host::FileEntry grew = dropped("grew.bin", 10);
  // The limit is 10 * 1024 * 1024 = 10485760 bytes, so this is one byte over. `grew` still says
  // 10, which means the published entry alone would pass.
  std::filesystem::resize_file(shell.host.dir.path() / "grew.bin", 10485761);
  shell.host.host.commands().publish("files-dropped", host::entriesJson({grew}));
  ASSERT_TRUE(waitUntil([&] { return !toastTexts().empty(); }));
  EXPECT_EQ(toastTexts(), std::vector<QString>{"grew.bin is larger than 10 MB"});
  // No note was created to hold a link that never came about.
  EXPECT_EQ(noteCount(), 0u);
}

TEST_F(MainViewTest, DroppedFilesOverTheLimitAreRefusedAndAtTheLimitAttached) {
  // One byte over the limit and exactly at it. Both go in a single drop, so one refusal must not
  // stop the other file.
  const host::FileEntry big = dropped("big.bin", 10485761);
  const host::FileEntry fits = dropped("photo.png", 10485760);
  shell.host.host.commands().publish("files-dropped", host::entriesJson({big, fits}));
  ASSERT_TRUE(waitUntil([&] { return toastTexts().size() == 2; }));
  EXPECT_EQ(toastTexts()[0], "big.bin is larger than 10 MB");
  EXPECT_EQ(toastTexts()[1], "Attached: photo.png");
  // The refused file's token was still read, so it is gone.
  EXPECT_APP_ERROR(shell.bridge.files().read(big.token), AppError, "unknown file token");
  // Without an open note, a new note holds the link and opens.
  ASSERT_EQ(noteCount(), 1u);
  const auto note = shell.services->repo->get(shell.services->repo->listNotes().at(0).id);
  // rfind() from position 0 tests the start of the body. The leading "!" makes it an image link,
  // which a picture gets and a text file or PDF does not.
  EXPECT_EQ(note->body.rfind("![photo.png](:/", 0), 0u) << note->body;
  EXPECT_EQ(view->openNoteId(), note->id);
  EXPECT_EQ(view->selection(), Selection::all());
}

TEST_F(MainViewTest, AttachingSeveralFilesPutsTheirLinksIntoOneNote) {
  // Calls the view directly with token, name and size, as the file picker's way in would, so no
  // drop event is involved.
  view->attachFiles({{dropped("a.txt", 3).token, "a.txt", 3}, {dropped("b.pdf", 4).token, "b.pdf", 4}});
  ASSERT_TRUE(waitUntil([&] { return noteCount() == 1 && !toastTexts().empty(); }));
  const auto note = shell.services->repo->get(shell.services->repo->listNotes().at(0).id);
  // A blank line separates the links, which stand in the order of the files; the second one starts
  // two characters after the gap.
  const auto gap = note->body.find("\n\n");
  ASSERT_NE(gap, std::string::npos);
  EXPECT_EQ(note->body.substr(0, 9), "[a.txt](:");
  EXPECT_EQ(note->body.substr(gap + 2, 9), "[b.pdf](:");
  EXPECT_EQ(toastTexts().back(), "Attached: a.txt, b.pdf");
}

TEST_F(MainViewTest, WhileADialogIsOpenMenuCommandsFollowTheRouting) {
  view->promptNewNotebook();
  ASSERT_TRUE(shell.modals.isOpen());
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "Ideas");
  shell.host.host.commands().publish("menu", "new-note");
  // Typing "Ideas" makes a single undo step in the line edit, so one undo empties the field. It is
  // published after `new-note`, so once the field is empty that command has had its turn too, and
  // the missing note means it was ignored.
  shell.host.host.commands().publish("menu", "undo");
  ASSERT_TRUE(waitUntil([&] { return field->text().isEmpty(); }));
  QApplication::processEvents();
  EXPECT_EQ(noteCount(), 0u);
  // Submitting creates the notebook and selects it.
  QTest::keyClicks(field, "Ideas");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !shell.modals.isOpen(); }));
  ASSERT_EQ(shell.services->repo->notebookTree().size(), 1u);
  EXPECT_EQ(view->selection(), Selection::notebook(shell.services->repo->notebookTree()[0].notebook.id));
}

TEST_F(MainViewTest, DragStateAndDropsAreIgnoredWhileADialogIsOpen) {
  // Shows first that the drag state does get through without a dialog; otherwise the false further
  // down would prove nothing.
  shell.host.host.commands().publish("drag-state", true);
  ASSERT_TRUE(waitUntil([&] { return view->dragOver(); }));
  shell.host.host.commands().publish("drag-state", false);
  ASSERT_TRUE(waitUntil([&] { return !view->dragOver(); }));
  view->promptNewNotebook();
  shell.host.host.commands().publish("drag-state", true);
  const host::FileEntry file = dropped("a.txt", 3);
  shell.host.host.commands().publish("files-dropped", host::entriesJson({file}));
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(view->dragOver());
  // Attaching would read the file on the pool, so the pool is drained and its results delivered
  // before the missing toast counts.
  workPool()->waitForDone();
  QApplication::processEvents();
  EXPECT_TRUE(toastTexts().empty());
  // Not attached: the token was never read.
  EXPECT_EQ(shell.bridge.files().read(file.token).size(), 3u);
}

TEST_F(MainViewTest, WhileLockedOnlyClosingAndQuittingAct) {
  view->setLockedQuery([] { return true; });
  // Each of these would leave a trace if it ran: `new-notebook` a dialog, `lock-now` its toast
  // about the PIN, `attach` a `pick_files` request.
  for (const char* id : {"new-note", "lock-now", "new-notebook", "attach"}) view->handleMenu(id);
  workPool()->waitForDone();
  QApplication::processEvents();
  EXPECT_FALSE(shell.modals.isOpen());
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_EQ(shell.recorder.count("pick_files"), 0);
  // These two have to work behind the lock screen as well, or a locked window could be neither
  // closed nor quit.
  view->handleMenu("quit");
  EXPECT_TRUE(waitUntil([&] { return shell.recorder.count("quit_now") == 1; }));
  view->handleMenu("close-window");
  EXPECT_TRUE(waitUntil([&] { return shell.recorder.count("hide_window") == 1; }));
}

TEST_F(MainViewTest, LeavingTheWindowSavesPendingEditsAndIgnoresFailures) {
  int flushes = 0;
  shell.app.flushes().registerFlush([&flushes] {
    ++flushes;
    return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error("disk full")));
  });
  // Qt reports a deactivation only for a window that was active, so activation has to be complete
  // first.
  ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(waitUntil([&] { return flushes == 1; }));
  QApplication::processEvents();
  // Unlike closing, leaving the window does not end anything, so a failed save stays quiet here.
  EXPECT_TRUE(toastTexts().empty());
}

TEST_F(MainViewTest, ANotebookThatCannotBeCreatedKeepsThePromptAndSaysWhy) {
  view->promptNewNotebook();
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(field, nullptr);
  // Set only after the prompt is open, so the fault meets the creation and nothing before it.
  shell.host.faults.failCommand("db_execute", "disk I/O error");
  QTest::keyClicks(field, "Ideas");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !toastTexts().empty(); }));
  // The host's SQLite text arrives as a storage failure that names the data folder.
  EXPECT_EQ(toastTexts().back().toStdString(),
            "The disk failed while Kestrelnote was reading or writing its data folder " +
                shell.host.host.config().dataDir.string() + ". Check the disk, then open the app again.");
  EXPECT_TRUE(shell.app.toasts().toasts().back().error);
  // The prompt stays open after the error, so the typed name is not lost and can be submitted
  // again.
  EXPECT_TRUE(shell.modals.isOpen());
  // Lifted before the fixture is torn down, so the fault does not outlast the statement it was
  // meant for.
  shell.host.faults.heal("db_execute");
}

TEST_F(MainViewTest, ANewNoteFromTheTrashSwitchesToAllNotes) {
  view->select(Selection::trash());
  // Creating the note has to announce exactly one change; the version rises by 1, not once more
  // for the switched selection.
  const int before = shell.app.version();
  view->handleMenu("new-note");
  ASSERT_TRUE(waitUntil([&] { return view->openNoteId().has_value(); }));
  // A new note cannot belong to the trash and would not be listed there, so the selection moves to
  // where it shows.
  EXPECT_EQ(view->selection(), Selection::all());
  EXPECT_EQ(view->focusIntent(), FocusIntent::Auto);
  EXPECT_EQ(shell.app.version(), before + 1);
  EXPECT_EQ(noteCount(), 1u);
}

TEST_F(MainViewTest, ANewNoteGoesIntoTheSelectedNotebook) {
  const auto notebook = shell.services->repo->createNotebook("Work");
  view->select(Selection::notebook(notebook.id));
  view->newNote();
  ASSERT_TRUE(waitUntil([&] { return view->openNoteId().has_value(); }));
  EXPECT_EQ(shell.services->repo->get(*view->openNoteId())->notebookId, notebook.id);
  // A notebook can hold the new note, so unlike in the trash the selection stays.
  EXPECT_EQ(view->selection(), Selection::notebook(notebook.id));
}

TEST_F(MainViewTest, LockNowWithoutAPinSaysSo) {
  view->handleMenu("lock-now");
  ASSERT_EQ(toastTexts().size(), 1u);
  EXPECT_EQ(toastTexts()[0], "PIN lock is off. Turn it on in Settings.");
  EXPECT_TRUE(shell.app.toasts().toasts()[0].error);
}

TEST_F(MainViewTest, AnEmptyVaultWelcomesAndANoteElsewhereLeavesNothingSelected) {
  ASSERT_TRUE(waitUntil([&] { return view->emptyState()->shown() == EmptyPane::Welcome; }));
  // Dragging covers the welcome at once, without a new count, and ending it brings the earlier
  // state back. The last step needs a wait because the count is queried again.
  view->setDragOver(true);
  EXPECT_EQ(view->emptyState()->shown(), EmptyPane::DropHere);
  view->setDragOver(false);
  shell.services->repo->createNote({.title = "Old"});
  shell.app.bump();
  EXPECT_TRUE(waitUntil([&] { return view->emptyState()->shown() == EmptyPane::NoNoteSelected; }));
}

// One case of the table; `name` is what RowName gives the test as its suffix.
struct EmptyRow {
  const char* name;
  EmptyPaneInput input;
  EmptyPane expected;
};

class EmptyPaneTable : public ::testing::TestWithParam<EmptyRow> {};

// emptyPaneState() depends on its input alone, so these cases need neither a shell nor a window.
TEST_P(EmptyPaneTable, ChoosesTheState) { EXPECT_EQ(emptyPaneState(GetParam().input), GetParam().expected); }

// An unknown count shows nothing, as a welcome would be wrong if notes turned up. A drag wins over
// both zero and 3 notes. Zero notes mean Welcome only without a search and outside the trash, and
// FirstSync needs an account as well as a running sync.
INSTANTIATE_TEST_SUITE_P(
    States, EmptyPaneTable,
    ::testing::Values(
        EmptyRow{"countUnknown", {.totalNotes = std::nullopt}, EmptyPane::Nothing},
        EmptyRow{"firstRun", {.totalNotes = 0}, EmptyPane::Welcome},
        EmptyRow{"firstRunDragging", {.totalNotes = 0, .dragOver = true}, EmptyPane::DropHere},
        EmptyRow{"firstSync", {.totalNotes = 0, .hasAccount = true, .syncing = true}, EmptyPane::FirstSync},
        EmptyRow{"syncingWithoutAccount", {.totalNotes = 0, .syncing = true}, EmptyPane::Welcome},
        EmptyRow{"searching", {.totalNotes = 0, .queryBlank = false}, EmptyPane::NoNoteSelected},
        EmptyRow{"inTrash", {.totalNotes = 0, .selection = Selection::trash()}, EmptyPane::NoNoteSelected},
        EmptyRow{"someNotes", {.totalNotes = 3}, EmptyPane::NoNoteSelected},
        EmptyRow{"someNotesDragging", {.totalNotes = 3, .dragOver = true}, EmptyPane::DropHere}),
    kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
