/*
 * Editor changes update the text in memory under mutex_ and become patches queued on executor_,
 * whose worker writes them one by one. A write ends in one of three ways: it is recorded in seen_,
 * the note is created anew when the repository no longer finds it, or the patch is merged into
 * unsaved_ for a later flush. Titles first wait in pendingTitle_ for a timer. Since the queue is
 * serial, a job posted after a save sees that save's outcome; flushing, discarding and deleting
 * build on this. Methods named Locked need mutex_ held, while repository calls and callbacks run
 * without it.
 */
#include "core/session/edit_session.h"

#include "core/repo/blank_text.h"

namespace kn::core {

std::shared_ptr<EditSession> EditSession::open(Repository& repo, const Item& note, bridge::TimerQueue& timers,
                                               TextLookup text, EditSessionOptions options) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, because
  // setTitle calls weak_from_this.
  return std::shared_ptr<EditSession>(new EditSession(repo, note, timers, std::move(text), std::move(options)));
}

EditSession::EditSession(Repository& repo, const Item& note, bridge::TimerQueue& timers, TextLookup text,
                         EditSessionOptions options)
    : repo_(repo),
      timers_(timers),
      text_(std::move(text)),
      options_(std::move(options)),
      initialPlace_{note.notebookId, note.tagIds},
      id_(note.id),
      title_(note.title),
      body_(note.body),
      seen_{note.title, note.body},
      notebookId_(note.notebookId),
      tagIds_(note.tagIds),
      everHadContent_(!isBlankText(note.title) || !isBlankText(note.body)) {}

EditSession::~EditSession() {
  // A title still waiting for its pause is saved before the queue drains.
  std::lock_guard lock(mutex_);
  cancelTitleTimerLocked();
  // The lock ends with this body, before executor_ is destroyed, so the queued save can take
  // mutex_ while the queue drains.
  if (pendingTitle_ && !deleted_) enqueueSaveLocked(NotePatch{.title = std::exchange(pendingTitle_, std::nullopt)});
}

template <class Job>
auto EditSession::post(Job job) -> std::future<decltype(job())> {
  using Result = decltype(job());
  // A packaged_task can only be moved; behind a shared_ptr the posted lambda stays copyable. What
  // the job throws ends up in the future, not on the worker thread.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
  std::future<Result> result = task->get_future();
  executor_.post([task] { (*task)(); });
  return result;
}

// ---- state

ItemId EditSession::id() const {
  std::lock_guard lock(mutex_);
  return id_;
}

std::string EditSession::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

std::string EditSession::body() const {
  std::lock_guard lock(mutex_);
  return body_;
}

bool EditSession::dirty() const {
  std::lock_guard lock(mutex_);
  return pendingTitle_ || inflight_ > 0 || unsaved_;
}

bool EditSession::hasUnsaved() const {
  std::lock_guard lock(mutex_);
  return unsaved_.has_value();
}

std::optional<NotePatch> EditSession::unsaved() const {
  std::lock_guard lock(mutex_);
  return unsaved_;
}

bool EditSession::isEmpty() const {
  std::lock_guard lock(mutex_);
  return isBlankText(title_) && isBlankText(body_);
}

bool EditSession::deleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

void EditSession::adopt(const Item& note) {
  {
    std::lock_guard lock(mutex_);
    title_ = note.title;
    body_ = note.body;
  }
  // acknowledge locks mutex_ itself, and a std::mutex must not be locked twice by one thread,
  // hence the inner scope above.
  acknowledge(note);
}

void EditSession::acknowledge(const Item& note) {
  std::lock_guard lock(mutex_);
  seen_ = {note.title, note.body};
  // Never goes back to false: once a note has had text, even adopted text, discardIfEmpty refuses
  // it.
  if (!isBlankText(note.title) || !isBlankText(note.body)) everHadContent_ = true;
}

bool EditSession::matches(const Item& note) const {
  std::lock_guard lock(mutex_);
  return note.title == seen_.title && note.body == seen_.body;
}

// ---- saving

