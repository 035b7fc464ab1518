/*
 * Drives a Sidebar inside a booted shell with its own repository: the tests change notebooks, tags
 * and notes, then read the rows, the model's signals and the selections the sidebar announced.
 * Answers to repository changes arrive later through the work pool, so `settle` has to stand
 * between a change made directly in the repository and a look at the rows. Actions started in the
 * sidebar itself, through prompts, menus and confirm dialogs, are awaited by their visible result
 * instead. A ModelLog is made after the setup has settled, so that it holds only what the tested
 * change caused.
 */
#include "ui/sidebar/sidebar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <map>
#include <set>

#include "testing/row_name.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/shell/shell_test_support.h"
#include "ui/shell/work_pool.h"
#include "ui/sidebar/sidebar_view.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// What the model reported, by the keys of the lines concerned.
struct ModelLog {
  // Keys are looked up inside each handler, because row numbers mean something only at the moment
  // of the signal. The handlers capture `this` and are tied to the model's lifetime, so a log must
  // stay where it was built and outlive the last change of the model.
  explicit ModelLog(const SidebarModel& model) {
    auto keysOf = [&model](int first, int last) {
      std::vector<std::string> keys;
      for (int row = first; row <= last; ++row) keys.push_back(model.entryAt(row)->key);
      return keys;
    };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [this, keysOf](const QModelIndex& from, const QModelIndex& to) {
                       for (std::string& key : keysOf(from.row(), to.row())) changed.insert(std::move(key));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [this, keysOf](const QModelIndex&, int first, int last) {
                       for (std::string& key : keysOf(first, last)) inserted.insert(std::move(key));
                     });
    // Listens before the removal and not after it: once the rows are gone, their keys can no
    // longer be read from the model.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &model,
                     [this, keysOf](const QModelIndex&, int first, int last) {
                       for (std::string& key : keysOf(first, last)) removed.insert(std::move(key));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model, [this] { ++moves; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    // Counted with the resets, since a layout change does not say which rows were inserted,
    // removed or moved either, and the diff is expected to do without both.
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, [this] { ++resets; });
  }
  std::set<std::string> changed, inserted, removed;
  int moves = 0;
  int resets = 0;
};

// Shared setup: a shown shell window with the sidebar as its child. Each announced selection is
// recorded in `chosen` and handed back through setSelection, so a test that sees a new entry there
// can go on to check the marked row.
class SidebarTest : public ::testing::Test {
 protected:
  SidebarTest() {
    sidebar = std::make_unique<Sidebar>(shell.app, shell.modals, &shell.root);
    // A fixed size keeps pixel offsets and scrolling repeatable; 700 high is too little for the
    // sixty tags of the scroll test, which relies on that.
    sidebar->resize(240, 700);
    QObject::connect(sidebar.get(), &Sidebar::selectionChosen, sidebar.get(), [this](const Selection& selection) {
      chosen.push_back(selection);
      sidebar->setSelection(selection);
    });
    shell.root.show();
    // Focus checks such as hasFocus hold only in the active window.
    QApplication::setActiveWindow(&shell.root);
  }
  // Destroys the sidebar while `chosen`, which its handler writes to, and the shell that is its
  // parent both still exist. Left to the members' own order, `chosen` would go first.
  ~SidebarTest() override { sidebar.reset(); }

  core::Repository& repo() { return *shell.services->repo; }
  // Brings the rows up to date after a repository change. The number of answers is read before the
  // bump, so an answer that comes at once still counts as new.
  void settle() {
    const int before = sidebar->answers();
    shell.app.bump();
    ASSERT_TRUE(waitUntil([&] { return sidebar->answers() > before; }));
    // The first query may answer before the bumped one: let that one land too, or it
    // changes the rows under the test.
    workPool()->waitForDone();
    // A finished job may have left its answer as a queued event for this thread; it has to be
    // delivered before the rows are read.
    QApplication::processEvents();
  }
  // The rows as "label=count".
  std::vector<std::string> shown() {
    // rows() holds the choosable lines only, so heads and empty texts do not appear in the result;
    // row() finds those by key.
    std::vector<std::string> out;
    for (const SideEntry& row : sidebar->rows()) out.push_back(row.label.toStdString() + "=" + row.count.toStdString());
    return out;
  }
  // A real click on the line `key`, at `offset` from its left edge (its middle when none).
  void click(const std::string& key, std::optional<int> offset = {}) {
    // Scrolls the line into view first, since a click outside the visible part would miss it. An
    // empty rectangle means that no such line is shown.
    const QRect rect = sidebar->revealRow(key);
    ASSERT_FALSE(rect.isEmpty()) << key;
    const QPoint at = offset ? QPoint(rect.left() + *offset, rect.center().y()) : rect.center();
    // The viewport is the target because an item view receives its mouse events there, and the
    // rectangle is in its coordinates.
    QTest::mouseClick(sidebar->view()->viewport(), Qt::LeftButton, {}, at);
  }
  void key(Qt::Key key) { QTest::keyClick(sidebar->view(), key); }
  // Null when nothing is open or when the top dialog is of another type, so callers assert on it
  // before use.
  PromptDialog* prompt() { return qobject_cast<PromptDialog*>(shell.modals.top()); }

