/*
 * Drives the note list from derived rows up to the whole widget and checks what a user would see:
 * order, text, focus, scroll and fit. The first two tests build rows from summaries by hand; the
 * others write to a booted shell's repository and read the answer back through the list's model.
 * Answers come later than the write that causes them, so a test bumps the app or changes the
 * selection or query, then waits for a new answer before it looks. The fixture also plays the
 * window's part: it feeds each open request back as the open note, which the cursor follows.
 */
#include "ui/list/note_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <set>
#include <thread>

#include "testing/row_name.h"
#include "ui/list/note_list_model.h"
#include "ui/list/screen_text.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// Records which rows the view asked for.
class CountingModel : public NoteListModel {
 public:
  using NoteListModel::NoteListModel;
  // Notes the row before passing the request on, so a row counts as asked for whatever the role.
  // Reads through rowAt() bypass this and leave no trace, which lets the test look at a row's
  // title without disturbing the count.
  QVariant data(const QModelIndex& index, int role) const override {
    asked.insert(index.row());
    return NoteListModel::data(index, role);
  }
  // Mutable because data() is const. A set, so the many roles and repaints of one row count once.
  mutable std::set<int> asked;
};

TEST(NoteListModelTest, TenThousandRowsAskOnlyForVisibleOnes) {
  std::vector<core::NoteSummary> notes;
  // Times rise with i and the rows sort newest first, so note i lands in row 9999 - i: row 0 is
  // "Title 9999" and row 9999 is "Title 0". The notes have no title of their own, so it comes from
  // the preview's first line without the "# ", and the detail from the line after it without the
  // asterisks.
  for (int i = 0; i < 10000; ++i) {
    core::NoteSummary note;
    note.id = "note-" + std::to_string(i);
    note.preview = "# Title " + std::to_string(i) + "\nsome **body** text";
    note.updatedAt = 1700000000000 + i;
    notes.push_back(std::move(note));
  }
  ListRows rows = ListRows::notes(std::move(notes), {}, i18n::Language::En, 1700000000000);
  ASSERT_EQ(rows.size(), 10000);
  EXPECT_EQ(rows.at(0).title, "Title 9999");  // newest first
  EXPECT_EQ(rows.at(0).detail, "some body text");

  Theme theme;
  theme.setPreference(ThemePref::Light);
  // The view owns neither its delegate nor its model. Both are declared before it, so they are
  // destroyed after it.
  NoteRowDelegate delegate(theme);
  CountingModel model;
  model.setRows(std::move(rows));
  NoteListView view(&delegate);
  view.setModel(&model);
  view.resize(320, 600);
  view.show();
  // Lets the top rows paint before the scroll. Without this the view could go straight to the
  // bottom and the count would cover one screen of rows instead of two.
  QApplication::processEvents();
  view.scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 10000);
  // A view that painted nothing would also stay under the limit below, so first make sure that it
  // asked for something.
  ASSERT_FALSE(model.asked.empty());
  // The top rows and the bottom rows after the scroll, and not much else.
  EXPECT_LT(model.asked.size(), 200u);
  EXPECT_TRUE(model.asked.count(9999));
  EXPECT_EQ(model.rowAt(9999)->title, "Title 0");
}

// The creation time equals the update time, and a pinned note takes that same time as its pin
// time. Without `pinned` the pin time stays unset.
core::NoteSummary summary(const char* id, const char* title, const char* preview, std::int64_t updatedAt,
                          bool pinned = false) {
  core::NoteSummary note;
  note.id = id;
  note.title = title;
  note.preview = preview;
  note.updatedAt = updatedAt;
  note.createdAt = updatedAt;
  if (pinned) note.pinnedAt = updatedAt;
  return note;
}

