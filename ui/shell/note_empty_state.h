#pragma once
// The note pane while no note is open: nothing until the note count is known, then the
// drop hint, the first-sync status, the welcome card or "No note selected".

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/shell/main_state.h"

class QHBoxLayout;
class QPushButton;

namespace kn::ui {

class AppContext;

enum class EmptyPane { Nothing, DropHere, FirstSync, Welcome, NoNoteSelected };

struct EmptyPaneInput {
  std::optional<std::int64_t> totalNotes{};  // unknown while loading
  Selection selection{};
  bool queryBlank = true;
  bool dragOver = false;
  bool hasAccount = false;
  bool syncing = false;
};

EmptyPane emptyPaneState(const EmptyPaneInput& input);

class NoteEmptyState : public QWidget {
  Q_OBJECT
 public:
  NoteEmptyState(AppContext& app, QWidget* parent = nullptr);

  void setInput(const EmptyPaneInput& input);
  EmptyPane shown() const { return shown_; }
  // The welcome card offers syncing only when something can open the sign-up dialog.
  void setSignupHandler(std::function<void()> handler);

 signals:
  void newNoteRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void placeSync();

  AppContext& app_;
  EmptyPaneInput input_;
  EmptyPane shown_ = EmptyPane::Nothing;
  std::function<void()> signup_;
  QWidget* holder_;
  QWidget* content_ = nullptr;
  // The welcome card's button row and the line under it; the sync button sits in one.
  QHBoxLayout* buttons_ = nullptr;
  QHBoxLayout* syncRow_ = nullptr;
  QPushButton* sync_ = nullptr;
};

}  // namespace kn::ui
