/*
 * Checks the rules of NoteController without a widget: the fixture supplies the repository, the
 * clock and the timers, and the tests play the note view by passing the editor's text as plain
 * strings. A test stores a note, shows it, usually with a session attached, and checks what the
 * controller answers. Stored changes go through three calls in a fixed order: beginReconcile hands
 * out a ticket, weigh decides on it, and settle applies the decision. The settle table slips the
 * user's typing in between the last two. Here weigh runs on the test's own thread, so nothing
 * depends on timing.
 */
#include "ui/note/note_controller.h"

#include <gtest/gtest.h>

#include <functional>

#include "bridge/timer_queue.h"
#include "core/repo/repo_test_support.h"
#include "testing/row_name.h"

namespace kn::ui {
namespace {

using core::repo_test::RepoHost;
using Focus = NoteController::Focus;
using Step = NoteController::Step;

// The members are public because the free functions and lambdas of the settle table reach `h` and
// `storedElsewhere` through a reference to the fixture.
class NoteControllerTest : public ::testing::Test {
 public:
  // A controller showing `note` with a session open on it, as the note view leaves it.
  NoteController opened(const core::Item& note, FocusIntent focus = FocusIntent::Auto, bool preview = false) {
    // `show` has to come before `attach`, since it finds out whether the note is trashed, and a
    // trashed note is left without a session. The body given to `attach` counts as handed over
    // already, so a later `handOver` of the same text answers false.
    NoteController controller(note.id, focus, preview);
    controller.show(note);
    if (!controller.trashed()) controller.attach(openSession(note), QString::fromStdString(note.body));
    return controller;
  }
  std::shared_ptr<core::EditSession> openSession(const core::Item& note) {
    // The session gets the manual queue, so time passes for it when a test says so; tests that
    // need a save call `flush` and wait for it. The last argument gives back the key it is asked
    // for.
    return core::EditSession::open(*h.repo, note, timers, [](std::string_view key) { return std::string(key); });
  }
  // A change stored by someone else a second later, as synchronisation applies it.
  core::Item storedElsewhere(const core::ItemId& id, core::NotePatch patch) {
    // The clock moves before the write so that the stored change carries a later time than the
    // version the controller knows. The test of `saved` tells the two versions apart by
    // `updatedAt`.
    h.time.advance(1000);
    return h.repo->updateNote(id, patch);
  }