std::future<std::optional<Item>> EditSession::enqueueSaveLocked(NotePatch patch) {
  // Counted when requested, not when run, so dirty() is true without a gap until runSave has
  // finished.
  ++inflight_;
  return post([this, patch = std::move(patch)] { return runSave(patch); });
}

std::optional<Item> EditSession::runSave(const NotePatch& patch) {
  // Gives back the count on each way out, the recreate and failure paths included. It runs after
  // the callbacks, so a callback still sees dirty() as true.
  struct Done {
    EditSession* session;
    ~Done() {
      std::lock_guard lock(session->mutex_);
      --session->inflight_;
    }
  } done{this};

  ItemId id;
  SeenText seen;
  {
    std::lock_guard lock(mutex_);
    // Saves queued behind a completed deletion end here and answer none.
    if (deleted_) return std::nullopt;
    id = id_;
    seen = {seen_.title, seen_.body};
  }
  try {
    Item note = repo_.updateNote(id, patch, seen);
    {
      std::lock_guard lock(mutex_);
      // Only the patched fields are recorded. If the body changed elsewhere while a title was
      // saved, seen_.body stays old and matches() still shows the difference.
      if (patch.title) seen_.title = *patch.title;
      if (patch.body) seen_.body = *patch.body;
      notebookId_ = note.notebookId;
      tagIds_ = note.tagIds;
      if (unsaved_) {
        // A newer value replaces a failed older one: if body "a" failed and body "b" is now
        // stored, a later retry must not bring "a" back.
        unsaved_->removeFields(patch);
        if (unsaved_->empty()) unsaved_.reset();
      }
    }
    if (options_.onSaved) options_.onSaved(note);
    return note;
  } catch (const NotFoundError&) {
    return recreate(patch);
  } catch (...) {
    return keepUnsaved(patch);
  }
}

// Called from a catch block: keeps the patch for the next retry and reports the failure.
std::optional<Item> EditSession::keepUnsaved(const NotePatch& patch) {
  {
    std::lock_guard lock(mutex_);
    if (!unsaved_) unsaved_ = NotePatch{};
    unsaved_->merge(patch);
  }
  if (options_.onError) options_.onError(std::current_exception());
  return std::nullopt;
}

std::optional<Item> EditSession::recreate(const NotePatch& patch) {
  NoteFields fields;
  {
    std::lock_guard lock(mutex_);
    // Title and body are the editor's current text, not the patch's, so saving only a title still
    // carries the body along. Notebook and tags fall back to the last stored ones.
    fields = {.notebookId = patch.notebookId ? *patch.notebookId : notebookId_,
              .title = title_,
              .body = body_,
              .tagIds = patch.tagIds ? *patch.tagIds : tagIds_};
  }
  Item note;
  try {
    note = repo_.createNote(std::move(fields));
  } catch (...) {
    return keepUnsaved(patch);
  }
  {
    std::lock_guard lock(mutex_);
    // Queued saves read id_ only when they run, so those still waiting go to the new note.
    id_ = note.id;
    seen_ = {note.title, note.body};
    notebookId_ = note.notebookId;
    tagIds_ = note.tagIds;
    unsaved_.reset();
    pendingTitle_.reset();
    cancelTitleTimerLocked();
  }
  if (options_.onRecreated) options_.onRecreated(note);
  if (options_.onSaved) options_.onSaved(note);
  return note;
}

void EditSession::setBody(const std::string& body) {
  std::lock_guard lock(mutex_);
  if (deleted_ || body == body_) return;
  body_ = body;
  if (!isBlankText(body)) everHadContent_ = true;
  enqueueSaveLocked(NotePatch{.body = body});
}

void EditSession::setTitle(const std::string& title) {
  std::lock_guard lock(mutex_);
  if (deleted_) return;
  title_ = title;
  if (!isBlankText(title)) everHadContent_ = true;
  pendingTitle_ = title;
  cancelTitleTimerLocked();
  // A callback may already be waiting for mutex_ when its timer is cancelled. The first call arms
  // generation 2 (one step in the cancel, one here), the second call 4, so the late callback
  // holding 2 does nothing.
  const std::uint64_t generation = ++titleGeneration_;
  std::weak_ptr<EditSession> self = weak_from_this();
  titleTimer_ = timers_.schedule(options_.titleDelayMs, [self, generation] {
    auto session = self.lock();
    if (!session) return;
    std::lock_guard guard(session->mutex_);
    if (generation == session->titleGeneration_) session->flushTitleLocked();  // else restarted or flushed since
  });
}