// Rows derived late and in any order read as their own notes do, with the time of the
// answer they came in.
TEST(ListRowsTest, RowsAskedInAnyOrderShowTheirOwnNotes) {
  const std::int64_t now = 1700000000000;  // 14 Nov 2023, 22:13 UTC
  const std::int64_t day = 86400000;
  // Given out of order on purpose. "d" is the oldest at 500 days but pinned, so it leads; the rest
  // follow by age: b (1 day), e (2), a (3), c (400). Each covers one source of text: a heading and
  // a checkbox line, a title with no body, a blank title, a body with an image, and a first line
  // one character too long.
  std::vector<core::NoteSummary> notes = {
      summary("a", "", "# Shopping\n- [ ] milk", now - 3 * day),
      summary("b", "Plan", "", now - day),
      summary("c", " ", "", now - 400 * day),
      summary("d", "Pinned", "Plan\nsteps ![x](:/0a1b2c)", now - 500 * day, true),
      summary("e", "", std::string(81, 'w').append("\nrest").c_str(), now - 2 * day),
  };
  const ListRows rows = ListRows::notes(std::move(notes), {}, i18n::Language::En, now);
  struct Expected {
    const char* id;
    const char* title;
    bool untitled;
    const char* detail;
    bool detailEmpty;
  };
  // In the order the rows should have. A null title stands for the long one of "e": its 81 letters
  // are cut to 80 and end in "…". The title of "c" is a single space, which counts as none. "d"
  // has its own title, so its whole preview goes into the detail, with the line break turned into
  // a space and the image dropped.
  const Expected expected[] = {
      {"d", "Pinned", false, "Plan steps", false},
      {"b", "Plan", false, "No additional text", true},
      {"e", nullptr, false, "rest", false},
      {"a", "Shopping", false, "milk", false},
      {"c", "Untitled", true, "No additional text", true},
  };
  // Asked before any row is read through at(), so finding an id must not depend on text derived
  // earlier.
  EXPECT_EQ(rows.indexOf("c"), 4);
  EXPECT_EQ(rows.indexOf("missing"), -1);
  // Last row first, the opposite of the order a view paints in. A row that took its text from its
  // neighbour or from the order of the calls would show the wrong note here.
  for (int i = rows.size() - 1; i >= 0; --i) {
    const ListRow& row = rows.at(i);
    const Expected& want = expected[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(row.id, want.id);
    EXPECT_EQ(row.title, want.title ? QString::fromUtf8(want.title) : QString(80, QLatin1Char('w')) + "…");
    EXPECT_EQ(row.untitled, want.untitled);
    EXPECT_EQ(row.detail, want.detail);
    EXPECT_EQ(row.detailEmpty, want.detailEmpty);
    EXPECT_EQ(row.pinned, i == 0);
  }
  // Counted back from `now`: row 1 is one day old. Row 4 is 400 days old, which is October 2022,
  // so its date needs the year; row 3 is three days old, in the same year as `now`, and leaves it
  // out.
  EXPECT_EQ(rows.at(1).date, "Yesterday");
  EXPECT_TRUE(rows.at(4).date.contains("2022"));  // another year
  EXPECT_FALSE(rows.at(3).date.contains("2023"));
}

class NoteListTest : public ::testing::Test {
 protected:
  NoteListTest() {
    list = std::make_unique<NoteList>(shell.app, shell.modals, new QWidget, &shell.root);
    list->resize(340, 700);
    shell.root.show();
    // A widget has the keyboard focus only in the active window, and the tests check hasFocus().
    QApplication::setActiveWindow(&shell.root);
    connect();
  }
  // Destroys the list while everything it touches still lives: the shell it refers to, its parent
  // widget, and the `opened` and `gone` vectors its signals write to. Those two are declared after
  // the list, so the default order would destroy them first. A test that has already reset the
  // list loses nothing by this.
  ~NoteListTest() override { list.reset(); }

  // The list is the context object of both connections, so they end with it. Passing the id back
  // to setOpenNote() matters for the key tests: Return asks for the editor when the cursor's note
  // is already the open one.
  void connect() {
    QObject::connect(list.get(), &NoteList::openRequested, list.get(), [this](const QString& id, OpenHow how) {
      opened.push_back({id.toStdString(), how});
      list->setOpenNote(id.toStdString());
    });
    QObject::connect(list.get(), &NoteList::noteGone, list.get(),
                     [this](const QString& id) { gone.push_back(id.toStdString()); });
  }
  core::Repository& repo() { return *shell.services->repo; }
  // Waits for the list to show the rows of the data now stored.
  void settle() {
    // Read before the bump, so that the answer it causes is surely counted as new. A first page
    // does not raise the count, so the wait ends with the full rows. A failed assertion leaves
    // this helper, not the test that called it.
    const int before = list->answers();
    shell.app.bump();
    ASSERT_TRUE(waitUntil([&] { return list->answers() > before; }));
  }
  // Reads rows(), which derives the text of every row, so the comparison covers rows the view
  // never painted.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const ListRow& row : list->model()->rows()) out.push_back(row.title.toStdString());
    return out;
  }
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sent straight to the view, whichever widget has the focus. A click is one press and one
    // release, never an auto-repeat.
    QTest::keyClick(list->view(), static_cast<Qt::Key>(key), modifiers);
  }

  testing::BootedShell shell;
  std::unique_ptr<NoteList> list;
  std::vector<std::pair<std::string, OpenHow>> opened;
  std::vector<std::string> gone;
};

