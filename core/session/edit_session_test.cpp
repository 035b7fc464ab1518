/*
 * Runs sessions against a test repository with a hand-driven timer queue and injected database
 * faults. The tests make changes, wait on a future such as flush().get() so that the worker has
 * caught up, and then compare the stored note with what the callbacks collected. The last two
 * cases cover reconcileStored, where a direct repository update plays the part of another device.
 */
#include "core/session/edit_session.h"

#include <gtest/gtest.h>

#include "core/repo/repo_test_support.h"
#include "core/session/reconcile.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

using namespace repo_test;

// Sessions get the real English texts, so a test can compare the message of a failed flush word
// for word.
std::string english(std::string_view key) { return i18n::tr(i18n::Language::En, key); }

// The callbacks run on the session's worker, so the collected vectors have a mutex of their own.
// Sessions are locals of the tests and drain their queues before the repository, timers and
// vectors they refer to are destroyed.
class EditSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<EditSession> open(const Item& note, std::int64_t titleDelayMs = 500) {
    return EditSession::open(*h.repo, note, timers, english,
                             {.onSaved =
                                  [this](const Item& item) {
                                    std::lock_guard lock(mutex);
                                    saved.push_back(item);
                                  },
                              .onError =
                                  [this](std::exception_ptr error) {
                                    std::lock_guard lock(mutex);
                                    // An exception_ptr cannot be read directly; rethrowing it is
                                    // the way to its message.
                                    try {
                                      std::rethrow_exception(error);
                                    } catch (const std::exception& e) {
                                      errors.push_back(e.what());
                                    }
                                  },
                              .titleDelayMs = titleDelayMs,
                              .onRecreated =
                                  [this](const Item& item) {
                                    std::lock_guard lock(mutex);
                                    recreated.push_back(item);
                                  }});
  }
  std::vector<Item> savedSoFar() {
    std::lock_guard lock(mutex);
    return saved;
  }
  std::size_t errorCount() {
    std::lock_guard lock(mutex);
    return errors.size();
  }
  // Reads the store's entry, which still exists, marked deleted, when the repository's get no
  // longer answers the note.
  Item stored(const ItemId& id) { return h.entry(id).current; }

  RepoHost h;
  bridge::ManualTimerQueue timers;
  std::mutex mutex;
  std::vector<Item> saved;
  std::vector<std::string> errors;
  std::vector<Item> recreated;
};

// Each of the 60 calls adds one letter, so each body differs from the one before and needs its own
// save. Comparing the whole list shows that none is merged, dropped or overtaken, and that the
// repeated last call adds no 61st.
TEST_F(EditSessionTest, QuickBodyChangesLandInRequestOrderAndTheLastWins) {
  const Item note = h.repo->createNote();
  auto session = open(note);
  std::vector<std::string> typed;
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += static_cast<char>('a' + i % 26);
    typed.push_back(text);
    session->setBody(text);
  }
  session->setBody(text);  // unchanged: no save
  session->flush().get();
  std::vector<std::string> landed;
  for (const Item& item : savedSoFar()) landed.push_back(item.body);
  EXPECT_EQ(landed, typed);
  EXPECT_EQ(stored(note.id).body, text);
  EXPECT_FALSE(session->dirty());
}

