#pragma once
// Stand-ins for the sidebar, the note list and the open note until those screens land:
// they show the right surfaces, counts and buttons so the window is usable and can be
// laid out, and they are replaced wholesale by the real panes.

#include <QWidget>

#include <optional>

#include "core/store/item_store.h"

class QLabel;
class QVBoxLayout;

namespace kn::ui {

class AppContext;
class IconButton;

class SidebarPlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarPlaceholder(AppContext& app, QWidget* parent = nullptr);
  void setCounts(const core::StoreCounts& counts);

 signals:
  void settingsRequested();

 private:
  QLabel* allCount_;
  QLabel* trashCount_;
};

class NoteListPlaceholder : public QWidget {
  Q_OBJECT
 public:
  // Shows `drawerToggle` at the left of its header (visible in narrow mode only).
  NoteListPlaceholder(AppContext& app, QWidget* drawerToggle, QWidget* parent = nullptr);
  void setNotes(const std::vector<core::NoteSummary>& notes);

 signals:
  void newNoteRequested();
  void noteChosen(const QString& id);

 private:
  AppContext& app_;
  QVBoxLayout* rows_;
};

// The open note's place in the note pane: its title until the editor lands.
class OpenNotePlaceholder : public QWidget {
 public:
  explicit OpenNotePlaceholder(QWidget* parent = nullptr);
  void showNote(const QString& title);

 private:
  QLabel* title_;
};

}  // namespace kn::ui