TEST_F(NoteListTest, KeysMoveOpenAndTrashFromTheFocusedRow) {
  // Each note a millisecond after the one before: two made in the same millisecond tie,
  // and the newest-first order between them is not this test's business.
  auto after = [&](const core::Item& previous, const char* title) {
    while (repo().now() <= previous.updatedAt) std::this_thread::yield();
    // Called once the clock has passed the previous note's time, so each note is strictly newer
    // and the order C, B, A is certain.
    return repo().createNote({.title = title});
  };
  const core::Item a = repo().createNote({.title = "A"});
  const core::Item b = after(a, "B");
  const core::Item c = after(b, "C");
  settle();
  ASSERT_EQ(titles(), (std::vector<std::string>{"C", "B", "A"}));
  list->view()->setFocus();  // the first row is the tab stop

  // From row 0 (C) to row 1 (B): moving the cursor by key also opens the note. End then goes to A,
  // and Control with Up back to C, which makes three opened notes before Return.
  press(Qt::Key_Down);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.back(), std::pair(b.id, OpenHow::Key));
  press(Qt::Key_End);
  EXPECT_EQ(opened.back(), std::pair(a.id, OpenHow::Key));
  press(Qt::Key_Down);  // stops at the end, opens nothing new
  EXPECT_EQ(opened.size(), 2u);
  press(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(opened.back(), std::pair(c.id, OpenHow::Key));
  bool enterEditor = false;
  QObject::connect(list.get(), &NoteList::enterEditorRequested, [&] { enterEditor = true; });
  press(Qt::Key_Return);  // on the open note
  EXPECT_TRUE(enterEditor);
  EXPECT_EQ(opened.size(), 3u);

  // Delete trashes the cursor row and opens the neighbour.
  press(Qt::Key_Delete);
  // The repository changes first and the rows follow with the next answer, so the two are waited
  // for separately. The cursor was on C in row 0, and its neighbour is the next row, B.
  ASSERT_TRUE(waitUntil([&] { return repo().get(c.id)->trashedAt.has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"B", "A"}; }));
  EXPECT_EQ(opened.back(), std::pair(b.id, OpenHow::Key));
  EXPECT_FALSE(repo().get(b.id)->trashedAt.has_value());

  // Down to the last row, then trash the last two: the search field gets the focus.
  press(Qt::Key_Down);
  // The cursor is now on A, the last row. With nothing after it, the neighbour is the row before,
  // so B opens again.
  press(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"B"}; }));
  EXPECT_EQ(opened.back(), std::pair(b.id, OpenHow::Key));
  list->view()->setFocus();
  press(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return titles().empty(); }));
  // C and A each left a neighbour to open, so neither was reported gone. B was the last note and
  // had none.
  EXPECT_EQ(gone, std::vector<std::string>{b.id});
  EXPECT_TRUE(list->searchField()->hasFocus());
  EXPECT_EQ(list->emptyStateTitle(), "No notes yet");
}

