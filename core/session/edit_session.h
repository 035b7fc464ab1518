#pragma once
// The edit session of one open note: turns the editor's stream of changes into repository
// updates that never overtake each other. Body changes are saved as they come, title
// changes after a pause; a note deleted elsewhere is recreated at the next save; failed
// changes are kept and retried by `flush`.
//
// Threads: every member may be called from any thread and returns without waiting for
// the database. Saves run one at a time, in request order, on the session's own worker
// thread; `onSaved`, `onError` and `onRecreated` are called there (hand them over to the
// GUI thread). Operations that complete later answer a future; its `get()` blocks, so
// wait on it off the GUI thread. Hold the session in the shared_ptr `open` answers;
// destroying it saves a pending title and waits for the saves already queued.

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/timer_queue.h"
#include "core/repo/repository.h"
#include "core/session/serial_executor.h"

namespace kn::core {

inline constexpr std::int64_t kDefaultTitleDelayMs = 500;

struct EditSessionOptions {
  std::function<void(const Item& note)> onSaved{};          // after every successful save
  std::function<void(std::exception_ptr error)> onError{};  // a save failed; its fields wait in `unsaved`
  std::int64_t titleDelayMs = kDefaultTitleDelayMs;
  std::function<void(const Item& note)> onRecreated{};  // the note was made anew under another id
};

// Answers the localised text of a key (the flush failure shows "note.unsavedError").
using TextLookup = std::function<std::string(std::string_view key)>;

class EditSession : public std::enable_shared_from_this<EditSession> {
 public:
  // `repo` and `timers` must outlive the session. `note` is the live note being opened.
  static std::shared_ptr<EditSession> open(Repository& repo, const Item& note, bridge::TimerQueue& timers,
                                           TextLookup text, EditSessionOptions options = {});
  ~EditSession();
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;

  // The note's id; changes when the note is recreated.
  ItemId id() const;
  std::string title() const;
  std::string body() const;
  // A title is pending, a save is queued or running, or failed fields wait for a retry.
  bool dirty() const;
  bool hasUnsaved() const;
  // The fields of failed saves, if any.
  std::optional<NotePatch> unsaved() const;
  // Title and body both blank.
  bool isEmpty() const;
  // The session deleted or discarded its note; it ignores further changes.
  bool deleted() const;

  // Ignored when unchanged or deleted; otherwise queues a save of the body at once.
  void setBody(const std::string& body);
  // Saves the title once the editor has paused for titleDelayMs (the pause restarts with
  // every call); ignored when deleted.
  void setTitle(const std::string& title);
  // Queues a save of any note fields. The future answers the stored note, or none when the
  // save failed (see onError) or the session was deleted.
  std::future<std::optional<Item>> update(NotePatch patch);
  // Saves a pending title at once. The future completes when the queue has got that far.
  std::future<void> flushTitle();
  // Saves a pending title, waits for the queue and retries the fields of failed saves
  // once. Fails with AppError(text "note.unsavedError") when they stay unsaved.
  std::future<void> flush();

  // Takes the note's title and body as the editor's text, then acknowledges it.
  void adopt(const Item& note);
  // Records the note's title and body as last known to be stored.
  void acknowledge(const Item& note);
  // The note's title and body are what the session last knew to be stored.
  bool matches(const Item& note) const;

  // Removes a note that was opened new and never had content: answers true when the
  // repository removed it; false when it has or had content, is still dirty after a
  // flush, or was moved, tagged or pinned (see Repository::deleteIfEmpty).
  std::future<bool> discardIfEmpty();
  // Flushes (ignoring its failure) and moves the note to the trash.
  std::future<void> deleteNote();

 private:
  EditSession(Repository& repo, const Item& note, bridge::TimerQueue& timers, TextLookup text,
              EditSessionOptions options);

  struct SeenState {
    std::string title;
    std::string body;
  };

  // Queues a save of `patch`; requires mutex_.
  std::future<std::optional<Item>> enqueueSaveLocked(NotePatch patch);
  // Runs on the worker: one save with its outcome handling.
  std::optional<Item> runSave(const NotePatch& patch);
  std::optional<Item> recreate(const NotePatch& patch);
  std::optional<Item> keepUnsaved(const NotePatch& patch);
  // Runs on the worker after the queue: retries unsaved fields once, throws if they stay.
  void retryUnsaved();
  std::future<void> flushTitleLocked();
  void cancelTitleTimerLocked();
  template <class Job>
  auto post(Job job) -> std::future<decltype(job())>;

  Repository& repo_;
  bridge::TimerQueue& timers_;
  TextLookup text_;
  EditSessionOptions options_;
  const NotePlace initialPlace_;

  mutable std::mutex mutex_;
  ItemId id_;                                // guarded by mutex_
  std::string title_;                        // guarded by mutex_
  std::string body_;                         // guarded by mutex_
  SeenState seen_;                           // guarded by mutex_
  std::optional<ItemId> notebookId_;         // guarded by mutex_
  std::vector<ItemId> tagIds_;               // guarded by mutex_
  std::optional<std::string> pendingTitle_;  // guarded by mutex_
  bridge::TimerId titleTimer_ = 0;           // guarded by mutex_
  std::uint64_t titleGeneration_ = 0;        // guarded by mutex_
  std::optional<NotePatch> unsaved_;         // guarded by mutex_
  int inflight_ = 0;                         // guarded by mutex_
  bool deleted_ = false;                     // guarded by mutex_
  bool everHadContent_ = false;              // guarded by mutex_

  // Last: destroyed first, so the queued jobs run while everything they use is alive.
  SerialExecutor executor_;
};

}  // namespace kn::core
