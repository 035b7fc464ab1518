/*
 * Drives a NotePane as a user would, with keys, clicks, focus and resizing, inside a booted shell
 * on a real repository. Changes from elsewhere are written straight to the repository and
 * announced with `app.bump()`. Much of the work finishes on workers and comes back through the
 * event queue, so the tests wait for a result with `waitUntil` instead of checking at once. The
 * sessions' timers are manual and move when a test advances them, while the hand-over of the
 * editor's text runs on real time. The tag name helpers are checked first, without a pane.
 */
#include "ui/note/note_pane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>

#include <tuple>

#include "bridge/timer_queue.h"
#include "ui/dialogs/icon_button.h"
#include "ui/editor/markdown_editor.h"
#include "ui/editor/spell_checker.h"
#include "ui/note/drop_overlay.h"
#include "ui/note/note_view.h"
#include "ui/note/tag_names.h"
#include "ui/preview/hit_targets.h"
#include "ui/preview/preview_view.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

TEST(TagNamesTest, NormalisesAndSuggests) {
  // Leading "#" signs and outer spaces go and inner runs of spaces shrink to one, while the case
  // stays. A lone "#" leaves nothing, which is an empty name.
  EXPECT_EQ(normaliseTagName(QStringLiteral("  ##Deep   work ")), "Deep work");
  EXPECT_EQ(normaliseTagName(QStringLiteral("#")), "");
  const QStringList all = {"alpha", "beta", "gamma", "Work", "homework", "workshop"};
  // With no text typed, the first three names not yet taken come in list order: "beta" is skipped,
  // so "Work" is the third.
  EXPECT_EQ(tagSuggestions(all, {"beta"}, "", 3), (QStringList{"alpha", "gamma", "Work"}));
  // The "#" and the case of the query are ignored. "Work" matches but is taken as "work", so it
  // drops out. "workshop" starts with the query and comes before "homework", which merely contains
  // it and stands earlier in the list.
  EXPECT_EQ(tagSuggestions(all, {"work"}, "#WOR"), (QStringList{"workshop", "homework"}));
}

// The pane is a child of the shell's root widget but is owned by the `unique_ptr`, so it has to go
// before the shell does; deleting it also takes it off the root's list of children.
class NotePaneTest : public ::testing::Test {
 protected:
  NotePaneTest() {
    pane = std::make_unique<NotePane>(shell.app, &timers, &shell.root);
    pane->resize(800, 700);
    // The pane only passes `gone` on and keeps its view, so the handler closes it by opening
    // nothing, standing in for the owner of the pane. The tests that expect a null view depend on
    // this.
    QObject::connect(pane.get(), &NotePane::gone, pane.get(), [this](const QString& id) {
      gone.push_back(id.toStdString());
      pane->open(std::nullopt, FocusIntent::Auto, false);
    });
    shell.root.show();
    // Key input and `hasFocus` need an active window, which no window manager provides in a test
    // run.
    QApplication::setActiveWindow(&shell.root);
  }
  // Members are destroyed in reverse order, so `gone` would go before the pane. Resetting the pane
  // here lets it close while the vector its handler fills still exists.
  ~NotePaneTest() override { pane.reset(); }

  core::Repository& repo() { return *shell.services->repo; }
  // Waits for the session and not just for the view, so the editor is ready for typing on return.
  // It does not suit a trashed note, which gets no session. The check is an EXPECT because ASSERT
  // needs a function that returns void.
  NoteView* openNote(const std::string& id) {
    pane->open(id, FocusIntent::Body, false);
    EXPECT_TRUE(waitUntil([&] { return pane->view() && pane->view()->session(); }));
    return pane->view();
  }

  testing::BootedShell shell;
  bridge::ManualTimerQueue timers;
  std::unique_ptr<NotePane> pane;
  std::vector<std::string> gone;
};