TEST_F(NoteListTest, AHeldDeleteTrashesOneNote) {
  repo().createNote({.title = "A"});
  repo().createNote({.title = "B"});
  settle();
  list->view()->setFocus();
  press(Qt::Key_Down);
  QKeyEvent first(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // The last argument marks the event as an auto-repeat, as a held key sends it. All three events
  // are delivered at once, before the event loop can bring an answer that removes the first row.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(list->view(), &first);
  QApplication::sendEvent(list->view(), &repeat);
  QApplication::sendEvent(list->view(), &repeat);
  ASSERT_TRUE(waitUntil([&] { return titles().size() == 1; }));
  // One more full answer, so a second note trashed by a repeat would have had time to show. Two
  // notes were made, so a repeat that worked would leave a count of 2.
  settle();
  EXPECT_EQ(repo().counts().trash, 1);
}

TEST_F(NoteListTest, TrashAndRestoreThroughTheContextActions) {
  const core::Item note = repo().createNote({.title = "Keep me"});
  settle();
  std::vector<MenuItem> menu = list->rowMenu(0);
  // An assertion that stops the test, because the entries below are reached by index. Running an
  // entry does what choosing it does, without opening a menu.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].label, "Pin");
  EXPECT_TRUE(menu[3].danger);
  menu[3].run();  // Move to Trash
  ASSERT_TRUE(waitUntil([&] { return !gone.empty(); }));
  EXPECT_EQ(gone, std::vector<std::string>{note.id});
  EXPECT_TRUE(repo().get(note.id)->trashedAt.has_value());
  ASSERT_TRUE(waitUntil([&] { return list->emptyStateTitle() == "No notes yet"; }));

  list->setSelection(Selection::trash());
  ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 1; }));
  EXPECT_EQ(list->headerTitle(), "Trash");
  EXPECT_EQ(list->model()->rows()[0].detail, "Will be deleted in 30 days");
  std::vector<MenuItem> trashMenu = list->rowMenu(0);
  ASSERT_EQ(trashMenu.size(), 3u);
  EXPECT_EQ(trashMenu[0].label, "Restore");
  trashMenu[0].run();
  ASSERT_TRUE(waitUntil([&] { return !repo().get(note.id)->trashedAt.has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return list->emptyStateTitle() == "Trash is empty"; }));
  bool toasted = false;
  // Looks through the whole queue, since the toast of the earlier move to the trash may still be
  // in it.
  for (const Toast& toast : shell.app.toasts().toasts()) toasted = toasted || toast.text == "Note restored";
  EXPECT_TRUE(toasted);
}

// The list may be gone (the window locked or closed) while the toast still offers Undo.
TEST_F(NoteListTest, TheUndoOfATrashedNoteOutlivesTheList) {
  const core::Item note = repo().createNote({.title = "Keep me"});
  settle();
  list->rowMenu(0)[3].run();  // Move to Trash
  ASSERT_TRUE(waitUntil([&] { return !gone.empty(); }));
  // From here the Undo action must work without the widget that made it. What follows goes through
  // the app's toast queue and the repository alone.
  list.reset();
  const std::vector<Toast>& toasts = shell.app.toasts().toasts();
  const auto undo =
      std::find_if(toasts.begin(), toasts.end(), [](const Toast& toast) { return toast.action.has_value(); });
  ASSERT_NE(undo, toasts.end());
  EXPECT_EQ(undo->text, "Note moved to Trash");
  EXPECT_EQ(undo->action->label, "Undo");
  shell.app.toasts().runAction(undo->id);
  ASSERT_TRUE(waitUntil([&] { return !repo().get(note.id)->trashedAt.has_value(); }));
}

