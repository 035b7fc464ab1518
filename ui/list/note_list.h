#pragma once
// The middle column: the notes of the sidebar's selection, search hits or the trash, with
// the header (title, sort, new note, search field and scope), the rows, their keys and
// context menus, and the empty states. The rows come from a live query that sorts them
// off the GUI thread; each row's text is derived when it is first painted. GUI thread only.

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/context_menu.h"
#include "ui/dialogs/toast_queue.h"
#include "ui/list/list_keys.h"
#include "ui/list/list_query.h"
#include "ui/list/list_rows.h"
#include "ui/list/note_row_delegate.h"
#include "ui/shell/live_query.h"
#include "ui/shell/main_state.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kn::ui {

class AppContext;
class ElidingLabel;
class IconButton;
class ModalStack;
class NoteListModel;

enum class OpenHow { Click, Key, Enter };

// The rows with the keys, hover and trash buttons of the list.
class NoteListView : public QListView {
  Q_OBJECT
 public:
  NoteListView(NoteRowDelegate* delegate, QWidget* parent = nullptr);

 signals:
  void keyAction(kn::ui::ListKey action, bool repeated);
  void rowClicked(int row);
  void trashButtonClicked(int row, kn::ui::TrashButton button);
  void menuRequested(int row, QPoint globalPos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setHovered(int row);
  NoteRowDelegate* delegate_;
};

class NoteList : public QWidget {
  Q_OBJECT
 public:
  // Shows `drawerToggle` before the title (the layout shows it in narrow mode only).
  NoteList(AppContext& app, ModalStack& modals, QWidget* drawerToggle, QWidget* parent = nullptr);
  ~NoteList() override;

  void setSelection(const Selection& selection);
  // The cursor follows the open note.
  void setOpenNote(const std::optional<std::string>& id);
  void setQuery(const QString& query);
  QString query() const;
  void focusSearch();

  // For tests and the benchmark.
  NoteListView* view() const { return view_; }
  NoteListModel* model() const { return model_; }
  QLineEdit* searchField() const { return search_; }
  QString headerTitle() const;
  // The empty state shown, or empty while rows (or nothing yet) show.
  QString emptyStateTitle() const;
  bool searchEverywhere() const { return everywhere_; }
  void setSearchEverywhere(bool everywhere);
  // The number of full answers the rows took so far (a first page is not one).
  int answers() const { return answers_; }
  // The last answer's time in the repository and in deriving the rows (the benchmark).
  double lastStoreMs() const { return lastStoreMs_; }
  double lastDeriveMs() const { return lastDeriveMs_; }
  // The items of a row's context menu, as the menu offers them.
  std::vector<MenuItem> rowMenu(int row);

 signals:
  void openRequested(const QString& id, kn::ui::OpenHow how);
  void enterEditorRequested();
  void newNoteRequested();
  void noteGone(const QString& id);
  void queryChanged(const QString& query);
  // Each answer shown, a first page too (the benchmark times it).
  void rowsShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader(QWidget* drawerToggle);
  // `firstPage`: a long list shows its first rows before all of them, when they come in
  // the order wanted. Not when the rows shown stay the same ones (a new language), which
  // the first page would cut short for a moment.
  void restartQuery(bool firstPage = true);
  // Takes the answer's rows.
  void showAnswer(ListAnswer& answer);
  void refreshHeader();
  void refreshEmptyState();
  bool inTrash() const { return params_.inTrash(); }

  void onKey(ListKey action, bool repeated);
  void moveCursorTo(int row, bool open);
  void openRow(int row, OpenHow how);
  // The row the cursor takes once `row` goes: the next one, else the one before.
  QString neighbourOf(int row) const;
  void trashNote(const QString& id, bool fromKeyboard);
  void setPinned(const QString& id, bool pinned);
  void pickNotebook(const QString& id);
  void restoreEntry(int row);
  void askDeleteForever(int row);
  void askEmptyTrash();
  void placeEmptyTrash();
  // Whether "Empty Trash" sits in the title's row (else in a row under it).
  bool emptyTrashBesideTitle() const;
  void showRowMenu(int row, QPoint globalPos);
  void showSortMenu(QPoint globalPos);
  void toast(const QString& text, std::optional<ToastAction> action = {});
  void fail(std::exception_ptr failure);
  QPoint windowPoint(QPoint globalPos) const;

  AppContext& app_;
  ModalStack& modals_;
  ListParams params_;
  bool everywhere_ = false;
  std::optional<std::string> openNote_;
  QString cursorId_;      // the keyboard cursor's row
  QString pendingFocus_;  // a row to focus once an answer contains it
  bool moving_ = false;
  bool answered_ = false;
  bool toTop_ = false;  // the next answer is a new list's, shown from its top
  int answers_ = 0;
  ListContext context_;  // the notebook or tag of the last answer
  QString emptyTitle_;
  double lastStoreMs_ = 0;
  double lastDeriveMs_ = 0;

  QWidget* header_;
  QHBoxLayout* titleRow_;
  QHBoxLayout* emptyTrashRow_;
  ElidingLabel* title_;
  IconButton* sort_;
  IconButton* newNote_;
  QPushButton* emptyTrash_;
  QWidget* searchRow_;
  QLineEdit* search_;
  IconButton* clear_;
  QWidget* scopeRow_;
  QPushButton* scopeHere_;
  QPushButton* scopeAll_;
  QLabel* trashNote_;
  QStackedWidget* stack_;
  NoteListView* view_;
  NoteListModel* model_;
  NoteRowDelegate* delegate_;
  QWidget* emptyState_;
  QTimer debounce_;

  std::unique_ptr<LiveQuery<std::shared_ptr<ListAnswer>>> rows_;
};

}  // namespace kn::ui
