/*
 * Runs whole syncs of one or two devices against an in-memory target and checks the report, the
 * stored entries and what the target holds. Devices that share a target see each other's changes
 * only through `sync`, so the order of those calls sets up each race. A `Before` fault fails a
 * call that the target never applied, while an `After` fault loses the answer to one it did apply.
 * Where the requests themselves matter, the device talks through a recording target, whose
 * `beforePush` hook lets a test act between the pull and the push.
 */
#include "sync/engine/sync_engine.h"

#include <gtest/gtest.h>

#include "core/crypto/item_seal.h"
#include "sync/engine/engine_test_support.h"
#include "testing/app_error_matcher.h"

namespace kn::sync {
namespace {

// `spy` is built on `server`, so `server` must be declared first. Both lead to the same items, and
// a device may use either.
class SyncEngineTest : public ::testing::Test {
 protected:
  MemoryTarget server;
  RecordingTarget spy{server};
};

TEST_F(SyncEngineTest, TwoDevicesConvergeAndReplacedTextGoesToHistory) {
  Device a(server), b(server);
  a.create(note(1, "first text"));
  a.create(core::newNotebook({.title = "Books"}, {.id = idFor(2), .now = kT0}));
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 2);
  EXPECT_EQ(report.pendingLeft, 0);
  EXPECT_EQ(a.entry(idFor(1)).base->rev, 1);

  report = b.engine.sync();
  EXPECT_EQ(report.pulled, 2);
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(b.entry(idFor(1)).current.body, "first text");
  EXPECT_FALSE(b.entry(idFor(1)).pending);

  b.edit(idFor(1), {{"body", "second text"}});
  EXPECT_EQ(b.engine.sync().pushed, 1);
  report = a.engine.sync();
  // The note arrives once, at rev 2, and the notebook at rev 1. The latter is not above its base,
  // so `applyRemote` drops it although it counts as pulled.
  EXPECT_EQ(report.pulled, 2);  // its own notebook comes back once, and is known already
  EXPECT_EQ(a.entry(idFor(1)).current.body, "second text");
  EXPECT_EQ(a.entry(idFor(1)).base->rev, 2);
  const std::vector<core::RevisionRecord> history = a.store->listRevisions(idFor(1));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].note.body, "first text");
  EXPECT_EQ(a.store->getCursor(), std::to_string(server.changeSeq()));
}

TEST_F(SyncEngineTest, LostAcknowledgementIsRecognisedWhenThePullBringsItBack) {
  Device a(server);
  a.create(note(1));
  server.addFault({TargetCall::Push, FaultTiming::After, testing::timeoutError(TargetCall::Push)});
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "network error: POST /v1/push");
  // The pending change survives the failure because `pushRound` commits it before sending.
  ASSERT_TRUE(a.entry(idFor(1)).pending);
  EXPECT_EQ(a.entry(idFor(1)).pending->sent.size(), 1u);

  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(report.conflictCopies, 0);
  // The one call is the push whose answer was lost. The second run's pull finds that version among
  // those sent and clears the pending change, leaving nothing to push.
  EXPECT_EQ(server.callCount(TargetCall::Push), 1);
  EXPECT_FALSE(a.entry(idFor(1)).pending);
  EXPECT_EQ(a.entry(idFor(1)).base->rev, 1);
}

// Every failed push of a newer version keeps what it sent, so its acknowledgement can
// still be recognised; only the newest few are kept, or a note edited offline would grow
// without bound.
TEST_F(SyncEngineTest, OnlyTheNewestSentVersionsAreKept) {
  Device a(server);
  a.create(note(1, "v0"));
  const int attempts = static_cast<int>(maxSentVersions) + 3;
  for (int n = 0; n < attempts; ++n) {
    // Each attempt needs a new text: an unchanged note would be a resend, which adds no sent
    // version.
    if (n > 0) a.edit(idFor(1), {{"body", "v" + std::to_string(n)}});
    server.addFault({TargetCall::Push, FaultTiming::Before, testing::serverError(503)});
    EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "server error 503");
  }
  const core::PendingChange pending = *a.entry(idFor(1)).pending;
  ASSERT_EQ(pending.sent.size(), maxSentVersions);
  // Eleven attempts send v0 to v10. With eight kept, the oldest left is v3, from 11 - 8.
  EXPECT_EQ(pending.sent.front().body, "v" + std::to_string(attempts - static_cast<int>(maxSentVersions)));
  EXPECT_EQ(pending.sent.back().body, "v" + std::to_string(attempts - 1));

  EXPECT_EQ(a.engine.sync().pushed, 1);
  EXPECT_FALSE(a.entry(idFor(1)).pending);
  // Still the first revision, since none of the eleven failed pushes was applied.
  EXPECT_EQ(server.item(idFor(1))->rev, 1);
}