TEST_F(EditSessionTest, ATitleIsSavedOnceAfterThePause) {
  const Item note = h.repo->createNote({.body = "b"});
  auto session = open(note);
  const std::string word = "Kestrelnot";
  for (std::size_t i = 1; i <= word.size(); ++i) {
    session->setTitle(word.substr(0, i));
    // 100 ms is shorter than the 500 ms pause, so each of the ten keys restarts the timer before
    // it fires. After the loop 100 ms have passed since the last key; 399 more make 499, and one
    // more fires it.
    timers.advance(100);
  }
  EXPECT_TRUE(session->dirty());
  timers.advance(399);  // 499 ms after the last key: nothing queued yet
  EXPECT_TRUE(savedSoFar().empty());
  timers.advance(1);
  // The timer only queued the save; waiting here lets the worker finish before the count is read.
  session->flushTitle().get();  // nothing pending any more: only waits for the queue
  ASSERT_EQ(savedSoFar().size(), 1u);
  EXPECT_EQ(savedSoFar()[0].title, word);
  EXPECT_EQ(timers.pending(), 0u);

  session->setTitle("Kestrelnote");
  session->flush().get();  // at once, without the pause
  ASSERT_EQ(savedSoFar().size(), 2u);
  EXPECT_EQ(stored(note.id).title, "Kestrelnote");
  EXPECT_FALSE(session->dirty());
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(EditSessionTest, AFailedSaveIsKeptAndRetriedByFlush) {
  const Item note = h.repo->createNote();
  auto session = open(note);
  // Only the first matching insert fails, which is the body's save; the title's save after it goes
  // through.
  h.faults.failNth("db_execute", 1, "INSERT INTO items", "disk I/O error");
  session->setBody("the body");
  session->setTitle("the title");
  session->flushTitle().get();
  EXPECT_EQ(errorCount(), 1u);
  EXPECT_EQ(stored(note.id).title, "the title");  // later saves go on meanwhile
  EXPECT_EQ(stored(note.id).body, "");
  ASSERT_TRUE(session->unsaved().has_value());
  EXPECT_EQ(session->unsaved()->body, "the body");
  // The title was stored, so only the failed body waits for the retry.
  EXPECT_FALSE(session->unsaved()->title.has_value());
  EXPECT_TRUE(session->dirty());

  session->flush().get();
  EXPECT_EQ(stored(note.id).body, "the body");
  EXPECT_FALSE(session->hasUnsaved());
  EXPECT_FALSE(session->dirty());
}

TEST_F(EditSessionTest, FlushFailsWithTheLocalisedTextWhenTheRetryFailsToo) {
  const Item note = h.repo->createNote();
  auto session = open(note);
  h.t.faults.failCommand("db_execute", "disk full");
  session->setBody("lost?");
  try {
    session->flush().get();
    ADD_FAILURE() << "flush succeeded";
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()), "The note could not be written to the encrypted database.");
  }
  // One error comes from the queued save and one from the retry inside flush; both went through
  // onError.
  EXPECT_EQ(errorCount(), 2u);
  EXPECT_TRUE(session->hasUnsaved());
  h.t.faults.heal("db_execute");
  // The second failure left the patch in place, so the healed database receives the body without
  // it being typed again.
  session->flush().get();
  EXPECT_EQ(stored(note.id).body, "lost?");
}

TEST_F(EditSessionTest, ANoteDeletedElsewhereIsRecreatedWithTheCurrentText) {
  const Item notebook = h.repo->createNotebook("nb");
  const Item tag = h.repo->ensureTag("t");
  const Item note = h.repo->createNote({.notebookId = notebook.id, .title = "T", .body = "old", .tagIds = {tag.id}});
  auto session = open(note);
  h.repo->moveToTrash(note.id);
  h.repo->deleteForever(note.id);  // as synchronisation would apply a remote deletion

  session->setTitle("New title");
  // The title is still waiting for its pause when this save finds no note. The new note takes the
  // session's whole text, which is why it has the new title as well.
  session->setBody("typed after");
  session->flush().get();
  ASSERT_EQ(recreated.size(), 1u);
  const Item again = recreated[0];
  EXPECT_NE(again.id, note.id);
  EXPECT_EQ(session->id(), again.id);
  EXPECT_EQ(again.title, "New title");
  EXPECT_EQ(again.body, "typed after");
  EXPECT_EQ(again.notebookId, notebook.id);
  EXPECT_EQ(again.tagIds, std::vector<ItemId>{tag.id});
  EXPECT_TRUE(stored(note.id).deleted);
  EXPECT_FALSE(session->dirty());  // the pending title went with the new note

  // The session now works under the new id, so this is a plain update and recreates nothing.
  session->setBody("and more");
  session->flush().get();
  EXPECT_EQ(stored(again.id).body, "and more");
  EXPECT_EQ(recreated.size(), 1u);
}

TEST_F(EditSessionTest, DiscardingRemovesOnlyANoteThatNeverHadContent) {
  const Item notebook = h.repo->createNotebook("nb");
  const Item blank = h.repo->createNote({.notebookId = notebook.id});
  auto untouched = open(blank);
  EXPECT_TRUE(untouched->discardIfEmpty().get());
  EXPECT_TRUE(untouched->deleted());
  EXPECT_FALSE(h.repo->get(blank.id).has_value());
  // The discarded session drops this change, so the flush finds nothing to write and the note
  // stays deleted.
  untouched->setBody("ignored");
  untouched->flush().get();
  EXPECT_TRUE(stored(blank.id).deleted);

  const Item erased = h.repo->createNote();
  auto typedAndErased = open(erased);
  typedAndErased->setBody("a");
  // The text is blank again, but the session remembers that there was content and refuses at once.
  typedAndErased->setBody("");
  EXPECT_FALSE(typedAndErased->discardIfEmpty().get());
  EXPECT_TRUE(h.repo->get(erased.id).has_value());

  const Item moved = h.repo->createNote();
  auto movedSession = open(moved);
  // A move adds no text, so the session's own checks pass. The repository refuses because the
  // notebook is no longer the one the note was opened with, and the session becomes usable again.
  movedSession->update({.notebookId = std::optional<ItemId>{notebook.id}});
  EXPECT_FALSE(movedSession->discardIfEmpty().get());
  EXPECT_FALSE(movedSession->deleted());
  EXPECT_TRUE(h.repo->get(moved.id).has_value());
}