TEST_F(NotePaneTest, TypedTextLandsAfterTheHandOver) {
  const core::Item note = repo().createNote({.title = "Draft", .body = "first"});
  NoteView* view = openNote(note.id);
  // The Body wish of `openNote` put the focus here.
  ASSERT_TRUE(view->editor()->hasFocus());
  view->editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view->editor(), " line");
  // Nothing is handed over while typing goes on.
  EXPECT_EQ(repo().get(note.id)->body, "first");
  // The manual timers have not moved so far, so the body is saved without them.
  ASSERT_TRUE(waitUntil([&] { return repo().get(note.id)->body == "first line"; }));

  // The title waits for its pause, driven by the session's timers.
  QTest::keyClicks(view->titleField(), "!");
  // The title's pause is 150 on the manual clock: at 149 the store must still say "Draft", and the
  // 1 added below completes it.
  timers.advance(149);
  // Gives a save sent too early the real time to reach the store; without the wait the next check
  // could pass before it landed.
  QTest::qWait(50);
  EXPECT_EQ(repo().get(note.id)->title, "Draft");
  timers.advance(1);
  ASSERT_TRUE(waitUntil([&] { return repo().get(note.id)->title == "Draft!"; }));
}

TEST_F(NotePaneTest, SwitchingNotesWithinTheHandOverKeepsTheLastCharacters) {
  const core::Item first = repo().createNote({.title = "One", .body = "a"});
  const core::Item second = repo().createNote({.title = "Two"});
  NoteView* view = openNote(first.id);
  view->editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view->editor(), "bc");
  // The switch follows the keys at once, so "bc" may not have been handed to the session yet.
  // Closing the view has to collect it, or the store would keep "a".
  pane->open(second.id, FocusIntent::Auto, false);
  ASSERT_TRUE(waitUntil([&] { return repo().get(first.id)->body == "abc"; }));
}

TEST_F(NotePaneTest, AnUntouchedNewNoteDisappearsWhenAnotherOpens) {
  const core::Item blank = repo().createNote();
  const core::Item other = repo().createNote({.title = "Other"});
  // The note has neither title nor body and nothing is typed, so closing it flushes and then
  // discards it. That happens on a worker, hence the wait.
  openNote(blank.id);
  pane->open(other.id, FocusIntent::Auto, false);
  ASSERT_TRUE(waitUntil([&] { return !repo().get(blank.id).has_value(); }));
  EXPECT_TRUE(repo().get(other.id).has_value());
}

TEST_F(NotePaneTest, TagsAddOnceWithoutCaseAndRemove) {
  const core::Item note = repo().createNote({.title = "Tagged"});
  repo().setNoteTags(note.id, {"work"});
  NoteView* view = openNote(note.id);
  ASSERT_TRUE(waitUntil([&] { return view->tagNames() == QStringList{"work"}; }));
  // "#Work" names the tag the note already has as "work", so Return adds nothing. In the next
  // entry the comma ends the name just as Return does.
  QTest::keyClicks(view->tagInput(), "#Work");
  QTest::keyClick(view->tagInput(), Qt::Key_Return);
  QTest::keyClicks(view->tagInput(), "home,");
  ASSERT_TRUE(waitUntil([&] { return view->tagNames().size() == 2; }));
  // Two tags in the whole repository show that "Work" was not stored as a tag of its own beside
  // "work".
  EXPECT_EQ(repo().listTags().size(), 2u);
  EXPECT_TRUE(view->tagInput()->text().isEmpty());
}

TEST_F(NotePaneTest, AStoredChangeReplacesAnUnchangedNoteAndTrashElsewhereClosesIt) {
  const core::Item note = repo().createNote({.title = "Shared", .body = "old"});
  NoteView* view = openNote(note.id);
  // Another device's change, as sync would apply it.
  repo().updateNote(note.id, {.body = std::string("from elsewhere")});
  shell.app.bump();
  // Nothing was typed, so the stored text may replace the shown one without a question.
  ASSERT_TRUE(waitUntil([&] { return view->editor()->getDoc() == "from elsewhere"; }));
  repo().moveToTrash(note.id);
  shell.app.bump();
  // Comparing the whole vector also shows that `gone` has come once and for this note.
  ASSERT_TRUE(waitUntil([&] { return gone == std::vector<std::string>{note.id}; }));
  EXPECT_EQ(pane->view(), nullptr);
}