// Rows keep their text once painted; a change to a note, its pin or the language shows in
// the next answer, never the text painted before.
TEST_F(NoteListTest, APaintedRowFollowsChangesOfItsNote) {
  const core::Item draft = repo().createNote({.title = "Draft", .body = "first words"});
  const core::Item other = repo().createNote({.title = "Other", .body = ""});
  settle();
  // Paints now, so the text of both rows has been derived before the note changes. Otherwise stale
  // text could not show up.
  list->view()->viewport()->repaint();
  ASSERT_EQ(titles(), (std::vector<std::string>{"Other", "Draft"}));
  EXPECT_EQ(list->model()->rowAt(1)->detail, "first words");

  // An empty title clears the stored one, so the row falls back to the body: the heading becomes
  // the title and the next line the detail. The pin then moves the note from row 1 to row 0.
  repo().updateNote(draft.id, {.title = std::string(), .body = std::string("# Final\nsecond words")});
  repo().setPinned(draft.id, true);
  settle();
  list->view()->viewport()->repaint();
  const ListRow* row = list->model()->rowAt(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id.toStdString(), draft.id);
  EXPECT_EQ(row->title, "Final");
  EXPECT_EQ(row->detail, "second words");
  EXPECT_TRUE(row->pinned);
  EXPECT_EQ(list->model()->indexOf(QString::fromStdString(other.id)), 1);

  repo().updateNote(other.id, {.title = std::string()});
  const int before = list->answers();
  shell.texts.setLanguage(i18n::Language::Ru);
  shell.app.bump();
  // Waits for the text as well as the count, since an answer may come that does not have the new
  // language yet. The row is checked for null because the model may have no second row at that
  // moment.
  ASSERT_TRUE(waitUntil([&] {
    const ListRow* untitled = list->model()->rowAt(1);
    return list->answers() > before && untitled && untitled->title == "Без названия";
  }));
  EXPECT_EQ(list->model()->rowAt(1)->detail, "Без дополнительного текста");
  shell.texts.setLanguage(i18n::Language::En);
}

// More notes than a first page: choosing a list shows its first rows, then all of them,
// keeping the cursor and the scroll that the first page was given meanwhile.
TEST_F(NoteListTest, ALongListShowsAFirstPageThenAllItsRows) {
  const core::Item book = repo().createNotebook("Long");
  constexpr int kNotes = 230;
  // One transaction with fixed times a millisecond apart, so the order has no ties. Note 0 is
  // pinned and leads, then come 229, 228 and so on down to 1: row 150 is "Note 80", and the first
  // page of 200 ends with "Note 31".
  shell.services->store->transact([&](core::StoreTransaction& tx) {
    for (int n = 0; n < kNotes; ++n) {
      // The oldest note is pinned: the first page starts with it all the same.
      const core::Item note = core::newNote({.notebookId = book.id,
                                             .title = "Note " + std::to_string(n),
                                             .pinnedAt = n == 0 ? std::optional<std::int64_t>(1) : std::nullopt},
                                            {.now = 1700000000000 + n});
      tx.put(note.id, {note, std::nullopt, core::PendingChange{}});
    }
  });
  for (const Selection& selection : {Selection::notebook(book.id), Selection::all()}) {
    SCOPED_TRACE(selection.kind == Selection::Kind::All ? "all notes" : "notebook");
    std::vector<int> shown;
    std::vector<std::string> page;
    QString header;
    int scroll = -1;
    // Connected before the selection changes, so the first page is not missed. It fires for the
    // page and again for the full rows, but acts on the page alone: it moves the cursor and the
    // scroll in between, as a quick user would.
    QMetaObject::Connection watch = QObject::connect(list.get(), &NoteList::rowsShown, list.get(), [&] {
      shown.push_back(list->model()->rowCount());
      if (shown.size() != 1) return;
      page = titles();
      header = list->headerTitle();
      list->setOpenNote(list->model()->rowAt(150)->id.toStdString());
      list->view()->scrollTo(list->model()->index(150), QAbstractItemView::PositionAtTop);
      scroll = list->view()->verticalScrollBar()->value();
    });
    const int before = list->answers();
    list->setSelection(selection);
    ASSERT_TRUE(waitUntil([&] { return list->answers() > before; }));
    // The handler holds references to this round's variables, so it must go before they do; the
    // next round's answers would otherwise write to dead ones.
    QObject::disconnect(watch);

    EXPECT_EQ(shown, (std::vector<int>{200, kNotes}));
    const std::vector<std::string> all = titles();
    ASSERT_EQ(page.size(), 200u);
    EXPECT_EQ(page.front(), "Note 0");
    EXPECT_EQ(page, std::vector<std::string>(all.begin(), all.begin() + 200));
    EXPECT_EQ(header, selection.kind == Selection::Kind::All ? "All notes" : "Long");
    EXPECT_EQ(list->view()->currentIndex().row(), 150);
    EXPECT_GT(scroll, 0);
    EXPECT_EQ(list->view()->verticalScrollBar()->value(), scroll);
  }

  // A change of the data keeps the rows shown until all of the new ones come.
  std::vector<int> shown;
  QObject::connect(list.get(), &NoteList::rowsShown, list.get(), [&] { shown.push_back(list->model()->rowCount()); });
  repo().createNote({.title = "Newest"});
  settle();
  // A single entry of 231: no page of 200 came before it, which would have cut the list short for
  // a moment.
  EXPECT_EQ(shown, std::vector<int>{kNotes + 1});
}