  testing::BootedShell shell;
  std::unique_ptr<Sidebar> sidebar;
  std::vector<Selection> chosen;
};

TEST_F(SidebarTest, TreeAndCountsFollowCreatingNestingAndTrashing) {
  settle();
  // A zero count is written out for "All notes" but left empty for the trash.
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=0", "Trash="}));
  EXPECT_NE(sidebar->row("empty:notebooks"), nullptr);
  EXPECT_NE(sidebar->row("empty:tags"), nullptr);

  // New notebook through the prompt, chosen once created.
  sidebar->promptNewNotebook();
  ASSERT_NE(prompt(), nullptr);
  prompt()->field()->setText("Work");
  prompt()->submit();
  // Creation finishes later, and the choice may be announced before the new row is listed, so the
  // two are awaited one after the other.
  ASSERT_TRUE(waitUntil([&] { return !chosen.empty(); }));
  const std::string work = chosen.back().id;
  ASSERT_TRUE(waitUntil([&] { return sidebar->row("notebook:" + work) != nullptr; }));
  EXPECT_EQ(sidebar->row("empty:notebooks"), nullptr);

  // Nested through the context menu.
  std::vector<MenuItem> menu = sidebar->notebookMenu(work);
  // The steps below pick menu items by position, 1 for nesting and 3 for trashing, so the size is
  // pinned first.
  ASSERT_EQ(menu.size(), 4u);
  menu[1].run();
  ASSERT_NE(prompt(), nullptr);
  EXPECT_EQ(prompt()->title(), "Nested notebook");
  prompt()->field()->setText("Q1");
  prompt()->submit();
  ASSERT_TRUE(waitUntil([&] { return chosen.size() == 2; }));
  const std::string q1 = chosen.back().id;
  repo().createNote({.notebookId = q1, .title = "Plan"});
  repo().createNote({.notebookId = work, .title = "Notes"});
  repo().createNote({.notebookId = work, .title = "More"});
  settle();
  // A notebook counts its own notes only: "Work" shows 2 although "Plan" lies in the nested "Q1",
  // while "All notes" counts all 3.
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=3", "Work=2", "Q1=1", "Trash="}));
  EXPECT_TRUE(sidebar->row("notebook:" + q1)->selected);
  EXPECT_EQ(sidebar->row("notebook:" + q1)->depth, 1);

  // The twisty (10 padding + 6 indent + half its 14) collapses and expands without choosing.
  const int twisty = 10 + 6 + 7;
  click("notebook:" + work, twisty);
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=3", "Work=2", "Trash="}));
  EXPECT_TRUE(sidebar->row("notebook:" + work)->collapsed);
  EXPECT_EQ(chosen.size(), 2u);
  click("notebook:" + work, twisty);
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=3", "Work=2", "Q1=1", "Trash="}));
  // The selected row was hidden while its parent was collapsed; it comes back still marked, and
  // the two twisty clicks have announced no selection.
  EXPECT_TRUE(sidebar->row("notebook:" + q1)->selected);
  EXPECT_EQ(chosen.size(), 2u);
  // With no offset the click lands in the middle of the row, well to the right of the twisty, and
  // so chooses the notebook.
  click("notebook:" + work);
  EXPECT_EQ(chosen.back(), Selection::notebook(work));

  // Trashing the parent takes the child and the notes along; one trash group.
  QString trashed;
  QObject::connect(sidebar.get(), &Sidebar::notebookTrashed, [&](const QString& id) { trashed = id; });
  sidebar->notebookMenu(work)[3].run();
  auto* confirm = qobject_cast<ConfirmDialog*>(shell.modals.top());
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Move notebook “Work” to Trash?");
  // With the focus on Cancel, a Space pressed at once backs out and does not trash the notebook.
  EXPECT_TRUE(confirm->cancelButton()->hasFocus());
  confirm->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !trashed.isEmpty(); }));
  EXPECT_EQ(trashed.toStdString(), work);
  settle();
  // Two notebooks and three notes went, yet the trash counts 1, because what was trashed together
  // forms one group.
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=0", "Trash=1"}));
}