// A pin stored elsewhere turns the pin button: pressed, with the label that undoes it.
TEST_F(NotePaneTest, APinStoredElsewhereTurnsThePinButton) {
  const core::Item note = repo().createNote({.title = "Shared", .body = "text"});
  NoteView* view = openNote(note.id);
  // The button is found by its accessible name, which changes with the pin. It is looked up again
  // at every try because the label it goes by is part of what is being checked.
  const auto pinButton = [&](const QString& label) -> IconButton* {
    for (IconButton* button : view->findChildren<IconButton*>()) {
      if (button->accessibleName() == label) return button;
    }
    return nullptr;
  };
  ASSERT_NE(pinButton(QStringLiteral("Pin")), nullptr);
  // The note starts unpinned, so pinning comes first. The label names what a click would do: a
  // pinned note shows "Unpin".
  for (const auto& [pinned, label] : {std::pair(true, "Unpin"), std::pair(false, "Pin")}) {
    SCOPED_TRACE(label);
    repo().setPinned(note.id, pinned);
    shell.app.bump();
    ASSERT_TRUE(waitUntil([&] {
      IconButton* button = pinButton(QString::fromUtf8(label));
      return button && button->isOn() == pinned;
    }));
  }
}

// The toolbar's pin button pins and unpins the note it shows, with its label following.
TEST_F(NotePaneTest, ThePinButtonPinsAndUnpins) {
  const core::Item note = repo().createNote({.title = "Pinned by click", .body = "text"});
  NoteView* view = openNote(note.id);
  const auto pinButton = [&](const QString& label) -> IconButton* {
    for (IconButton* button : view->findChildren<IconButton*>()) {
      if (button->accessibleName() == label) return button;
    }
    return nullptr;
  };
  // Each row starts from the label the one before ended with, so the second click finds "Unpin".
  for (const auto& [from, to, pinned] : {std::tuple("Pin", "Unpin", true), std::tuple("Unpin", "Pin", false)}) {
    SCOPED_TRACE(from);
    IconButton* button = pinButton(QString::fromUtf8(from));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return repo().get(note.id)->pinnedAt.has_value() == pinned; }));
    // The store changes before the button is sure to follow, so the two are waited for one after
    // the other. No bump is sent from here: the click itself has to bring the button up to date.
    ASSERT_TRUE(waitUntil([&] {
      IconButton* turned = pinButton(QString::fromUtf8(to));
      return turned && turned->isOn() == pinned;
    }));
  }
}

// The notebook selector offers notebooks made while the note is open, under their names
// as they change.
TEST_F(NotePaneTest, TheNotebookSelectorOffersNotebooksMadeWhileOpen) {
  const core::Item note = repo().createNote({.title = "Open", .body = "text"});
  NoteView* view = openNote(note.id);
  auto* selector = view->findChild<QComboBox*>();
  ASSERT_NE(selector, nullptr);
  // The selector must be ready first, or a notebook found later could have come with its first
  // filling.
  ASSERT_TRUE(waitUntil([&] { return selector->isEnabled(); }));
  const auto offers = [&](const QString& title) { return selector->findText(title) >= 0; };
  const core::Item book = repo().createNotebook("Made later");
  shell.app.bump();
  ASSERT_TRUE(waitUntil([&] { return offers("Made later"); }));
  repo().renameNotebook(book.id, "Renamed");
  shell.app.bump();
  // The old name has to disappear as well, so a rename that merely adds an entry would not pass.
  ASSERT_TRUE(waitUntil([&] { return offers("Renamed") && !offers("Made later"); }));
  // The note was put in no notebook, so entries added or renamed must not move the choice off the
  // first one.
  EXPECT_EQ(selector->currentIndex(), 0);
}

