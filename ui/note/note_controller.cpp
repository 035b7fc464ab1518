/*
 * Keeps the state of one open note apart from its widgets: the loaded item, the edit session, the
 * focus wish and the known stored version. Typing enters through handOver, which compares the
 * editor's text with the last one it knows. A change in the store is taken in by three steps:
 * beginReconcile issues a ticket, weigh compares session and store without reading the
 * controller's members, and settle applies the outcome if the ticket still holds.
 */
#include "ui/note/note_controller.h"

#include "core/model/note_body.h"

namespace kn::ui {

NoteController::NoteController(std::string noteId, FocusIntent focus, bool preview)
    : noteId_(std::move(noteId)), focus_(focus), preview_(preview) {}

bool NoteController::setPreview(bool preview) {
  if (preview == preview_) return false;
  preview_ = preview;
  return true;
}

void NoteController::show(const core::Item& note) {
  note_ = note;
  known_.current = note.updatedAt;
  trashed_ = note.trashedAt.has_value();
  loaded_ = true;
}

void NoteController::showNotFound() {
  notFound_ = true;
  // A missing note counts as loaded too: the answer has come.
  loaded_ = true;
  focus_ = FocusIntent::Auto;
}

void NoteController::setTagIds(std::vector<core::ItemId> tagIds) {
  if (note_) note_->tagIds = std::move(tagIds);
}

void NoteController::setPinnedAt(std::optional<std::int64_t> pinnedAt) {
  if (note_) note_->pinnedAt = pinnedAt;
}

void NoteController::attach(std::shared_ptr<core::EditSession> session, const QString& shownBody) {
  session_ = std::move(session);
  // The text as the editor shows it, because handOver compares against this and not against the
  // session's body.
  handedBody_ = shownBody;
}

// With the session gone, handOver, toggleTask and beginReconcile do nothing, and settle ignores a
// ticket still under way.
std::shared_ptr<core::EditSession> NoteController::detach() { return std::exchange(session_, nullptr); }

// Moves unsaved edits from a kept session into the current one. Only fields that differ from the
// loaded note are set and returned, so an untouched title or body keeps its loaded value.
NoteController::CarriedOver NoteController::carryOver(const core::EditSession& kept) {
  CarriedOver carried;
  if (!note_ || !session_) return carried;
  if (kept.title() != note_->title) {
    carried.title = kept.title();
    session_->setTitle(*carried.title);
  }
  if (kept.body() != note_->body) {
    carried.body = kept.body();
    session_->setBody(*carried.body);
  }
  return carried;
}

NoteController::Focus NoteController::openingFocus() {
  // The wish is good for one call, even if no note is loaded; later calls act as Auto.
  const FocusIntent wish = std::exchange(focus_, FocusIntent::Auto);
  if (!note_) return Focus::None;
  if (trashed_) return wish == FocusIntent::Body ? Focus::Main : Focus::None;
  switch (wish) {
    case FocusIntent::Body:
      return Focus::Main;
    case FocusIntent::Auto:
      // A wholly empty note starts in the title, one with a body in the editor unless previewed,
      // and one with only a title gets no focus.
      if (note_->title.empty() && note_->body.empty()) return Focus::Title;
      if (!note_->body.empty() && !preview_) return Focus::Editor;
      return Focus::None;
    case FocusIntent::None:
      return Focus::None;
  }
  return Focus::None;
}

bool NoteController::handOver(const QString& editorText) {
  if (!session_ || editorText == handedBody_) return false;
  handedBody_ = editorText;
  session_->setBody(editorText.toStdString());
  return true;
}

void NoteController::saved(const core::Item& saved) {
  // If the session no longer matches what was saved, the known version stays as it was.
  if (session_ && session_->matches(saved)) known_.current = saved.updatedAt;
}

std::optional<std::string> NoteController::toggleTask(int line) {
  if (trashed_ || !session_) return std::nullopt;
  // Works on the session's body, so typing not yet handed over is missing from the result.
  std::string next = core::toggleTaskLine(session_->body(), line);
  session_->setBody(next);
  return next;
}

std::optional<NoteController::Ticket> NoteController::beginReconcile() {
  if (!session_) return std::nullopt;
  // The growing number lets a later ticket outdate the earlier ones: once 2 is issued, settle
  // ignores 1.
  return Ticket{++reconcileSequence_, session_, known_};
}

NoteController::Weighed NoteController::weigh(core::Repository& repo, core::ItemStore& store, const Ticket& ticket) {
  // Changes a copy; the new version reaches known_ only through settle.
  core::KnownVersion next = ticket.known;
  core::ReconcileResult result = core::reconcileStored(repo, store, *ticket.session, next, [] {});
  return Weighed{std::move(result), next, ticket.session->title(), ticket.session->body()};
}

NoteController::Settled NoteController::settle(const Ticket& ticket, const Weighed& weighed,
                                               const QString& editorText) {
  if (ticket.sequence != reconcileSequence_ || ticket.session != session_) return {};
  const core::ReconcileResult& result = weighed.result;
  // Closing or replacing the note was decided on text the user has typed past since:
  // weigh again with that typing handed over, so it is kept.
  const bool typedSince =
      editorText != handedBody_ || session_->title() != weighed.title || session_->body() != weighed.body;
  // Only these two outcomes would drop local text; KeptLocal leaves it in place, so late typing
  // does no harm there.
  if (typedSince && (result.kind == core::ReconcileKind::Gone || result.kind == core::ReconcileKind::Adopt)) {
    return {.step = Step::Again};
  }
  switch (result.kind) {
    case core::ReconcileKind::None:
      return {};
    case core::ReconcileKind::Gone:
      return {.step = Step::Close};
    case core::ReconcileKind::KeptLocal:
      known_ = weighed.known;
      // The pin follows the store even where the local text wins.
      if (result.stored && note_) note_->pinnedAt = result.stored->pinnedAt;
      return {.step = Step::KeepLocal};
    case core::ReconcileKind::Adopt: {
      if (!result.stored) return {};
      const core::Item& stored = *result.stored;
      Settled settled{.step = Step::Adopt};
      // Compared before `adopt` gives the session the stored item. Only fields that differ are
      // returned, so the caller can leave an equal one alone.
      if (stored.title != session_->title()) settled.title = stored.title;
      if (stored.body != session_->body()) settled.body = stored.body;
      known_.current = stored.updatedAt;
      note_ = stored;
      session_->adopt(stored);
      return settled;
    }
  }
  return {};
}

}  // namespace kn::ui
