/*
 * Swaps the open note's view and looks after the session it leaves behind. Opening a note first
 * closes the current view, whose session is flushed and, if empty, discarded on a worker. When
 * that fails with text still unsaved, the session moves into `kept_` and registers with the app's
 * flushes. It leaves there when a later flush succeeds or when its note is opened again and the
 * new view takes it over.
 */
#include "ui/note/note_pane.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/note/note_view.h"
#include "ui/shell/app_context.h"
#include "ui/shell/async.h"
#include "ui/shell/work_pool.h"

namespace kn::ui {
namespace {

// `own` must be declared before the reference that is bound to this result, as it is in the
// header; otherwise it would be constructed after being filled here.
bridge::TimerQueue& chosenTimers(bridge::TimerQueue* given, std::unique_ptr<bridge::TimerQueue>& own) {
  if (given) return *given;
  own = std::make_unique<bridge::ThreadTimerQueue>();
  return *own;
}

}  // namespace

NotePane::NotePane(AppContext& app, bridge::TimerQueue* timers, QWidget* parent)
    : QWidget(parent), app_(app), timers_(chosenTimers(timers, ownTimers_)) {
  setProperty("knRole", "surface");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

NotePane::~NotePane() {
  closeView();
  for (auto& [id, kept] : kept_) kept.unregister();
}

void NotePane::open(const std::optional<std::string>& id, FocusIntent focus, bool preview) {
  // Asking for the note already open changes nothing, so its `focus` and `preview` are ignored
  // too.
  if (view_ && id && view_->noteId() == *id) return;
  closeView();
  if (!id) return;
  std::shared_ptr<core::EditSession> kept;
  if (auto found = kept_.find(*id); found != kept_.end()) {
    // Its edits carry over into the new session; its own retries end here.
    kept = found->second.session;
    // `kept` already shares the session, so erasing its entry does not end it.
    forget(*id);
  }
  view_ = new NoteView(app_, timers_, {.noteId = *id, .focus = focus, .preview = preview, .kept = kept}, this);
  layout()->addWidget(view_);
  connect(view_, &NoteView::gone, this, &NotePane::gone);
  connect(view_, &NoteView::openRequested, this, &NotePane::openRequested);
  connect(view_, &NoteView::previewRequested, this, &NotePane::previewRequested);
  connect(view_, &NoteView::attachRequested, this, &NotePane::attachRequested);
  connect(view_, &NoteView::historyRequested, this, &NotePane::historyRequested);
  connect(view_, &NoteView::ready, this, [this] { emit handleChanged(view_); });
}

void NotePane::setPreview(bool preview) {
  if (view_) view_->setPreview(preview);
}

void NotePane::setDragOver(bool over) {
  if (view_) view_->setDragOver(over);
}

void NotePane::setFocusIntent(FocusIntent focus) {
  if (view_) view_->setFocusIntent(focus);
}

void NotePane::closeView() {
  if (!view_) return;
  const std::string id = view_->noteId();
  std::shared_ptr<core::EditSession> session = view_->close();
  // Listeners let go of the view while it still exists; it is deleted on the next line.
  emit handleChanged(nullptr);
  delete view_;
  view_ = nullptr;
  if (!session) return;
  QPointer<NotePane> self(this);
  runOffGui(
      this,
      [session] {
        // A failed flush throws from `get`, so the note is not discarded.
        session->flush().get();
        return session->discardIfEmpty().get();
      },
      [this](bool discarded) {
        if (discarded) app_.bump();
      },
      [this, id, session](std::exception_ptr failure) {
        // A failure with nothing left unsaved is reported but leaves no session to retry.
        if (session->hasUnsaved()) keep(id, session);
        app_.errorToast(app_.messageOf(failure));
      });
}

void NotePane::keep(const std::string& id, std::shared_ptr<core::EditSession> session) {
  // An older entry must be unregistered before the assignment below overwrites it.
  forget(id);
  QPointer<NotePane> self(this);
  auto unregister = app_.flushes().registerFlush([self, id, session] {
    // Success drops the entry; failure is thrown on to the caller and the entry stays for the next
    // flush.
    return thenOnGui(
        QtConcurrent::run(workPool(), [session] { session->flush().get(); }), self.data(),
        [self, id] { self->forget(id); }, [](std::exception_ptr failure) { std::rethrow_exception(failure); });
  });
  kept_[id] = {std::move(session), std::move(unregister)};
}

void NotePane::forget(const std::string& id) {
  auto found = kept_.find(id);
  if (found == kept_.end()) return;
  found->second.unregister();
  kept_.erase(found);
}

}  // namespace kn::ui