// A screen reader finds a name on the text and on the selector's pop-up list.
TEST_F(NotePaneTest, TheTextAndTheNotebookListHaveAccessibleNames) {
  const core::Item note = repo().createNote({.title = "Open", .body = "text"});
  NoteView* view = openNote(note.id);
  auto* selector = view->findChild<QComboBox*>();
  auto* text = view->findChild<QPlainTextEdit*>();
  ASSERT_NE(selector, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->accessibleName(), "Note text (Markdown)");
  // The pop-up list is a widget of its own inside the combo box, so the name of the combo box does
  // not serve for it.
  EXPECT_EQ(selector->view()->accessibleName(), "Notebook");
}

// A preview is a web view, whose sandbox refuses to start as root.
void allowWebViewAsRoot() {
  // The variable is read when the web engine starts, so a test that may show a preview calls this
  // first. It holds for the rest of the process.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// A trashed note restored elsewhere (the trash list) closes its pane, banner and all, as
// the banner's own Restore does.
TEST_F(NotePaneTest, ATrashedNoteRestoredElsewhereClosesItsPane) {
  allowWebViewAsRoot();
  const core::Item note = repo().createNote({.title = "Binned", .body = "text"});
  repo().moveToTrash(note.id);
  // Opened directly and not through `openNote`, which would wait in vain for the session of a
  // trashed note.
  pane->open(note.id, FocusIntent::Auto, false);
  ASSERT_TRUE(waitUntil([&] { return pane->view() && pane->view()->loaded(); }));
  // Makes sure the pane took the note as trashed; otherwise the restore would be no change to
  // react to.
  ASSERT_TRUE(pane->view()->trashed());
  repo().restore(note.id);
  shell.app.bump();
  ASSERT_TRUE(waitUntil([&] { return gone == std::vector<std::string>{note.id}; }));
  EXPECT_EQ(pane->view(), nullptr);
}

// Focusing the empty tag field offers the tags the note lacks; picking one, by Down and
// Return or by a click, adds it and empties the field.
TEST_F(NotePaneTest, APickedTagSuggestionIsAddedByKeyOrClick) {
  // The tags are stored on another note so that they exist without belonging to the open one.
  const core::Item other = repo().createNote({.title = "Other"});
  repo().setNoteTags(other.id, {"alpha", "beta"});
  const core::Item note = repo().createNote({.title = "Untagged"});
  NoteView* view = openNote(note.id);
  QLineEdit* input = view->tagInput();
  QAbstractItemView* popup = input->completer()->popup();
  const auto offered = [&] {
    QStringList names;
    for (int row = 0; row < popup->model()->rowCount(); ++row) names << popup->model()->index(row, 0).data().toString();
    return names;
  };
  // The tags load after the note: focus the field again until they are offered. The
  // offscreen platform leaves a closed popup as the active window.
  const auto focusInput = [&] {
    QApplication::setActiveWindow(view->window());
    // The focus goes to the editor first because focusing a field that already has the focus does
    // nothing, and the suggestions open when focus arrives.
    view->editor()->setFocus(Qt::MouseFocusReason);
    input->setFocus(Qt::MouseFocusReason);
    return popup->isVisible();
  };
  ASSERT_TRUE(waitUntil([&] { return focusInput() && offered() == QStringList({"alpha", "beta"}); }));
  // The first Down moves onto the first row, "alpha", and Return takes it.
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return view->tagNames() == QStringList{"alpha"} && input->text().isEmpty(); }))
      << input->text().toStdString();

  // "alpha" now belongs to the note, so the list offers "beta" alone.
  ASSERT_TRUE(waitUntil([&] { return focusInput() && offered() == QStringList{"beta"}; }));
  const QRect row = popup->visualRect(popup->model()->index(0, 0));
  // An item view takes the mouse on its viewport, and `visualRect` answers in the viewport's
  // coordinates, so the centre of the row can be used as it is.
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(waitUntil([&] {
    return view->tagNames() == QStringList({"alpha", "beta"}) && input->text().isEmpty();
  })) << input->text().toStdString();
}