void EditSession::cancelTitleTimerLocked() {
  if (titleTimer_) timers_.cancel(std::exchange(titleTimer_, 0));
  ++titleGeneration_;
}

std::future<std::optional<Item>> EditSession::update(NotePatch patch) {
  std::lock_guard lock(mutex_);
  return enqueueSaveLocked(std::move(patch));
}

std::future<void> EditSession::flushTitle() {
  std::lock_guard lock(mutex_);
  return flushTitleLocked();
}

std::future<void> EditSession::flushTitleLocked() {
  cancelTitleTimerLocked();
  // With nothing pending, the empty job still completes only after everything queued before it.
  if (!pendingTitle_) return post([] {});
  auto saved = std::make_shared<std::future<std::optional<Item>>>(
      enqueueSaveLocked(NotePatch{.title = std::exchange(pendingTitle_, std::nullopt)}));
  // The save has run by the time this marker runs: the queue is serial.
  return post([saved] { saved->get(); });
}

void EditSession::retryUnsaved() {
  std::optional<NotePatch> retry;
  {
    std::lock_guard lock(mutex_);
    if (!unsaved_ || deleted_) return;
    // Copied, not moved: the fields stay in unsaved_ until runSave succeeds and removes them, so a
    // failed retry loses nothing.
    retry = unsaved_;
    // runSave takes one off the count, so this direct call must add one just as enqueueSaveLocked
    // does.
    ++inflight_;
  }
  runSave(*retry);
  std::lock_guard lock(mutex_);
  if (unsaved_) throw AppError(text_("note.unsavedError"));
}

std::future<void> EditSession::flush() {
  // Queues the title save ahead of the retry below. Dropping the returned future does not block.
  flushTitle();
  return post([this] { retryUnsaved(); });
}

std::future<bool> EditSession::discardIfEmpty() {
  {
    std::lock_guard lock(mutex_);
    if (deleted_ || everHadContent_ || !(isBlankText(title_) && isBlankText(body_))) {
      std::promise<bool> no;
      no.set_value(false);
      return no.get_future();
    }
  }
  flushTitle();
  return post([this] {
    retryUnsaved();
    ItemId id;
    {
      std::lock_guard lock(mutex_);
      const bool empty = isBlankText(title_) && isBlankText(body_);
      // Checked again on the worker, because the editor may have typed since the first check.
      if (everHadContent_ || !empty || pendingTitle_ || inflight_ > 0 || unsaved_) return false;
      // Set before the repository call so that setBody and setTitle are ignored while it runs;
      // taken back when the note is not removed.
      deleted_ = true;
      id = id_;
    }
    bool removed = false;
    try {
      removed = repo_.deleteIfEmpty(id, initialPlace_);
    } catch (...) {
      std::lock_guard lock(mutex_);
      deleted_ = false;
      throw;
    }
    if (!removed) {
      std::lock_guard lock(mutex_);
      deleted_ = false;
    }
    return removed;
  });
}

std::future<void> EditSession::deleteNote() {
  flushTitle();
  return post([this] {
    try {
      retryUnsaved();
    } catch (const std::exception&) {
      // The note goes to the trash anyway; what did not save is given up.
    }
    ItemId id;
    {
      std::lock_guard lock(mutex_);
      deleted_ = true;
      id = id_;
    }
    try {
      repo_.deleteNote(id);
    } catch (...) {
      std::lock_guard lock(mutex_);
      deleted_ = false;
      throw;
    }
    std::lock_guard lock(mutex_);
    // Otherwise fields that were given up would keep dirty() true for good.
    unsaved_.reset();
  });
}

}  // namespace kn::core