TEST_F(EditSessionTest, DeleteFlushesThenTrashes) {
  const Item note = h.repo->createNote({.body = "x"});
  auto session = open(note);
  session->setTitle("pending");
  // The pending title is queued before the deletion, so the trashed note carries it.
  session->deleteNote().get();
  const Item trashed = stored(note.id);
  EXPECT_TRUE(isTrashed(trashed));
  EXPECT_EQ(trashed.title, "pending");
  EXPECT_TRUE(session->deleted());
  const std::size_t saves = savedSoFar().size();
  session->setBody("after delete");
  session->flush().get();
  EXPECT_EQ(savedSoFar().size(), saves);
}

TEST_F(EditSessionTest, DestroyingTheSessionSavesAPendingTitle) {
  const Item note = h.repo->createNote();
  // The temporary shared_ptr is the only owner and dies at the end of this statement. Its
  // destructor queues the title and waits for the queue, so the next line can read the store
  // without a flush.
  open(note)->setTitle("closing");
  EXPECT_EQ(stored(note.id).title, "closing");
}

// ---- reconciliation

TEST_F(EditSessionTest, ReconcileAdoptsOrKeepsLocalTyping) {
  const Item note = h.repo->createNote({.body = "v1"});
  auto session = open(note);
  KnownVersion known{note.updatedAt};
  int flushed = 0;
  auto flushBody = [&] { ++flushed; };
  // The stored version is the known one, so the answer comes before flushBody is called.
  EXPECT_EQ(reconcileStored(*h.repo, *h.store, *session, known, flushBody).kind, ReconcileKind::None);
  EXPECT_EQ(flushed, 0);

  h.time.advance(1000);
  const Item remote = h.repo->updateNote(note.id, {.body = "remote v2"});  // as synchronisation would
  ReconcileResult result = reconcileStored(*h.repo, *h.store, *session, known, flushBody);
  EXPECT_EQ(result.kind, ReconcileKind::Adopt);
  EXPECT_EQ(result.stored->body, "remote v2");
  EXPECT_EQ(flushed, 1);
  // Reconciling only reports Adopt; taking over the text and moving the known version on are left
  // to the caller.
  session->adopt(*result.stored);
  known.current = result.stored->updatedAt;
  EXPECT_TRUE(session->matches(remote));

  h.time.advance(1000);
  const Item remote3 = h.repo->updateNote(note.id, {.body = "remote v3"});
  // The timer queue is not advanced, so the title stays pending for the whole reconcile.
  session->setTitle("typing");  // not saved yet: the session is dirty
  const std::size_t revisionsBefore = h.revisions(note.id);
  result = reconcileStored(*h.repo, *h.store, *session, known, flushBody);
  EXPECT_EQ(result.kind, ReconcileKind::KeptLocal);
  EXPECT_EQ(known.current, remote3.updatedAt);
  EXPECT_TRUE(session->matches(remote3));
  const auto revisions = h.store->listRevisions(note.id);
  // The local text wins, but the remote one is not lost: it is kept as exactly one new revision.
  ASSERT_EQ(revisions.size(), revisionsBefore + 1);
  EXPECT_EQ(revisions.back().note.body, "remote v3");
  EXPECT_EQ(revisions.back().savedAt, h.time.at.load());
}

TEST_F(EditSessionTest, ReconcileOfATrashedNote) {
  const Item note = h.repo->createNote({.body = "x"});
  auto session = open(note);
  KnownVersion known{note.updatedAt};
  h.repo->moveToTrash(note.id);
  // The pending title keeps the session dirty, so the trashed note is not reported as gone until
  // the flush below has cleared it.
  session->setTitle("typing");
  EXPECT_EQ(reconcileStored(*h.repo, *h.store, *session, known, {}).kind, ReconcileKind::None);
  session->flush().get();
  EXPECT_EQ(reconcileStored(*h.repo, *h.store, *session, known, {}).kind, ReconcileKind::Gone);
}

}  // namespace
}  // namespace kn::core