// Switching to the preview and back leaves the keys with the editor, not with no widget.
TEST_F(NotePaneTest, TheEditorHasTheFocusBackAfterThePreview) {
  allowWebViewAsRoot();
  const core::Item note = repo().createNote({.title = "Seen", .body = "text"});
  NoteView* view = openNote(note.id);
  ASSERT_TRUE(view->editor()->hasFocus());
  pane->setPreview(true);
  // Some widget must take the focus once the preview is shown; with none, keys would go nowhere.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
  EXPECT_FALSE(view->editor()->hasFocus());
  pane->setPreview(false);
  ASSERT_TRUE(waitUntil([&] { return view->editor()->hasFocus(); }));
  view->editor()->moveCursor(QTextCursor::End);
  // The key goes to whichever widget has the focus and not to the editor by name, so the text
  // changes only if the focus really came back.
  QTest::keyClicks(QApplication::focusWidget(), "!");
  EXPECT_EQ(view->editor()->getDoc(), "text!");
}

// A task box toggled in the preview is one more step of the editor's history: undone on
// its own, with the typing before it still undoable.
TEST_F(NotePaneTest, ATaskToggledInThePreviewIsOneUndoableStep) {
  allowWebViewAsRoot();
  const core::Item note = repo().createNote({.title = "Tasks", .body = "- [ ] milk\nbread"});
  NoteView* view = openNote(note.id);
  view->editor()->moveCursor(QTextCursor::End);
  // The "s" is typed just before the preview opens, so it may still be waiting to be handed to the
  // session. The toggle works on the session's body and must find the "s" there.
  QTest::keyClicks(view->editor(), "s");
  pane->setPreview(true);
  auto* preview = view->findChild<PreviewView*>();
  ASSERT_NE(preview, nullptr);
  emit preview->actionPressed(PreviewAction{.kind = PreviewAction::Kind::Task, .line = 0});
  pane->setPreview(false);
  EXPECT_EQ(view->editor()->getDoc(), "- [x] milk\nbreads");
  ASSERT_TRUE(waitUntil([&] { return repo().get(note.id)->body == "- [x] milk\nbreads"; }));
  // The first undo takes back the tick and keeps "breads"; the second takes back the typed "s". If
  // the toggle replaced the whole text outside the history, the second state could not be reached.
  for (const char* undone : {"- [ ] milk\nbreads", "- [ ] milk\nbread"}) {
    SCOPED_TRACE(undone);
    view->undo();
    EXPECT_EQ(view->editor()->getDoc(), undone);
  }
}

// A link the desktop refuses to open is reported in the user's words, not the host's.
TEST_F(NotePaneTest, ARefusedLinkSaysSoPlainly) {
  allowWebViewAsRoot();
  const core::Item note = repo().createNote({.title = "Links", .body = "[here](file:///etc/hostname)"});
  NoteView* view = openNote(note.id);
  pane->setPreview(true);
  auto* preview = view->findChild<PreviewView*>();
  ASSERT_NE(preview, nullptr);
  // The press is again emitted directly, and the toasts are read straight after it without a wait,
  // so the refusal has to be reported before the signal returns.
  emit preview->actionPressed(PreviewAction{.kind = PreviewAction::Kind::Url, .url = "file:///etc/hostname"});
  std::vector<QString> shown;
  for (const Toast& toast : shell.app.toasts().toasts()) shown.push_back(toast.text);
  // Comparing the whole list also rules out a second toast carrying the desktop's own message.
  EXPECT_EQ(shown, std::vector<QString>{"This link couldn’t be opened."});
}

