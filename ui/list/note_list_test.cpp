#include "ui/list/note_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <set>

#include "ui/list/note_list_model.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

// Records which rows the view asked for.
class CountingModel : public NoteListModel {
 public:
  using NoteListModel::NoteListModel;
  QVariant data(const QModelIndex& index, int role) const override {
    asked.insert(index.row());
    return NoteListModel::data(index, role);
  }
  mutable std::set<int> asked;
};

TEST(NoteListModelTest, TenThousandRowsAskOnlyForVisibleOnes) {
  std::vector<core::NoteSummary> notes;
  for (int i = 0; i < 10000; ++i) {
    core::NoteSummary note;
    note.id = "note-" + std::to_string(i);
    note.preview = "# Title " + std::to_string(i) + "\nsome **body** text";
    note.updatedAt = 1700000000000 + i;
    notes.push_back(std::move(note));
  }
  std::vector<ListRow> rows = noteRows(std::move(notes), {}, i18n::Language::En, 1700000000000);
  ASSERT_EQ(rows.size(), 10000u);
  EXPECT_EQ(rows.front().title, "Title 9999");  // newest first
  EXPECT_EQ(rows.front().detail, "some body text");

  Theme theme;
  theme.setPreference(ThemePref::Light);
  NoteRowDelegate delegate(theme);
  CountingModel model;
  model.setRows(std::move(rows));
  NoteListView view(&delegate);
  view.setModel(&model);
  view.resize(320, 600);
  view.show();
  QApplication::processEvents();
  view.scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 10000);
  ASSERT_FALSE(model.asked.empty());
  // The top rows and the bottom rows after the scroll, and not much else.
  EXPECT_LT(model.asked.size(), 200u);
  EXPECT_TRUE(model.asked.count(9999));
}

class NoteListTest : public ::testing::Test {
 protected:
  NoteListTest() {
    list = std::make_unique<NoteList>(shell.app, shell.modals, new QWidget, &shell.root);
    list->resize(340, 700);
    shell.root.show();
    QApplication::setActiveWindow(&shell.root);
    connect();
  }
  ~NoteListTest() override { list.reset(); }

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
    const int before = list->answers();
    shell.app.bump();
    ASSERT_TRUE(waitUntil([&] { return list->answers() > before; }));
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const ListRow& row : list->model()->rows()) out.push_back(row.title.toStdString());
    return out;
  }
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(list->view(), static_cast<Qt::Key>(key), modifiers);
  }

  testing::BootedShell shell;
  std::unique_ptr<NoteList> list;
  std::vector<std::pair<std::string, OpenHow>> opened;
  std::vector<std::string> gone;
};

TEST_F(NoteListTest, KeysMoveOpenAndTrashFromTheFocusedRow) {
  const core::Item a = repo().createNote({.title = "A"});
  const core::Item b = repo().createNote({.title = "B"});
  const core::Item c = repo().createNote({.title = "C"});
  settle();
  ASSERT_EQ(titles(), (std::vector<std::string>{"C", "B", "A"}));
  list->view()->setFocus();  // the first row is the tab stop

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
  ASSERT_TRUE(waitUntil([&] { return repo().get(c.id)->trashedAt.has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"B", "A"}; }));
  EXPECT_EQ(opened.back(), std::pair(b.id, OpenHow::Key));
  EXPECT_FALSE(repo().get(b.id)->trashedAt.has_value());

  // Down to the last row, then trash the last two: the search field gets the focus.
  press(Qt::Key_Down);
  press(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"B"}; }));
  EXPECT_EQ(opened.back(), std::pair(b.id, OpenHow::Key));
  list->view()->setFocus();
  press(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return titles().empty(); }));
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
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(list->view(), &first);
  QApplication::sendEvent(list->view(), &repeat);
  QApplication::sendEvent(list->view(), &repeat);
  ASSERT_TRUE(waitUntil([&] { return titles().size() == 1; }));
  settle();
  EXPECT_EQ(repo().counts().trash, 1);
}

TEST_F(NoteListTest, TrashAndRestoreThroughTheContextActions) {
  const core::Item note = repo().createNote({.title = "Keep me"});
  settle();
  std::vector<MenuItem> menu = list->rowMenu(0);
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
  for (const Toast& toast : shell.app.toasts().toasts()) toasted = toasted || toast.text == "Note restored";
  EXPECT_TRUE(toasted);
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
  EXPECT_EQ(list->model()->rows()[0].detail, QStringLiteral("quarterly \x01"
                                                            "budget\x02"));
  list->setSearchEverywhere(true);
  ASSERT_TRUE(waitUntil([&] { return titles().size() == 2; }));
  EXPECT_EQ(list->headerTitle(), "Search all notes");
}

}  // namespace
}  // namespace kn::ui
