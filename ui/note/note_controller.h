#pragma once
// The rules of one open note, free of widgets: what is editable (trashed, preview), when
// the editor's text goes to the session, where the focus goes on opening, and how a
// change stored elsewhere is weighed against what the user has typed. The note view
// feeds it the editor's text and applies what it answers. GUI thread only, except
// `weigh`, which runs off it.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/edit_session.h"
#include "core/session/reconcile.h"
#include "ui/shell/main_state.h"

namespace kn::ui {

class NoteController {
 public:
  NoteController(std::string noteId, FocusIntent focus, bool preview);

  const std::string& noteId() const { return noteId_; }
  // The note as last shown; none until it has loaded.
  const std::optional<core::Item>& note() const { return note_; }
  bool trashed() const { return trashed_; }
  bool preview() const { return preview_; }
  bool editable() const { return !preview_ && !trashed_; }
  // Dropped or attached files go into the note (a trashed one takes none).
  bool takesFiles() const { return loaded_ && !trashed_ && !notFound_; }
  bool loaded() const { return loaded_; }
  bool notFound() const { return notFound_; }
  // Read once the note has loaded; ignored afterwards.
  void setFocusIntent(FocusIntent focus) {
    if (!loaded_) focus_ = focus;
  }
  // Answers whether the mode changed.
  bool setPreview(bool preview);

  // The loaded note; a trashed one gets no session.
  void show(const core::Item& note);
  void showNotFound();
  void setTagIds(std::vector<core::ItemId> tagIds);
  void setPinnedAt(std::optional<std::int64_t> pinnedAt);

  // The session of the shown note; `shownBody` is the editor's text it starts from.
  void attach(std::shared_ptr<core::EditSession> session, const QString& shownBody);
  const std::shared_ptr<core::EditSession>& session() const { return session_; }
  std::shared_ptr<core::EditSession> detach();

  // The title and body of a session kept after a failed save that differ from the stored
  // note; they go into the new session, which the view then shows.
  struct CarriedOver {
    std::optional<std::string> title;
    std::optional<std::string> body;
  };
  CarriedOver carryOver(const core::EditSession& kept);

  enum class Focus { None, Main, Title, Editor };
  // Where the focus goes once the note is shown (and its session open); the wish is
  // used up.
  Focus openingFocus();

  // Hands the editor's text to the session unless it was handed already; answers whether
  // it was (the attachments may have changed).
  bool handOver(const QString& editorText);
  // The editor now shows `text`, already known to the session.
  void showBody(const QString& editorText) { handedBody_ = editorText; }
  // A save finished: the version the editor shows moves on when it is the session's text.
  void saved(const core::Item& saved);
  // The body with the task on `line` checked or unchecked, given to the session; none
  // while the note is not editable in place (trashed, or no session).
  std::optional<std::string> toggleTask(int line);

  // A stored change is weighed off the GUI thread on the session's text at that moment;
  // only the newest weighing is applied.
  struct Ticket {
    std::uint64_t sequence = 0;
    std::shared_ptr<core::EditSession> session;
    core::KnownVersion known;
  };
  struct Weighed {
    core::ReconcileResult result;
    core::KnownVersion known;
    std::string title;  // the session's text the decision was taken on
    std::string body;
  };
  // None while no session is open.
  std::optional<Ticket> beginReconcile();
  static Weighed weigh(core::Repository& repo, core::ItemStore& store, const Ticket& ticket);

  enum class Step {
    Ignore,     // stale, or nothing changed
    Again,      // typed past the decision: hand over and weigh again
    Close,      // deleted or trashed elsewhere
    KeepLocal,  // the typing wins; only the pin may have changed
    Adopt,      // the stored note replaces the shown one
  };
  struct Settled {
    Step step = Step::Ignore;
    std::optional<std::string> title{};  // new texts to show, when they differ
    std::optional<std::string> body{};
  };
  // `editorText` is what the editor shows now.
  Settled settle(const Ticket& ticket, const Weighed& weighed, const QString& editorText);

 private:
  std::string noteId_;
  FocusIntent focus_;
  bool preview_;
  std::optional<core::Item> note_;
  bool loaded_ = false;
  bool notFound_ = false;
  bool trashed_ = false;
  core::KnownVersion known_{};
  std::shared_ptr<core::EditSession> session_;
  QString handedBody_;
  std::uint64_t reconcileSequence_ = 0;
};

}  // namespace kn::ui
