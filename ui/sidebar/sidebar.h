#pragma once
// The left column: all notes, the nested notebook tree, the tags and the trash with their
// counts, the notebook and tag management with its dialogs and context menus, and the
// foot with the sync line and the settings button. Lists and counts come from one live
// query. GUI thread only.

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/repo/repository.h"
#include "ui/dialogs/context_menu.h"
#include "ui/shell/live_query.h"
#include "ui/shell/main_state.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kn::ui {

class AppContext;
class IconButton;
class ModalStack;
class Theme;

// One row: a twisty column, an icon, the label and the count.
class SideRow : public QAbstractButton {
  Q_OBJECT
 public:
  SideRow(const Theme& theme, std::string_view icon, const QString& label, int depth, QWidget* parent = nullptr);

  void setCount(const QString& count);
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  QString count() const { return count_; }
  // A twisty button for a notebook with children.
  IconButton* addTwisty(bool collapsed, const QString& label);
  QSize sizeHint() const override;

 signals:
  void moveFocus(int key);
  void menuRequested(QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const Theme& theme_;
  std::string icon_;
  int depth_;
  QString count_;
  bool selected_ = false;
  bool hovered_ = false;
};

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

  // For tests: the rows in the order shown, with their keys ("all", "trash",
  // "notebook:<id>", "tag:<id>").
  std::vector<std::pair<std::string, SideRow*>> rows() const { return rows_; }
  SideRow* row(const std::string& key) const;
  std::vector<MenuItem> notebookMenu(const std::string& id);
  std::vector<MenuItem> tagMenu(const std::string& id);
  void setCollapsed(const std::string& notebookId, bool collapsed);
  int answers() const { return answers_; }
  QString syncText() const;

 signals:
  void selectionChosen(const kn::ui::Selection& selection);
  void settingsRequested();
  // A notebook went to the trash (the main view falls back to all notes if it was shown).
  void notebookTrashed(const QString& id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Data {
    std::vector<core::NotebookNode> tree;
    std::vector<core::Item> tags;
    core::StoreCounts counts;
  };

  void rebuild();
  void addNotebookRows(const std::vector<core::NotebookNode>& nodes);
  SideRow* addRow(const std::string& key, std::string_view icon, const QString& label, int depth,
                  const Selection& selection);
  QLabel* addSectionHead(const QString& text, QWidget* button = nullptr);
  void addEmptyText(const QString& text);
  void onMoveFocus(SideRow* from, int key);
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
  std::optional<Data> data_;
  int answers_ = 0;

  QWidget* content_;
  QVBoxLayout* rowsLayout_;
  QPushButton* syncLine_;
  QLabel* syncText_;
  std::vector<std::pair<std::string, SideRow*>> rows_;
  std::unique_ptr<LiveQuery<std::shared_ptr<const Data>>> query_;
};

}  // namespace kn::ui