// The stored change is weighed on a worker; what the user types before that answer is
// applied must not be replaced by the stored text.
TEST_F(NotePaneTest, TypingWhileAStoredChangeIsWeighedIsKept) {
  const core::Item note = repo().createNote({.title = "Shared", .body = "old"});
  NoteView* view = openNote(note.id);
  // The cursor is placed before the change is stored, so the keys below land behind "old".
  view->editor()->moveCursor(QTextCursor::End);
  repo().updateNote(note.id, {.body = std::string("from elsewhere")});
  shell.app.bump();
  // The worker has decided; its answer waits in the event queue while keys arrive.
  workPool()->waitForDone();
  // Waiting for the pool runs no events, so the editor still shows "old" when these keys arrive.
  // The answer was decided on "old" and meets "old typed", which means handing over and weighing
  // again instead of showing the stored text.
  QTest::keyClicks(view->editor(), " typed");
  ASSERT_TRUE(waitUntil([&] { return repo().get(note.id)->body == "old typed"; }));
  EXPECT_EQ(view->editor()->getDoc(), "old typed");
}

// The title, the tags and the text share one centred column at every width.
TEST_F(NotePaneTest, TitleTagsAndTextShareTheColumn) {
  const core::Item note = repo().createNote({.title = "Column", .body = "text"});
  NoteView* view = openNote(note.id);
  // The column is at most 620 wide and keeps at least 28 on each side. At 800 that gives (800 -
  // 620) / 2 = 90 and at 1400 it gives 390. At 500 the column no longer fits, so the sides stay at
  // 28 and the text narrows to 444.
  for (const auto& [width, side] : {std::pair(500, 28), std::pair(800, 90), std::pair(1400, 390)}) {
    SCOPED_TRACE(width);
    pane->resize(width, 700);
    QCoreApplication::processEvents();
    const QRect text = view->editor()->viewport()->geometry();
    EXPECT_EQ(text.left(), side);
    // `QRect::right()` is left + width - 1, hence the 1 taken off: at 800 the text ends at 709,
    // and 800 - 1 - 709 = 90.
    EXPECT_EQ(view->editor()->width() - 1 - text.right(), side);
    EXPECT_EQ(view->titleField()->textMargins().left(), side);
    EXPECT_EQ(view->tagInput()->parentWidget()->layout()->contentsMargins().left(), side);
  }
}

// The note pane beside the list at the window's minimum width: the chips wrap onto lines
// inside the bar, and a name longer than a whole line ends in "…", as does the unfocused
// title.
TEST_F(NotePaneTest, InANarrowPaneTagsWrapAndLongNamesAndTheTitleEndInAnEllipsis) {
  const core::Item note =
      repo().createNote({.title = "Lisbon trip with a rather long title that will not fit", .body = "text"});
  // This name alone is meant to be too long for a line; the others have to appear whole.
  const QString longest = QStringLiteral("a-tag-name-much-longer-than-the-narrowest-note-pane-can-show-in-one-line");
  const QStringList names = {"travel", "portugal-and-spain-holidays", "путешествия", "family", "summer", longest};
  std::vector<std::string> tags;
  for (const QString& name : names) tags.push_back(name.toStdString());
  repo().setNoteTags(note.id, tags);
  pane->resize(574, 520);
  NoteView* view = openNote(note.id);
  ASSERT_TRUE(waitUntil([&] { return view->tagNames().size() == names.size(); }));
  QCoreApplication::processEvents();
  // With the focus in the editor the title field is unfocused, which is when it shows the
  // shortened text.
  ASSERT_TRUE(view->editor()->hasFocus());
  const QString title = view->titleField()->shownText();
  // `chopped(1)` takes off the "…", and what remains must be the beginning of the real title.
  EXPECT_TRUE(title.endsWith(QStringLiteral("…")) && note.title.starts_with(title.chopped(1).toStdString()))
      << title.toStdString();

  QWidget* bar = view->tagInput()->parentWidget();
  // Collects the input field and each chip's rectangle for the checks below. A label's parent is
  // its chip, so the chip's place in the bar is what counts, not the label's place in the chip.
  std::vector<QRect> placed{view->tagInput()->geometry()};
  for (const QLabel* label : bar->findChildren<QLabel*>()) {
    const QString shown = label->text();
    SCOPED_TRACE(shown.toStdString());
    // The shown text must fit its label, or it would be cut off without an ellipsis.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    const bool whole = names.contains(shown);
    EXPECT_TRUE(whole || (shown.endsWith(QStringLiteral("…")) && longest.startsWith(shown.chopped(1))));
    placed.push_back(label->parentWidget()->geometry());
  }
  // Six chips and the input field make seven; fewer would mean a tag was dropped instead of
  // wrapped.
  ASSERT_EQ(placed.size(), names.size() + 1);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    EXPECT_TRUE(bar->rect().contains(placed[i])) << i;
    // Comparing each rectangle with those before it covers every pair once, 21 for seven
    // rectangles.
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(placed[i].intersects(placed[j])) << i << " " << j;
  }
  // The editor's top corner is mapped into the view because the editor sits in a parent of its
  // own.
  EXPECT_LT(bar->geometry().bottom(), view->editor()->mapTo(view, QPoint(0, 0)).y())
      << "the wrapped bar pushes the text down";
}