// A new search opens its hits at the top whatever the list before was scrolled to; the
// same list shown again after a change of its data stays where it was.
TEST_F(NoteListTest, ANewListStartsAtTheTopAndARefreshKeepsItsPlace) {
  shell.services->store->transact([&](core::StoreTransaction& tx) {
    // Every note matches both searches below, so each answer has 60 rows. A scroll value of 0 then
    // means that the list went to its top, not that it became too short to scroll.
    for (int n = 0; n < 60; ++n) {
      const core::Item note =
          core::newNote({.title = "Note " + std::to_string(n), .body = "shared word"}, {.now = 1700000000000 + n});
      tx.put(note.id, {note, std::nullopt, core::PendingChange{}});
    }
  });
  settle();
  QScrollBar* bar = list->view()->verticalScrollBar();
  const auto scrollDown = [&] {
    list->view()->scrollToBottom();
    // A list that never left the top would pass the checks for 0 without proving anything.
    ASSERT_GT(bar->value(), 0);
  };
  scrollDown();
  int before = list->answers();
  list->setQuery("shared");
  ASSERT_TRUE(waitUntil([&] { return list->answers() > before && titles().size() == 60; }));
  EXPECT_EQ(bar->value(), 0);

  scrollDown();
  const int kept = bar->value();
  repo().updateNote(list->model()->rowAt(59)->id.toStdString(), {.body = std::string("shared word again")});
  settle();
  EXPECT_EQ(bar->value(), kept);

  before = list->answers();
  list->setQuery("word");
  ASSERT_TRUE(waitUntil([&] { return list->answers() > before; }));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(NoteListTest, SearchInANotebookNamesItAndSwitchesScope) {
  const core::Item work = repo().createNotebook("Work \"Q1\"");
  repo().createNote({.notebookId = work.id, .title = "Plan", .body = "quarterly budget"});
  repo().createNote({.title = "Home", .body = "budget for the kitchen"});
  list->setSelection(Selection::notebook(work.id));
  settle();
  EXPECT_EQ(list->headerTitle(), "Work \"Q1\"");
  list->setQuery("budget");
  ASSERT_TRUE(waitUntil([&] { return list->headerTitle() == "Search in “Work \"Q1\"”"; }));
  // The hit's snippet carries the highlight marks.
  ASSERT_TRUE(waitUntil([&] {
    return titles() == std::vector<std::string>{"Plan"} && list->model()->rows()[0].kind == ListRow::Kind::Hit;
  }));
  // The literal is split because a hex escape takes every hex digit after it: joined, the "b" of
  // "budget" would become part of the escape. The two marks enclose the matched word.
  EXPECT_EQ(list->model()->rows()[0].detail, QStringLiteral("quarterly \x01"
                                                            "budget\x02"));
  list->setSearchEverywhere(true);
  ASSERT_TRUE(waitUntil([&] { return titles().size() == 2; }));
  EXPECT_EQ(list->headerTitle(), "Search all notes");
}

// At the window's narrowest list and wider, in both languages: the title is whole or ends
// in "…" within its label, also after the list narrows, and "Empty Trash" never leaves the
// trash's title cut short.
TEST_F(NoteListTest, TheHeaderTitleFitsAtEveryWidth) {
  const core::Item trip = repo().createNotebook("Summer trip to the coast of Portugal and Spain");
  repo().createNote({.notebookId = trip.id, .title = "Plan"});
  const core::Item old = repo().createNote({.title = "Old"});
  repo().moveToTrash(old.id);
  for (const i18n::Language language : {i18n::Language::En, i18n::Language::Ru}) {
    shell.texts.setLanguage(language);
    for (const int width : {600, 246}) {
      SCOPED_TRACE(std::string(language == i18n::Language::Ru ? "ru " : "en ") + std::to_string(width));
      for (const Selection& selection : {Selection::notebook(trip.id), Selection::trash()}) {
        list->setSelection(selection);
        settle();
        // Resized after the answer has come, so the title has to be fitted again by the resize
        // alone. Each round ends at 600, so the 246 case always starts from a wide list.
        list->resize(width, 700);
        QApplication::processEvents();
        const auto* title = list->findChild<QLabel*>(QStringLiteral("listTitle"));
        ASSERT_NE(title, nullptr);
        const QString shown = title->text();
        const QString full = list->headerTitle();
        EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width()) << shown.toStdString();
        // Either the whole title, or a beginning of it followed by "…": "Summer tr…" without its
        // last character must be how the full title starts.
        EXPECT_TRUE(shown == full || (shown.endsWith(QStringLiteral("…")) && full.startsWith(shown.chopped(1))))
            << shown.toStdString();
        if (selection == Selection::trash()) {
          EXPECT_EQ(shown, full) << "the trash's title is never cut";
          QPushButton* emptyTrash = nullptr;
          // Found by its text in the current language.
          for (QPushButton* button : list->findChildren<QPushButton*>())
            if (button->text() == screenText(shell.texts, "trash.emptyLabel")) emptyTrash = button;
          ASSERT_NE(emptyTrash, nullptr);
          EXPECT_TRUE(emptyTrash->isVisible());
          // In the list's own coordinates, because the title and the button may sit in different
          // parents and their own positions could not be compared.
          const auto place = [&](const QWidget* widget) {
            return QRect(widget->mapTo(list.get(), QPoint()), widget->size());
          };
          // A move under the title lays the header out once more.
          EXPECT_TRUE(waitUntil([&] { return !place(emptyTrash).intersects(place(title)); }));
          EXPECT_TRUE(list->rect().contains(place(emptyTrash)));
        }
        list->resize(600, 700);
        QApplication::processEvents();
      }
    }
  }
}