TEST_F(SyncEngineTest, FailedPushIsResentWithTheSameChangeId) {
  Device a(spy);
  a.create(note(1));
  server.addFault({TargetCall::Push, FaultTiming::Before, testing::serverError(503)});
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "server error 503");
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  ASSERT_EQ(spy.pushes.size(), 2u);
  // The note still equals the last version sent, so the second push counts as a resend and keeps
  // the id.
  EXPECT_EQ(spy.pushes[0][0].changeId, spy.pushes[1][0].changeId);
  EXPECT_NE(spy.pushes[0][0].blob, spy.pushes[1][0].blob);  // sealed again with a new nonce
  EXPECT_EQ(server.item(idFor(1))->rev, 1);
}

TEST_F(SyncEngineTest, ItemEditedWhilePushInFlightIsPushedAgainOnItsNewBase) {
  Device a(spy);
  a.create(note(1, "v1"));
  // The edit lands after v1 was stored as sent, so the entry no longer matches when the answer
  // comes. v1 becomes the base at rev 1, and v2 goes out in the next round of the same run.
  spy.beforePush = [&] { a.edit(idFor(1), {{"body", "v2"}}); };
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 2);
  EXPECT_EQ(report.pendingLeft, 0);
  ASSERT_EQ(spy.pushes.size(), 2u);
  EXPECT_EQ(spy.pushes[1][0].baseRev, 1);
  EXPECT_NE(spy.pushes[1][0].changeId, spy.pushes[0][0].changeId);
  EXPECT_EQ(openRemote(server, idFor(1)).body, "v2");
  EXPECT_EQ(a.entry(idFor(1)).base->rev, 2);
}

TEST_F(SyncEngineTest, OverlappingEditsMakeOneConflictCopyEverywhere) {
  Device a(server), b(server);
  a.create(note(1, "one\ntwo\nthree"));
  a.engine.sync();
  b.engine.sync();
  a.edit(idFor(1), {{"body", "one\nedited on a\nthree"}});
  b.edit(idFor(1), {{"body", "one\nedited on b\nthree"}});
  a.engine.sync();

  SyncReport report = b.engine.sync();
  // Both devices changed the middle line. The device that merges keeps its own text in the note
  // and puts the other's into the copy, so the copy holds the text from `a`.
  EXPECT_EQ(report.conflictCopies, 1);
  EXPECT_EQ(b.entry(idFor(1)).current.body, "one\nedited on b\nthree");
  a.engine.sync();
  report = b.engine.sync();
  // By now `a` has taken over both the merged note and the copy, so a further run has nothing left
  // to merge.
  EXPECT_EQ(report.conflictCopies, 0);

  EXPECT_EQ(server.itemCount(), 2u);
  for (Device* device : {&a, &b}) {
    const std::vector<Item> notes = device->notes();
    ASSERT_EQ(notes.size(), 2u);
    // Picks the copy by id, so the order in which `notes` lists the two does not matter.
    const Item& copy = notes[0].id == idFor(1) ? notes[1] : notes[0];
    EXPECT_EQ(copy.body, "one\nedited on a\nthree");
    EXPECT_EQ(copy.title, "Title (conflict)");
    EXPECT_EQ(device->entry(idFor(1)).current.body, "one\nedited on b\nthree");
    EXPECT_EQ(device->store->listPendingIds().size(), 0u);
  }
}

TEST_F(SyncEngineTest, PushConflictIsMergedAndPushedInTheNextRound) {
  Device a(server), b(spy);
  a.create(note(1, "one\ntwo\nthree"));
  a.engine.sync();
  b.engine.sync();
  b.edit(idFor(1), {{"body", "one\ntwo\nthree\nfour"}});
  // The new title reaches the target after `b` has pulled but before its push arrives. That push
  // is still based on rev 1 while the target is at rev 2, hence the conflict.
  spy.beforePush = [&] {
    a.edit(idFor(1), {{"title", "Retitled"}});
    a.engine.sync();
  };
  const SyncReport report = b.engine.sync();
  EXPECT_EQ(report.conflicts, 1);
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.conflictCopies, 0);
  EXPECT_EQ(report.pendingLeft, 0);
  const Item merged = openRemote(server, idFor(1));
  EXPECT_EQ(merged.title, "Retitled");
  EXPECT_EQ(merged.body, "one\ntwo\nthree\nfour");
  // The creation is rev 1, the new title rev 2 and the merged note rev 3.
  EXPECT_EQ(server.item(idFor(1))->rev, 3);
}