  // The sessions are opened on this repository and these timers. As fixture members they outlive
  // the controllers and sessions, which the tests hold as locals.
  RepoHost h;
  bridge::ManualTimerQueue timers;
};

struct FocusCase {
  const char* name;
  FocusIntent intent;
  const char* title;
  const char* body;
  bool preview;
  bool trashed;
  Focus expected;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
  // instead of the struct's raw bytes.
  friend void PrintTo(const FocusCase& row, std::ostream* os) { *os << row.name; }
};

class OpeningFocusTest : public NoteControllerTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(OpeningFocusTest, GoesWhereTheNoteAndTheWishSay) {
  const FocusCase& c = GetParam();
  core::Item note = h.repo->createNote({.title = c.title, .body = c.body});
  if (c.trashed) {
    // The item returned by `createNote` is a copy from before the move, so it is read again;
    // otherwise `show` would take the note for an ordinary one.
    h.repo->moveToTrash(note.id);
    note = *h.repo->get(note.id);
  }
  NoteController controller = opened(note, c.intent, c.preview);
  EXPECT_EQ(controller.openingFocus(), c.expected);
}

// With the Auto wish the content decides: title "" and body "" give Title, "T" and "text" give
// Editor, "T" and "" give None. Preview or the trash turns Auto into None, as the blank note
// shows: Title outside the trash, None in it. A Body wish gives Main whatever the content, even
// for a trashed note.
INSTANTIATE_TEST_SUITE_P(
    Rules, OpeningFocusTest,
    ::testing::Values(FocusCase{"blankNoteTakesTheTitle", FocusIntent::Auto, "", "", false, false, Focus::Title},
                      FocusCase{"textTakesTheEditor", FocusIntent::Auto, "T", "text", false, false, Focus::Editor},
                      FocusCase{"previewLeavesItAlone", FocusIntent::Auto, "T", "text", true, false, Focus::None},
                      FocusCase{"titleOnlyLeavesItAlone", FocusIntent::Auto, "T", "", false, false, Focus::None},
                      FocusCase{"bodyWishTakesTheMainPart", FocusIntent::Body, "", "", false, false, Focus::Main},
                      FocusCase{"noWishLeavesItAlone", FocusIntent::None, "", "", false, false, Focus::None},
                      FocusCase{"trashedBodyWishTakesTheMainPart", FocusIntent::Body, "T", "x", false, true,
                                Focus::Main},
                      FocusCase{"trashedBlankStaysAlone", FocusIntent::Auto, "", "", false, true, Focus::None}),
    kn::testing::RowName());

TEST_F(NoteControllerTest, OnlyALoadedNoteOutsideTheTrashTakesFiles) {
  NoteController loading("some-id", FocusIntent::Auto, false);
  EXPECT_FALSE(loading.takesFiles());
  NoteController missing("some-id", FocusIntent::Auto, false);
  // A missing note counts as loaded and is not trashed, so `notFound` alone keeps `takesFiles`
  // false here, while `loading` above fails on not being loaded.
  missing.showNotFound();
  EXPECT_FALSE(missing.takesFiles());
  EXPECT_TRUE(missing.loaded());
  EXPECT_TRUE(missing.notFound());
}

TEST_F(NoteControllerTest, AFocusWishCountsUntilLoadedAndOnce) {
  const core::Item note = h.repo->createNote({.title = "T", .body = "text"});
  NoteController controller(note.id, FocusIntent::None, false);
  // This replaces the None given to the constructor because nothing has been shown yet. The same
  // call after `show` has no effect, or the first answer below would be None.
  controller.setFocusIntent(FocusIntent::Body);
  controller.show(note);
  controller.setFocusIntent(FocusIntent::None);
  EXPECT_EQ(controller.openingFocus(), Focus::Main);
  // The first answer used up the Body wish, so the second falls back to the rule for Auto: a note
  // with text outside the preview gives Editor.
  EXPECT_EQ(controller.openingFocus(), Focus::Editor);
}

TEST_F(NoteControllerTest, EditableOnlyOutsideThePreviewAndTheTrash) {
  const core::Item note = h.repo->createNote({.body = "- [ ] milk"});
  NoteController controller = opened(note);
  EXPECT_TRUE(controller.editable());
  EXPECT_TRUE(controller.setPreview(true));
  // The mode is already preview, so the second call reports no change.
  EXPECT_FALSE(controller.setPreview(true));
  EXPECT_FALSE(controller.editable());
  // A task ticked in the preview changes the session's body.
  EXPECT_EQ(controller.toggleTask(0), "- [x] milk");
  EXPECT_EQ(controller.session()->body(), "- [x] milk");

  // `takesFiles` does not look at the preview, so files are welcome even while `editable` is
  // false.
  EXPECT_TRUE(controller.takesFiles());

  h.repo->moveToTrash(note.id);
  // A second controller is needed on the note as read again: the first one still holds the item
  // from before the move and has its session open.
  NoteController trashed = opened(*h.repo->get(note.id));
  EXPECT_TRUE(trashed.trashed());
  EXPECT_FALSE(trashed.editable());
  EXPECT_FALSE(trashed.takesFiles());
  EXPECT_EQ(trashed.session(), nullptr);
  EXPECT_EQ(trashed.toggleTask(0), std::nullopt);
}

TEST_F(NoteControllerTest, TheEditorsTextGoesToTheSessionOnceForEachChange) {
  const core::Item note = h.repo->createNote({.body = "first"});
  NoteController controller = opened(note);
  // "first" is what `attach` was given as the shown body, so there is nothing new to hand over.
  EXPECT_FALSE(controller.handOver(QStringLiteral("first")));
  EXPECT_TRUE(controller.handOver(QStringLiteral("first line")));
  EXPECT_EQ(controller.session()->body(), "first line");
  EXPECT_FALSE(controller.handOver(QStringLiteral("first line")));
  // A body the editor was given is not handed back.
  controller.showBody(QStringLiteral("shown"));
  // `showBody` moves the remembered text and leaves the session alone. That is why the flush below
  // stores "first line" and not "shown".
  EXPECT_FALSE(controller.handOver(QStringLiteral("shown")));
  controller.session()->flush().get();
  EXPECT_EQ(h.repo->get(note.id)->body, "first line");

  EXPECT_NE(controller.detach(), nullptr);
  // After `detach` there is no session to take the text, so even a changed text answers false.
  EXPECT_FALSE(controller.handOver(QStringLiteral("after closing")));
}

TEST_F(NoteControllerTest, AKeptSessionCarriesOverWhatDiffersFromTheStoredNote) {
  const core::Item note = h.repo->createNote({.title = "Stored", .body = "same"});
  const std::shared_ptr<core::EditSession> kept = openSession(note);
  // The title is set but never flushed, so "Typed" lives in this session alone while the store
  // still says "Stored".
  kept->setTitle("Typed");
  NoteController controller = opened(note);
  const NoteController::CarriedOver carried = controller.carryOver(*kept);
  EXPECT_EQ(carried.title, "Typed");
  EXPECT_EQ(carried.body, std::nullopt);
  // `carryOver` does more than report the difference: it has already put the title into the new
  // session. The equal body came back as none.
  EXPECT_EQ(controller.session()->title(), "Typed");
}

TEST_F(NoteControllerTest, ASaveMovesTheKnownVersionOnlyWhenItIsTheSessionsText) {
  const core::Item note = h.repo->createNote({.body = "v1"});
  NoteController controller = opened(note);
  const core::Item other = storedElsewhere(note.id, {.body = std::string("other")});
  controller.saved(other);
  // The session holds "v1" and the reported save holds "other", so the known version stays at the
  // note's first `updatedAt`. Had it moved, a later weighing would take a change the editor never
  // showed for one already seen. The ticket is used here to read the known version.
  EXPECT_EQ(controller.beginReconcile()->known.current, note.updatedAt);
  controller.handOver(QStringLiteral("mine"));
  controller.session()->flush().get();
  const core::Item mine = *h.repo->get(note.id);
  // Now the stored body and the session's text are both "mine", so the known version moves on to
  // this save.
  controller.saved(mine);
  EXPECT_EQ(controller.beginReconcile()->known.current, mine.updatedAt);
}

struct SettleCase {
  const char* name;
  // What happens to the stored note elsewhere, and to the open note, before weighing.
  std::function<void(NoteControllerTest&, NoteController&, const core::Item&)> before;
  // What the user does between the weighing and its answer; answers the editor's text.
  std::function<QString(NoteController&)> typed;
  Step step;
  std::optional<std::string> body;  // the body to show
  friend void PrintTo(const SettleCase& row, std::ostream* os) { *os << row.name; }
};

// What can happen elsewhere, and what the user can type meanwhile.
void editBody(NoteControllerTest& t, NoteController&, const core::Item& note) {
  t.storedElsewhere(note.id, {.body = std::string("from elsewhere")});
}
void trash(NoteControllerTest& t, NoteController&, const core::Item& note) { t.h.repo->moveToTrash(note.id); }
// "old" is the body the settle test stores, so returning it means the editor is unchanged.
QString nothing(NoteController&) { return QStringLiteral("old"); }
QString intoTheEditor(NoteController&) { return QStringLiteral("old typed"); }
// The editor's text stays "old" and the change goes straight into the session, so `settle` has to
// compare the session's title with the weighed one as well.
QString intoTheTitle(NoteController& c) {
  c.session()->setTitle("Retitled");
  return QStringLiteral("old");
}

class SettleTest : public NoteControllerTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTest, WeighsTheStoredChangeAgainstTheTyping) {
  const SettleCase& c = GetParam();
  const core::Item note = h.repo->createNote({.title = "Shared", .body = "old"});
  NoteController controller = opened(note);
  // `before` runs ahead of the ticket, so its changes are part of the decision; `typed` runs after
  // `weigh`, so its changes are typed past the decision.
  c.before(*this, controller, note);
  const std::optional<NoteController::Ticket> ticket = controller.beginReconcile();
  ASSERT_TRUE(ticket);
  const NoteController::Weighed weighed = NoteController::weigh(*h.repo, *h.store, *ticket);
  const NoteController::Settled settled = controller.settle(*ticket, weighed, c.typed(controller));
  EXPECT_EQ(settled.step, c.step);
  EXPECT_EQ(settled.body, c.body);
  // No row changes the stored title, so even an adopted note brings no new title to show.
  EXPECT_EQ(settled.title, std::nullopt);
  if (c.step == Step::Adopt) {
    EXPECT_EQ(controller.note()->body, *c.body);
    EXPECT_EQ(controller.session()->body(), *c.body);
  }
}

// The two title rows differ in timing alone. "Retitled" arrives after the weighing and gives
// Again, while "Pending" was there before it and gives KeepLocal. Typing also holds back a Close:
// with "old typed" in the editor, a note trashed elsewhere gives Again first.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettleTest,
    ::testing::Values(SettleCase{"unchanged", [](auto&, auto&, const auto&) {}, nothing, Step::Ignore, std::nullopt},
                      SettleCase{"editedElsewhere", editBody, nothing, Step::Adopt, std::string("from elsewhere")},
                      SettleCase{"editedElsewhereWhileTyping", editBody, intoTheEditor, Step::Again, std::nullopt},
                      SettleCase{"editedElsewhereWhileRetitling", editBody, intoTheTitle, Step::Again, std::nullopt},
                      SettleCase{"trashedElsewhere", trash, nothing, Step::Close, std::nullopt},
                      SettleCase{"trashedElsewhereWhileTyping", trash, intoTheEditor, Step::Again, std::nullopt},
                      SettleCase{"editedElsewhereWithATitlePending",
                                 [](NoteControllerTest& test, NoteController& c, const core::Item& note) {
                                   c.session()->setTitle("Pending");
                                   test.storedElsewhere(note.id, {.body = std::string("from elsewhere")});
                                 },
                                 nothing, Step::KeepLocal, std::nullopt}),
    kn::testing::RowName());

