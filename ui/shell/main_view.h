#pragma once
// The main window's content once the vault is open: the three panes, the routing of
// host menu commands, new notes and notebooks, attaching picked and dropped files, and
// the close and quit flows that save pending edits first.

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/store/item_store.h"
#include "ui/shell/left_view.h"
#include "ui/shell/live_query.h"
#include "ui/shell/main_state.h"

class QStackedWidget;

namespace kn::ui {

class AppContext;
class ForegroundTracker;
class ImportDialog;
class LockController;
class MainLayout;
class Modal;
class ModalStack;
class NoteEmptyState;
class NoteList;
class NotePane;
class Sidebar;

class MainView : public QWidget {
  Q_OBJECT
 public:
  MainView(AppContext& app, ModalStack& modals, QWidget* parent = nullptr);
  ~MainView() override;

  // A host `menu` event.
  void handleMenu(const std::string& id);
  void newNote();
  void promptNewNotebook();
  void attachFiles(std::vector<bridge::FileEntry> files);
  // The import dialog; once it closes after an import, the new notebook is selected.
  ImportDialog* openImport();
  // The version history of the open note; nothing without one.
  void openHistory();
  // Saves, then hides the window; keeps it with an error toast when saving failed.
  void closeWindow();
  // Saves, then quits; when saving failed, disarms the host's watchdog and asks.
  void quit();

  void select(const Selection& selection);
  void openNote(const std::optional<std::string>& id, FocusIntent intent = FocusIntent::Auto);
  void setDragOver(bool dragOver);

  const Selection& selection() const { return selection_; }
  const std::optional<std::string>& openNoteId() const { return openNote_; }
  bool preview() const { return preview_; }
  bool dragOver() const { return dragOver_; }
  FocusIntent focusIntent() const { return focusIntent_; }
  MainLayout* mainLayout() const { return layout_; }
  NoteEmptyState* emptyState() const { return emptyState_; }
  Sidebar* sidebar() const { return sidebar_; }
  NoteList* noteList() const { return list_; }
  NotePane* notePane() const { return notePane_; }
  // The quit question while it is open.
  Modal* quitQuestion() const;

  // The lock screen tells whether the app is locked.
  void setLockedQuery(std::function<bool()> locked) { locked_ = std::move(locked); }
  // The window's lock, which the settings window and `lock-now` act on.
  void setLock(LockController* lock);
  void openSettings();
  void setNotePaneHandle(NotePaneHandle* handle) { handle_ = handle; }

 signals:
  void firstPaint();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool locked() const { return locked_ && locked_(); }
  void runCommand(const std::string& id);
  void pickAndAttach();
  void openHelp(const std::string& kind);
  void refreshEmptyState();
  // Shows `selection` in the sidebar and the list without touching the query.
  void showSelection(const Selection& selection);
  void clearQuery();
  void closeIfOpen(const QString& id);
  void enterEditor();
  void onNotebookTrashed();
  void setPreview(bool preview);
  void askQuitQuestion();
  void discardUntouchedThen(std::function<void()> next);
  // A restart brings back what the user left.
  void restoreLeftView();
  void keepLeftView();
  void writeKept();
  std::optional<core::StoreCounts> counts() const;

  AppContext& app_;
  ModalStack& modals_;
  MainLayout* layout_;
  Sidebar* sidebar_;
  NoteList* list_;
  QStackedWidget* pane_;
  NoteEmptyState* emptyState_;
  NotePane* notePane_;

  Selection selection_;
  std::string query_;
  std::optional<std::string> openNote_;
  bool preview_ = false;
  bool dragOver_ = false;
  FocusIntent focusIntent_ = FocusIntent::Auto;
  QPointer<Modal> quitQuestion_;
  std::function<bool()> locked_;
  LockController* lock_ = nullptr;
  NotePaneHandle* handle_ = nullptr;
  bool painted_ = false;
  bool restored_ = false;  // the kept view was read, or the user moved on first
  LeftView kept_;
  LeftView written_;
  QFuture<LeftView> writing_;
  ForegroundTracker* foreground_ = nullptr;  // made once the view is in its window

  std::unique_ptr<LiveQuery<core::StoreCounts>> counts_;
  std::vector<host::Subscription> subscriptions_;
};

}  // namespace kn::ui