TEST_F(SyncEngineTest, OversizedItemsAreReportedAndTheRestSyncs) {
  const std::size_t small = core::sealItem(testKeys(), note(1)).size();
  // Two and a half small items per request: two fit, three do not. The batch of five is therefore
  // refused and halved until the large note stands alone.
  MemoryTarget tight({.maxPushChars = small * 5 / 2});
  RecordingTarget tightSpy(tight);
  Device a(tightSpy);
  for (int n = 1; n <= 4; ++n) a.create(note(n));
  a.create(note(5, std::string(small * 3, 'm')));                                         // refused with 413 even alone
  a.create(note(6, std::string(static_cast<std::size_t>(core::maxItemBlobChars), 'x')));  // never sent
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 4);
  // Note 6 comes first because it is refused while sealing, before any request; note 5 is known to
  // be too large only after its last 413. Both stay pending, which gives the count of 2 below.
  EXPECT_EQ(report.tooLarge, (std::vector<ItemId>{idFor(6), idFor(5)}));
  EXPECT_EQ(report.pendingLeft, 2);
  for (const auto& batch : tightSpy.pushes) {
    for (const PushChange& change : batch) EXPECT_NE(change.id, idFor(6));
  }
  EXPECT_EQ(tight.itemCount(), 4u);
}

TEST_F(SyncEngineTest, PushesAreCutIntoBatchesOfAHundred) {
  Device a(spy);
  for (int n = 1; n <= 101; ++n) a.create(note(n));
  EXPECT_EQ(a.engine.sync().pushed, 101);
  // Notes this short stay far below the character budget, so it is the count of changes that cuts
  // the batch.
  ASSERT_EQ(spy.pushes.size(), 2u);
  EXPECT_EQ(spy.pushes[0].size(), 100u);
  EXPECT_EQ(spy.pushes[1].size(), 1u);
}

TEST_F(SyncEngineTest, UnreadableRemoteItemsAreReportedAndTheCursorMovesOn) {
  server.push({{idFor(1), 0, "c1", "not a sealed item"}, {idFor(2), 0, "c2", core::sealItem(testKeys(), note(2))}});
  // One item per page puts the unreadable one on a page of its own. If the cursor did not pass it,
  // the second item would never arrive.
  Device b(server, {.pullLimit = 1});
  const SyncReport report = b.engine.sync();
  EXPECT_EQ(report.pulled, 2);
  ASSERT_EQ(report.unreadable.size(), 1u);
  EXPECT_EQ(report.unreadable[0].id, idFor(1));
  EXPECT_FALSE(b.store->get(idFor(1)));
  EXPECT_TRUE(b.store->get(idFor(2)));
  EXPECT_EQ(b.store->getCursor(), "2");
}

TEST_F(SyncEngineTest, HardTrafficLimitSilencesRunsUntilTheHourlyProbe) {
  Device a(server);
  a.create(note(1));
  // The target asks for 7200 seconds, twice the longest pause, so the probe is due after one hour
  // although the limit resets a day later.
  server.addFault({TargetCall::Pull, FaultTiming::Before, testing::trafficHardLimitError(kT0 + 86400000, 7200)});
  SyncReport report = a.engine.sync();
  ASSERT_TRUE(report.trafficHardLimit);
  EXPECT_EQ(report.trafficHardLimit->resetAt, kT0 + 86400000);
  EXPECT_EQ(report.pendingLeft, 1);

  // After 59 minutes the run returns from the stored pause, and the pull count stays at 1.
  a.clock += 59 * 60 * 1000;
  report = a.engine.sync();
  EXPECT_TRUE(report.trafficHardLimit);
  EXPECT_EQ(server.callCount(TargetCall::Pull), 1);

  // At exactly 60 minutes `startedAt` is no longer below `probeAt`, so the target is asked again.
  a.clock += 60 * 1000;
  report = a.engine.sync();
  EXPECT_FALSE(report.trafficHardLimit);
  EXPECT_EQ(server.callCount(TargetCall::Pull), 2);
  EXPECT_EQ(report.pushed, 1);
}

TEST_F(SyncEngineTest, ConflictSuffixIsAskedAtEveryMerge) {
  std::string suffix = " (conflict)";
  Device a(server), b(server, {.conflictSuffix = [&] { return suffix; }});
  for (int n = 1; n <= 2; ++n) a.create(note(n, "base"));
  a.engine.sync();
  b.engine.sync();
  for (int n = 1; n <= 2; ++n) {
    a.edit(idFor(n), {{"body", "from a"}});
    a.engine.sync();
    b.edit(idFor(n), {{"body", "from b"}});
    b.engine.sync();
    // The suffix changes between the two merges. Had the engine read it once at construction, both
    // copies would carry the first one.
    suffix = " (конфликт)";
  }
  std::vector<std::string> titles;
  for (const Item& item : b.notes()) {
    // `b` keeps its own text in the notes, so the text from `a` marks the conflict copies.
    if (item.body == "from a") titles.push_back(item.title);
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Title (conflict)", "Title (конфликт)"}));
}

}  // namespace
}  // namespace kn::sync
