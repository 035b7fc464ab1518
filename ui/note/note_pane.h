#pragma once
// The right column's open note: makes a NoteView for every note opened, closes the one
// before without losing edits (flush, discard if it never had content), and keeps the
// sessions whose last save failed so that every later flush retries them. GUI thread
// only.

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/session/edit_session.h"
#include "ui/shell/main_state.h"

namespace kn::ui {

class AppContext;
class NoteView;

class NotePane : public QWidget {
  Q_OBJECT
 public:
  // `timers` drive the sessions' title pause (a real queue when none is given).
  NotePane(AppContext& app, bridge::TimerQueue* timers = nullptr, QWidget* parent = nullptr);
  ~NotePane() override;

  // Opens `id` (closing the note before), or closes when none.
  void open(const std::optional<std::string>& id, FocusIntent focus, bool preview);
  void setPreview(bool preview);
  void setDragOver(bool over);
  // Where the focus goes once the note being opened has loaded.
  void setFocusIntent(FocusIntent focus);
  // The open note's handle, or null while none is open.
  NoteView* view() const { return view_; }
  std::size_t keptSessions() const { return kept_.size(); }

 signals:
  void gone(const QString& id);
  void openRequested(const QString& id);
  void previewRequested(bool preview);
  void attachRequested();
  void historyRequested();
  void handleChanged(kn::ui::NoteView* view);

 private:
  struct Kept {
    std::shared_ptr<core::EditSession> session;
    std::function<void()> unregister;
  };

  void closeView();
  void keep(const std::string& id, std::shared_ptr<core::EditSession> session);
  void forget(const std::string& id);

  AppContext& app_;
  std::unique_ptr<bridge::TimerQueue> ownTimers_;
  bridge::TimerQueue& timers_;
  NoteView* view_ = nullptr;
  std::map<std::string, Kept> kept_;
};

}  // namespace kn::ui