// The bar's buttons format the selected text and leave the focus in the editor.
TEST_F(NotePaneTest, TheFormatBarFormatsTheSelection) {
  const struct {
    const char* button;
    const char* body;
  } cases[] = {{"Bold", "**soup**"}, {"Italic", "*soup*"}, {"Strikethrough", "~~soup~~"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // A new note for each button keeps the marks of one case out of the next.
    const core::Item note = repo().createNote({.title = "Formats", .body = "soup"});
    NoteView* view = openNote(note.id);
    view->editor()->selectAll();
    IconButton* button = nullptr;
    for (IconButton* candidate : view->findChildren<IconButton*>()) {
      // The button is matched by its accessible name, the same text a screen reader would give.
      if (candidate->accessibleName() == c.button) button = candidate;
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(view->editor()->getDoc(), c.body);
    // A button that took the focus on being clicked would send the user's next keys to the bar.
    EXPECT_TRUE(view->editor()->hasFocus());
  }
}

// Files dragged over the window show the drop frame over the note's text.
TEST_F(NotePaneTest, TheDropFrameCoversTheText) {
  const core::Item note = repo().createNote({.title = "Takes files", .body = "text"});
  NoteView* view = openNote(note.id);
  auto* frame = view->findChild<DropOverlay*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->isVisible());
  // The pane passes the call straight to its view, so the frame is checked without waiting.
  pane->setDragOver(true);
  EXPECT_TRUE(frame->isVisible());
  // The frame takes the place of the widget that holds the editor, so it covers the margins around
  // the text as well.
  EXPECT_EQ(frame->geometry(), view->editor()->parentWidget()->geometry());
  pane->setDragOver(false);
  EXPECT_FALSE(frame->isVisible());
}

// A colour with alpha drawn over an opaque one.
QColor over(const QColor& top, const QColor& below) {
  // Each channel is top * a + below * (1 - a): 1.0 at alpha 0.2 over 0.5 gives 0.2 + 0.4 = 0.6.
  // The alpha of `below` is not read, so it must be opaque, and so is the result.
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

// Blending rounds to whole steps, so each channel may be off by up to 2 of 255: 100 matches 102
// but not 103.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The pixel of `view` drawn at `point` of `part`.
QColor drawnAt(NoteView* view, QWidget* part, QPoint point) {
  // The whole view is grabbed, not the part, so that a translucent fill is drawn over what lies
  // beneath it. `view` must be an ancestor of `part` for the mapping, and the point is used as a
  // pixel, which fits a scale factor of 1.
  return view->grab().toImage().pixelColor(part->mapTo(view, point));
}

TEST_F(NotePaneTest, BarsAndEditorFollowTheThemeWithTheirTranslucentColours) {
  const core::Item note = repo().createNote({.title = "Tinted", .body = "text"});
  repo().setNoteTags(note.id, {"work"});
  NoteView* view = openNote(note.id);
  // The tags load after the note, so the chip is waited for before its colour is read.
  ASSERT_TRUE(waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("chip")) != nullptr; }));

  // Going through both modes makes at least one of them a real switch with the note open, so
  // colours fixed when the view was made would show.
  for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
    shell.theme.setPreference(mode == ThemeMode::Dark ? ThemePref::Dark : ThemePref::Light);
    QCoreApplication::processEvents();  // lays out the chips made again
    const ThemePalette& p = themePalette(mode);
    const QColor surface = themeColor(p.surface);
    EXPECT_EQ(view->editor()->palette().color(QPalette::Base), surface);
    EXPECT_EQ(view->editor()->palette().color(QPalette::Text), themeColor(p.text));

    // Inside the rounded ends, clear of icon and text.
    auto* chip = view->findChild<QWidget*>(QStringLiteral("chip"));
    const QColor chipFill = drawnAt(view, chip, {3, chip->height() / 2});
    // The accent colour is translucent, so the pixel is compared with its blend over the surface
    // and not with the palette value itself.
    EXPECT_TRUE(near(chipFill, over(themeColor(p.accentSoft), surface))) << chipFill.name().toStdString();
    auto* segment = view->findChild<QWidget*>(QStringLiteral("segment"));
    // One pixel in from the left edge at half height stays clear of the segment's content.
    const QColor segmentFill = drawnAt(view, segment, {1, segment->height() / 2});
    EXPECT_TRUE(near(segmentFill, over(themeColor(p.hover), surface))) << segmentFill.name().toStdString();
  }
}

