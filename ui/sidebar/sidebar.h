#pragma once
// The left column: all notes, the nested notebook tree, the tags and the trash with their
// counts, the notebook and tag management with its dialogs and context menus, and the
// foot with the sync line and the settings button. Lists and counts come from one live
// query; each answer reaches the painted lines as a diff, so it costs the GUI thread
// little whatever the number of notebooks and tags. GUI thread only.

#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/repo/repository.h"
#include "ui/dialogs/context_menu.h"
#include "ui/shell/live_query.h"
#include "ui/shell/main_state.h"
#include "ui/sidebar/sidebar_model.h"

class QLabel;
class QPushButton;

namespace kn::ui {

class AppContext;
class IconButton;
class ModalStack;
class SidebarView;

class Sidebar : public QWidget {
  Q_OBJECT
 public:
  Sidebar(AppContext& app, ModalStack& modals, QWidget* parent = nullptr);
  ~Sidebar() override;

  void setSelection(const Selection& selection);
  // Opens the new-notebook prompt, nested under `parentId` when given.
  void promptNewNotebook(const std::optional<std::string>& parentId = {});
  // Moves the focus to the selected row.
  void focusSelected();

  // For tests and the benchmark: the rows that can be chosen, in the order shown, and
  // one line by its key ("all", "trash", "notebook:<id>", "tag:<id>"; null when not
  // shown, valid until the next change).
  std::vector<SideEntry> rows() const;
  const SideEntry* row(const std::string& key) const;
  SidebarView* view() const { return view_; }
  const SidebarModel& model() const { return model_; }
  // Scrolls the line `key` into view and answers its place in the view's viewport
  // (empty when not shown).
  QRect revealRow(const std::string& key);
  // The row with the view's cursor, which is the keyboard focus while the view has it.
  std::string currentKey() const;
  std::vector<MenuItem> notebookMenu(const std::string& id);
  std::vector<MenuItem> tagMenu(const std::string& id);
  void setCollapsed(const std::string& notebookId, bool collapsed);
  const std::set<std::string>& collapsedIds() const { return collapsed_; }
  int answers() const { return answers_; }
  // The sync line's text.
  QString syncText() const;
  // Shown only with an account.
  IconButton* syncButton() const { return syncButton_; }

 signals:
  void selectionChosen(const kn::ui::Selection& selection);
  void settingsRequested();
  // A notebook went to the trash (the main view falls back to all notes if it was shown).
  void notebookTrashed(const QString& id);
  void collapsedChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Data {
    std::vector<core::NotebookNode> tree;
    std::vector<core::Item> tags;
    core::StoreCounts counts;
  };

  void rebuild();
  // The sync line's dot and text and the sync button, from the account and the status.
  void refreshSync();
  // The sync line as high as its text needs at its width.
  void fitSyncLine();
  std::vector<SideEntry> lines() const;
  void addNotebookLines(std::vector<SideEntry>& out, const std::vector<core::NotebookNode>& nodes) const;
  void openMenu(int row, QPoint globalPos);
  const core::Item* findNotebook(const std::string& id) const;
  const core::Item* findTag(const std::string& id) const;
  void renameNotebook(const std::string& id);
  void askTrashNotebook(const std::string& id);
  void renameTag(const std::string& id);
  void askDeleteTag(const std::string& id);
  void fail(std::exception_ptr failure);

  AppContext& app_;
  ModalStack& modals_;
  Selection selection_;
  std::set<std::string> collapsed_;
  std::shared_ptr<const Data> data_;
  int answers_ = 0;

  SidebarModel model_;
  SidebarView* view_;
  QPushButton* syncLine_;
  QWidget* syncDot_;
  QLabel* syncText_;
  QString syncLineText_;  // as shown, without the break opportunities
  IconButton* syncButton_;
  std::unique_ptr<LiveQuery<std::shared_ptr<const Data>>> query_;
};

}  // namespace kn::ui