// "All notes" is the list shown from the start; its line shows as selected before a click.
TEST_F(SidebarTest, AllNotesShowsAsSelectedFromTheStart) {
  settle();
  // Collects every marked key, so the comparison also shows that no second line is marked.
  const auto selected = [&] {
    std::vector<std::string> keys;
    for (const SideEntry& entry : sidebar->rows()) {
      if (entry.selected) keys.push_back(entry.key);
    }
    return keys;
  };
  EXPECT_EQ(selected(), std::vector<std::string>{"all"});
}

TEST_F(SidebarTest, DeletingTheSelectedTagFallsBackToAllNotes) {
  const core::Item note = repo().createNote({.title = "Tagged"});
  repo().setNoteTags(note.id, {"work"});
  settle();
  const core::Item tag = repo().listTags().at(0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=1", "work=1", "Trash="}));
  click("tag:" + tag.id);
  ASSERT_EQ(chosen.back(), Selection::tag(tag.id));
  sidebar->tagMenu(tag.id)[1].run();
  auto* confirm = qobject_cast<ConfirmDialog*>(shell.modals.top());
  ASSERT_NE(confirm, nullptr);
  confirm->confirmButton()->click();
  // The last choice is the tag until the deletion has gone through, so this wait cannot end early.
  ASSERT_TRUE(waitUntil([&] { return chosen.back() == Selection::all(); }));
  EXPECT_TRUE(repo().listTags().empty());
  EXPECT_EQ(sidebar->syncText(), "Stored on this computer only");
}

TEST_F(SidebarTest, ArrowKeysWalkTheRowsAndSkipTheHeads) {
  repo().createNotebook("Alpha");
  repo().createNotebook("Beta");
  settle();
  // A copy in display order: "All notes", Alpha, Beta, Trash. Indexes 1 and 2 below are therefore
  // the two notebooks.
  const std::vector<SideEntry> rows = sidebar->rows();
  ASSERT_EQ(rows.size(), 4u);
  sidebar->focusSelected();
  EXPECT_TRUE(sidebar->view()->hasFocus());
  EXPECT_EQ(sidebar->currentKey(), "all");
  // There is no row above the first, so the cursor stays; Down on the last row is checked the same
  // way further on.
  key(Qt::Key_Up);
  EXPECT_EQ(sidebar->currentKey(), "all");
  key(Qt::Key_Down);  // past the notebooks' head
  EXPECT_EQ(sidebar->currentKey(), rows[1].key);
  key(Qt::Key_End);
  EXPECT_EQ(sidebar->currentKey(), "trash");
  key(Qt::Key_Up);  // past the rule, the tags' head and its empty text
  EXPECT_EQ(sidebar->currentKey(), rows[2].key);
  key(Qt::Key_Home);
  EXPECT_EQ(sidebar->currentKey(), "all");
  key(Qt::Key_End);
  key(Qt::Key_Down);
  EXPECT_EQ(sidebar->currentKey(), "trash");
  // Walking moves only the cursor. A selection is announced once Return is pressed.
  EXPECT_TRUE(chosen.empty());
  key(Qt::Key_Return);
  EXPECT_EQ(chosen.back(), Selection::trash());
}

TEST_F(SidebarTest, ACountChangeRepaintsItsRowsOnlyAndKeepsCollapseSelectionCursorAndScroll) {
  const core::Item parent = repo().createNotebook("Parent");
  repo().createNotebook("Child", parent.id);
  const core::Item other = repo().createNotebook("Other");
  std::vector<std::string> names;
  // Sixty tags, "tag100" to "tag159", make the list longer than the view. Equal length keeps the
  // order by name the same as the order by number.
  for (int i = 0; i < 60; ++i) names.push_back("tag" + std::to_string(100 + i));
  const core::Item tagged = repo().createNote({.title = "Tagged"});
  repo().setNoteTags(tagged.id, names);
  settle();
  sidebar->setCollapsed(parent.id, true);
  const std::string selectedKey = "tag:" + repo().listTags().at(30).id;
  click(selectedKey);
  // Scrolls to the end without moving the cursor, so scroll position and cursor can be checked as
  // two separate things below.
  sidebar->revealRow("trash");
  QScrollBar* scroll = sidebar->view()->verticalScrollBar();
  ASSERT_GT(scroll->value(), 0);
  const int scrolled = scroll->value();
  const std::vector<std::string> before = shown();

  ModelLog log(sidebar->model());
  repo().createNote({.notebookId = other.id, .title = "New"});
  settle();

  // One new note in "Other" changes two counts, "All notes" from 1 to 2 and "Other" from 0 to 1.
  // The other rows must not be reported at all.
  EXPECT_EQ(log.changed, (std::set<std::string>{"all", "notebook:" + other.id}));
  EXPECT_TRUE(log.inserted.empty());
  EXPECT_TRUE(log.removed.empty());
  EXPECT_EQ(log.moves, 0);
  EXPECT_EQ(log.resets, 0);
  EXPECT_EQ(sidebar->row("notebook:" + other.id)->count, "1");
  EXPECT_EQ(sidebar->row("all")->count, "2");
  EXPECT_EQ(shown().size(), before.size());
  EXPECT_TRUE(sidebar->row("notebook:" + parent.id)->collapsed);
  EXPECT_TRUE(sidebar->row(selectedKey)->selected);
  EXPECT_EQ(sidebar->currentKey(), selectedKey);
  EXPECT_EQ(scroll->value(), scrolled);
}

// A notebook changed elsewhere shows in its new place; the rest keeps its state.
struct NotebookChange {
  const char* name;
  std::function<void(core::Repository&, const std::map<std::string, core::Item>&)> change;
  std::vector<std::string> shown;  // "label=count@depth"
  std::set<std::string> removed;   // titles of the notebooks whose rows go
  // False for "MovedToTheTop" even though its parent changes: "Inner" already stands right after
  // "Gamma", so its depth goes from 1 to 0 while its row stays the same.
  bool moves;                      // a row changes place without leaving
  // GoogleTest calls this to print the parameter; the name says more in a failure than the bytes
  // of the struct.
  friend void PrintTo(const NotebookChange& change, std::ostream* out) { *out << change.name; }
};

// Takes WithParamInterface and not TestWithParam, because SidebarTest already brings in the
// ::testing::Test base and a second one would clash.
class NotebookChangeTest : public SidebarTest, public ::testing::WithParamInterface<NotebookChange> {};

TEST_P(NotebookChangeTest, ShowsInPlace) {
  std::map<std::string, core::Item> books;
  books["Alpha"] = repo().createNotebook("Alpha");
  books["Beta"] = repo().createNotebook("Beta");
  books["Gamma"] = repo().createNotebook("Gamma");
  books["Inner"] = repo().createNotebook("Inner", books["Gamma"].id);
  repo().createNote({.notebookId = books["Beta"].id, .title = "One"});
  settle();
  // Selection and cursor are put on different rows, Alpha and Beta, so that each is shown to
  // survive the change by itself.
  sidebar->setSelection(Selection::notebook(books["Alpha"].id));
  sidebar->focusSelected();
  key(Qt::Key_Down);
  ASSERT_EQ(sidebar->currentKey(), "notebook:" + books["Beta"].id);
  // Filled before the change: keys are built from ids, so a renamed notebook is still found under
  // its first title.
  std::map<std::string, std::string> titleOfKey;
  for (const auto& [title, book] : books) titleOfKey["notebook:" + book.id] = title;

  ModelLog log(sidebar->model());
  GetParam().change(repo(), books);
  settle();

  std::vector<std::string> now;
  for (const SideEntry& row : sidebar->rows()) {
    now.push_back(row.label.toStdString() + "=" + row.count.toStdString() + "@" + std::to_string(row.depth));
  }
  EXPECT_EQ(now, GetParam().shown);
  std::set<std::string> removed;
  // A key that belongs to none of the notebooks is kept as it is, so an unexpected removal, such
  // as that of an empty text, shows up in the failure.
  for (const std::string& key : log.removed) removed.insert(titleOfKey.count(key) ? titleOfKey[key] : key);
  EXPECT_EQ(removed, GetParam().removed);
  // A notebook that changes place must be moved. Removing and inserting it again would lose the
  // view's cursor.
  EXPECT_TRUE(log.inserted.empty());
  EXPECT_EQ(log.moves > 0, GetParam().moves);
  EXPECT_EQ(log.resets, 0);
  EXPECT_TRUE(sidebar->row("notebook:" + books["Alpha"].id)->selected);
  // The cursor stays on its row while that row is shown, wherever it went.
  if (!GetParam().removed.count("Beta")) {
    EXPECT_EQ(sidebar->currentKey(), "notebook:" + books["Beta"].id);
  }
}

// Each case starts from All notes=1, Alpha, Beta=1, Gamma with Inner nested in it, and an empty
// trash. Trashing Beta takes its one note along, so "All notes" drops to 0; trashing Gamma takes
// Inner along, yet the trash counts 1.
INSTANTIATE_TEST_SUITE_P(
    Sidebar, NotebookChangeTest,
    ::testing::Values(
        NotebookChange{
            "RenamedInOrder",
            [](core::Repository& repo, const auto& books) { repo.renameNotebook(books.at("Beta").id, "Bravo"); },
            {"All notes=1@0", "Alpha=0@0", "Bravo=1@0", "Gamma=0@0", "Inner=0@1", "Trash=@0"},
            {},
            false},
        NotebookChange{
            "RenamedToTheEnd",
            [](core::Repository& repo, const auto& books) { repo.renameNotebook(books.at("Beta").id, "Zulu"); },
            {"All notes=1@0", "Alpha=0@0", "Gamma=0@0", "Inner=0@1", "Zulu=1@0", "Trash=@0"},
            {},
            true},
        NotebookChange{"NestedUnderAnother",
                       [](core::Repository& repo, const auto& books) {
                         // Siblings are ordered by title, so Beta lands before Inner under Gamma
                         // and its row changes place.
                         repo.moveNotebook(books.at("Beta").id, books.at("Gamma").id);
                       },
                       {"All notes=1@0", "Alpha=0@0", "Gamma=0@0", "Beta=1@1", "Inner=0@1", "Trash=@0"},
                       {},
                       true},
        NotebookChange{
            "MovedToTheTop",
            [](core::Repository& repo, const auto& books) { repo.moveNotebook(books.at("Inner").id, std::nullopt); },
            {"All notes=1@0", "Alpha=0@0", "Beta=1@0", "Gamma=0@0", "Inner=0@0", "Trash=@0"},
            {},
            false},
        NotebookChange{"Trashed",
                       [](core::Repository& repo, const auto& books) { repo.moveToTrash(books.at("Beta").id); },
                       {"All notes=0@0", "Alpha=0@0", "Gamma=0@0", "Inner=0@1", "Trash=1@0"},
                       {"Beta"},
                       false},
        NotebookChange{"ParentTrashed",
                       [](core::Repository& repo, const auto& books) { repo.moveToTrash(books.at("Gamma").id); },
                       {"All notes=1@0", "Alpha=0@0", "Beta=1@0", "Trash=1@0"},
                       {"Gamma", "Inner"},
                       false}),
    kn::testing::RowName());

// The names a screen reader finds under `node`, with the roles of nameless controls.
void collectNameless(QAccessibleInterface* node, std::vector<std::string>& nameless, int& lines) {
  // A missing child or interface simply ends this branch of the walk.
  if (!node) return;
  const QAccessible::Role role = node->role();
  const bool control = role == QAccessible::List || role == QAccessible::ListItem || role == QAccessible::Button ||
                       role == QAccessible::Table || role == QAccessible::Cell;
  // Lines are counted under either role, as an item view may present its items as list items or as
  // cells.
  if (role == QAccessible::ListItem || role == QAccessible::Cell) ++lines;
  // A name made of blanks alone counts as no name.
  if (control && node->text(QAccessible::Name).trimmed().isEmpty()) {
    nameless.push_back(std::to_string(static_cast<int>(role)) + " " +
                       node->text(QAccessible::Description).toStdString());
  }
  for (int i = 0; i < node->childCount(); ++i) collectNameless(node->child(i), nameless, lines);
}

// Every control of the column has a name, and the rule before Trash is not a line.
TEST_F(SidebarTest, EveryControlHasAnAccessibleName) {
  repo().createNotebook("Work");
  settle();
  sidebar->show();
  std::vector<std::string> nameless;
  int lines = 0;
  collectNameless(QAccessible::queryAccessibleInterface(sidebar.get()), nameless, lines);
  EXPECT_EQ(nameless, std::vector<std::string>{});
  // The model's rows include heads and empty texts, so these must be exposed as lines too, and
  // nothing else in the column may add one.
  EXPECT_EQ(lines, sidebar->view()->model()->rowCount());
  for (int row = 0; row < sidebar->view()->model()->rowCount(); ++row) {
    EXPECT_FALSE(sidebar->view()->model()->index(row, 0).data(Qt::AccessibleTextRole).toString().isEmpty()) << row;
  }
}

}  // namespace
}  // namespace kn::ui
