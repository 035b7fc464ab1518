#include "ui/sidebar/sidebar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/prompt_dialog.h"
#include "ui/shell/shell_test_support.h"

namespace kn::ui {
namespace {

using testing::waitUntil;

class SidebarTest : public ::testing::Test {
 protected:
  SidebarTest() {
    sidebar = std::make_unique<Sidebar>(shell.app, shell.modals, &shell.root);
    sidebar->resize(240, 700);
    QObject::connect(sidebar.get(), &Sidebar::selectionChosen, sidebar.get(), [this](const Selection& selection) {
      chosen.push_back(selection);
      sidebar->setSelection(selection);
    });
    shell.root.show();
    QApplication::setActiveWindow(&shell.root);
  }
  ~SidebarTest() override { sidebar.reset(); }

  core::Repository& repo() { return *shell.services->repo; }
  void settle() {
    const int before = sidebar->answers();
    shell.app.bump();
    ASSERT_TRUE(waitUntil([&] { return sidebar->answers() > before; }));
    // The first query may answer before the bumped one: let that one land too, or it
    // rebuilds the rows under the test.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
  }
  // The rows as "key=count".
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& [key, row] : sidebar->rows())
      out.push_back(row->text().toStdString() + "=" + row->count().toStdString());
    return out;
  }
  PromptDialog* prompt() { return qobject_cast<PromptDialog*>(shell.modals.top()); }

  testing::BootedShell shell;
  std::unique_ptr<Sidebar> sidebar;
  std::vector<Selection> chosen;
};

TEST_F(SidebarTest, TreeAndCountsFollowCreatingNestingAndTrashing) {
  settle();
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=0", "Trash="}));

  // New notebook through the prompt, chosen once created.
  sidebar->promptNewNotebook();
  ASSERT_NE(prompt(), nullptr);
  prompt()->field()->setText("Work");
  prompt()->submit();
  ASSERT_TRUE(waitUntil([&] { return !chosen.empty(); }));
  const std::string work = chosen.back().id;
  ASSERT_TRUE(waitUntil([&] { return sidebar->row("notebook:" + work) != nullptr; }));

  // Nested through the context menu.
  std::vector<MenuItem> menu = sidebar->notebookMenu(work);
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
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=3", "Work=2", "Q1=1", "Trash="}));
  EXPECT_TRUE(sidebar->row("notebook:" + q1)->selected());

  // Collapsing hides the child and keeps the selection.
  sidebar->setCollapsed(work, true);
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=3", "Work=2", "Trash="}));
  EXPECT_EQ(chosen.size(), 2u);
  sidebar->setCollapsed(work, false);

  // Trashing the parent takes the child and the notes along; one trash group.
  QString trashed;
  QObject::connect(sidebar.get(), &Sidebar::notebookTrashed, [&](const QString& id) { trashed = id; });
  sidebar->notebookMenu(work)[3].run();
  auto* confirm = qobject_cast<ConfirmDialog*>(shell.modals.top());
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Move notebook “Work” to Trash?");
  EXPECT_TRUE(confirm->cancelButton()->hasFocus());
  confirm->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !trashed.isEmpty(); }));
  EXPECT_EQ(trashed.toStdString(), work);
  settle();
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=0", "Trash=1"}));
}

TEST_F(SidebarTest, DeletingTheSelectedTagFallsBackToAllNotes) {
  const core::Item note = repo().createNote({.title = "Tagged"});
  repo().setNoteTags(note.id, {"work"});
  settle();
  const core::Item tag = repo().listTags().at(0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"All notes=1", "work=1", "Trash="}));
  sidebar->row("tag:" + tag.id)->click();
  ASSERT_EQ(chosen.back(), Selection::tag(tag.id));
  sidebar->tagMenu(tag.id)[1].run();
  auto* confirm = qobject_cast<ConfirmDialog*>(shell.modals.top());
  ASSERT_NE(confirm, nullptr);
  confirm->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return chosen.back() == Selection::all(); }));
  EXPECT_TRUE(repo().listTags().empty());
  EXPECT_EQ(sidebar->syncText(), "Stored on this computer only");
}

TEST_F(SidebarTest, ArrowKeysWalkTheRows) {
  repo().createNotebook("Alpha");
  repo().createNotebook("Beta");
  settle();
  auto rows = sidebar->rows();
  ASSERT_EQ(rows.size(), 4u);
  rows[0].second->setFocus();
  QTest::keyClick(rows[0].second, Qt::Key_Down);
  EXPECT_TRUE(rows[1].second->hasFocus());
  QTest::keyClick(rows[1].second, Qt::Key_End);
  EXPECT_TRUE(rows[3].second->hasFocus());
  QTest::keyClick(rows[3].second, Qt::Key_Down);
  EXPECT_TRUE(rows[3].second->hasFocus());
  QTest::keyClick(rows[3].second, Qt::Key_Return);
  EXPECT_EQ(chosen.back(), Selection::trash());
}

}  // namespace
}  // namespace kn::ui