TEST_F(NotePaneTest, MisspeltWordsOfTheOpenNoteGetTheThemesUnderline) {
  // Without the dictionary no word could be marked, so the test is skipped instead of failing on
  // such a machine.
  if (!QFileInfo::exists(QStringLiteral("/usr/share/hunspell/en_US.dic"))) {
    GTEST_SKIP() << "no English Hunspell dictionary (hunspell-en-us) installed";
  }
  // The loader is set before the note is opened, so the new editor can get its dictionaries from
  // it.
  shell.app.setSpellCheckerLoader([] { return SpellChecker::load(); });
  shell.theme.setPreference(ThemePref::Dark);
  const core::Item note = repo().createNote({.title = "Spelling", .body = "a wrod here"});
  NoteView* view = openNote(note.id);
  const auto underlined = [&] {
    QStringList words;
    // A syntax highlighter puts its formats on the block's layout and not into the document's own
    // text, so the underline is looked for there.
    for (const QTextLayout::FormatRange& range : view->editor()->document()->firstBlock().layout()->formats()) {
      // Ranges with another style or none belong to other highlighting and are passed over.
      if (range.format.underlineStyle() != QTextCharFormat::SpellCheckUnderline) continue;
      EXPECT_EQ(range.format.underlineColor(), themeColor(themePalette(ThemeMode::Dark).danger));
      // A range counts from the start of its block. This is the first block, so the same numbers
      // fit the whole text: "wrod" starts at 2 and is 4 long.
      words << view->editor()->getDoc().mid(range.start, range.length);
    }
    return words;
  };
  ASSERT_TRUE(waitUntil([&] { return !underlined().isEmpty(); })) << "the dictionaries never reached the editor";
  // The exact list also shows that "a" and "here" stay unmarked.
  EXPECT_EQ(underlined(), QStringList{"wrod"});
}

}  // namespace
}  // namespace kn::ui