struct EmptyTextRow {
  const char* name;
  i18n::Language language;
  int width;
  const char* notebook;
};

constexpr const char* kTrip = "Summer trip to the coast of Portugal";
constexpr const char* kLongTrip = "Grandmother's recipes and travel notes from Portugal and Spain";

// Adds the parameter to the existing fixture, so each case gets its own booted shell and list.
class NoteListEmptyTextTest : public NoteListTest, public ::testing::WithParamInterface<EmptyTextRow> {};

// The text of an empty search answer is shown whole: every wrapped line fits its label.
TEST_P(NoteListEmptyTextTest, TheSearchEmptyStateShowsItsWholeText) {
  shell.texts.setLanguage(GetParam().language);
  const core::Item trip = repo().createNotebook(GetParam().notebook);
  repo().createNote({.notebookId = trip.id, .title = "Plan", .body = "ferries"});
  list->resize(GetParam().width, 700);
  for (const Selection& selection : {Selection::notebook(trip.id), Selection::all()}) {
    list->setSelection(selection);
    settle();
    // Matches neither the note's title nor its body, so both scopes come back empty.
    list->setQuery("zeppelin");
    QLabel* text = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      // Looked up again at each poll, as the label may not exist or be visible until the empty
      // answer has come.
      text = list->findChild<QLabel*>(QStringLiteral("emptyText"));
      return text && text->isVisible();
    }));
    QApplication::processEvents();
    // heightForWidth() is the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines. The width limit holds in the wide case too, where the
    // list has 600 to offer.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    EXPECT_LE(text->width(), 280);
    // Ends the search, so the next selection starts from its plain list.
    list->setQuery("");
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, NoteListEmptyTextTest,
                         ::testing::Values(EmptyTextRow{"EnglishNarrow", i18n::Language::En, 260, kTrip},
                                           EmptyTextRow{"RussianNarrow", i18n::Language::Ru, 260, kTrip},
                                           EmptyTextRow{"RussianWide", i18n::Language::Ru, 600, kTrip},
                                           // The narrowest list: the text wraps into more lines.
                                           EmptyTextRow{"EnglishNarrowestLong", i18n::Language::En, 246, kLongTrip},
                                           EmptyTextRow{"RussianNarrowestLong", i18n::Language::Ru, 246, kLongTrip}),
                         kn::testing::RowName());

}  // namespace
}  // namespace kn::ui