TEST_F(NoteControllerTest, KeptTypingTakesThePinStoredElsewhere) {
  const core::Item note = h.repo->createNote({.title = "Shared", .body = "old"});
  NoteController controller = opened(note);
  // The unsaved title makes the local text win, so the step is KeepLocal and the pin has to reach
  // the shown note by another way than Adopt.
  controller.session()->setTitle("Pending");
  h.time.advance(1000);
  h.repo->setPinned(note.id, true);
  const NoteController::Ticket ticket = *controller.beginReconcile();
  const NoteController::Settled settled =
      controller.settle(ticket, NoteController::weigh(*h.repo, *h.store, ticket), QStringLiteral("old"));
  EXPECT_EQ(settled.step, Step::KeepLocal);
  EXPECT_TRUE(controller.note()->pinnedAt.has_value());
}

TEST_F(NoteControllerTest, OnlyTheNewestWeighingCounts) {
  const core::Item note = h.repo->createNote({.body = "old"});
  NoteController controller = opened(note);
  storedElsewhere(note.id, {.body = std::string("from elsewhere")});
  const NoteController::Ticket first = *controller.beginReconcile();
  // Taking a second ticket makes the first one stale at once, before either has been weighed.
  const NoteController::Ticket second = *controller.beginReconcile();
  const NoteController::Weighed weighed = NoteController::weigh(*h.repo, *h.store, first);
  EXPECT_EQ(controller.settle(first, weighed, QStringLiteral("old")).step, Step::Ignore);
  // The stale answer carried "from elsewhere" and still left the session's text alone.
  EXPECT_EQ(controller.session()->body(), "old");
  EXPECT_EQ(controller.settle(second, NoteController::weigh(*h.repo, *h.store, second), QStringLiteral("old")).step,
            Step::Adopt);
  // A closed note takes no answer.
  const NoteController::Ticket last = *controller.beginReconcile();
  // This ticket is the newest, so it is the closed session that turns its answer into Ignore.
  controller.detach();
  EXPECT_EQ(controller.settle(last, weighed, QStringLiteral("old")).step, Step::Ignore);
  EXPECT_FALSE(controller.beginReconcile().has_value());
}

}  // namespace
}  // namespace kn::ui
