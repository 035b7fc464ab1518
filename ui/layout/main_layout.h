#pragma once
// The three columns of the main window — sidebar, note list, note pane — with the two
// separators and, below 1000 pixels, the sidebar as a drawer over the window.
//
// Widths committed by a separator show at once and are handed out for saving 300 ms
// after the last commit (later commits restart the wait); a reset drops the saved width
// and is handed out at once. A pending write is dropped with the layout.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "ui/layout/column_layout.h"

class QPropertyAnimation;

namespace kn::i18n {
class Texts;
}

namespace kn::ui {

class ColumnSeparator;
class IconButton;
class Theme;

class MainLayout : public QWidget {
  Q_OBJECT
 public:
  MainLayout(const Theme& theme, const i18n::Texts& texts, QWidget* parent = nullptr);

  // Takes the three panes as children.
  void setPanes(QWidget* sidebar, QWidget* list, QWidget* notePane);
  void setSavedWidths(const SavedWidths& saved);
  // The separators' names and hint and the drawer toggle's label.
  void setTexts(const i18n::Texts& texts);
  // Where the focus goes when the drawer opens (the selected sidebar row).
  void setDrawerFocus(std::function<void()> focus) { drawerFocus_ = std::move(focus); }

  ColumnLayout layoutNow() const { return layout_; }
  bool narrow() const { return narrow_; }
  bool drawerOpen() const { return drawerOpen_; }
  // Opening moves the focus into the sidebar; closing with `focusToggle` gives it back
  // to the toggle button.
  void setDrawerOpen(bool open, bool focusToggle = true);

  // Shown in the list header in narrow mode.
  IconButton* drawerToggle() const { return toggle_; }
  ColumnSeparator* sideSeparator() const { return sideSeparator_; }
  ColumnSeparator* listSeparator() const { return listSeparator_; }

 signals:
  // The saved widths to store in the preferences.
  void widthsToSave(const SavedWidths& saved);
  void narrowChanged(bool narrow);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SavedWidths effective() const;
  void relayout();
  void place();
  void commit(bool side, int value);
  void resetWidth(bool side);
  void flushPending();

  const Theme& theme_;
  QWidget* sidebar_ = nullptr;
  QWidget* list_ = nullptr;
  QWidget* pane_ = nullptr;
  ColumnSeparator* sideSeparator_;
  ColumnSeparator* listSeparator_;
  QWidget* scrim_;
  IconButton* toggle_;
  QPropertyAnimation* slide_;
  QTimer writeTimer_;
  SavedWidths saved_;
  SavedWidths pending_;
  // A live drag shows before it is committed.
  std::optional<int> liveSide_;
  std::optional<int> liveList_;
  ColumnLayout layout_;
  bool narrow_ = false;
  bool drawerOpen_ = false;
  std::function<void()> drawerFocus_;
};

}  // namespace kn::ui
