// How pushes are cut into requests, and what a retry after a lost answer may not do.

#include <gtest/gtest.h>

#include <numeric>

#include "core/crypto/item_seal.h"
#include "sync/engine/engine_test_support.h"
#include "testing/app_error_matcher.h"

namespace kn::sync {
namespace {

class PushBatchesTest : public ::testing::Test {
 protected:
  MemoryTarget server;
  RecordingTarget spy{server};
};

std::size_t batchChars(const std::vector<PushChange>& batch) {
  return std::accumulate(batch.begin(), batch.end(), std::size_t{0},
                         [](std::size_t sum, const PushChange& change) { return sum + change.blob.size(); });
}

// Five notes whose sealed texts are each a little under a quarter of the budget: four fit
// in one request, the fifth would pass 8000000 characters and starts the next.
TEST_F(PushBatchesTest, RequestsStayWithinTheCharacterBudget) {
  std::string body(1480000, 'x');
  while (core::sealItem(testKeys(), note(1, body)).size() * 4 > maxPushBatchChars) body.resize(body.size() - 256);
  const std::size_t text = core::sealItem(testKeys(), note(1, body)).size();
  ASSERT_GT(text * 5, maxPushBatchChars);
  ASSERT_LT(text, static_cast<std::size_t>(core::maxItemBlobChars));

  Device a(spy);
  for (int n = 1; n <= 5; ++n) a.create(note(n, body));
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 5);
  EXPECT_TRUE(report.tooLarge.empty());
  ASSERT_EQ(spy.pushes.size(), 2u);
  EXPECT_EQ(spy.pushes[0].size(), 4u);
  EXPECT_EQ(spy.pushes[1].size(), 1u);
  EXPECT_LE(batchChars(spy.pushes[0]), maxPushBatchChars);
  EXPECT_GT(batchChars(spy.pushes[0]) + spy.pushes[1][0].blob.size(), maxPushBatchChars);
}

// The target applied a push whose answer was lost, and that push carried a merged note and
// its conflict copy. Nothing may exist twice afterwards, on the target or on any device.
TEST_F(PushBatchesTest, LostAnswerForAConflictCopyDuplicatesNothing) {
  Device a(server), b(server);
  a.create(note(1, "one\ntwo\nthree"));
  a.engine.sync();
  b.engine.sync();
  a.edit(idFor(1), {{"body", "one\nfrom a\nthree"}});
  a.engine.sync();
  b.edit(idFor(1), {{"body", "one\nfrom b\nthree"}});
  server.addFault({TargetCall::Push, FaultTiming::After, testing::timeoutError(TargetCall::Push)});
  EXPECT_APP_ERROR(b.engine.sync(), NetworkError, "network error: POST /v1/push");
  ASSERT_EQ(server.itemCount(), 2u);
  const std::int64_t seq = server.changeSeq();

  SyncReport report = b.engine.sync();
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(report.conflictCopies, 0);
  EXPECT_EQ(report.pendingLeft, 0);
  report = a.engine.sync();
  EXPECT_EQ(report.conflictCopies, 0);
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(server.changeSeq(), seq);
  EXPECT_EQ(server.itemCount(), 2u);
  for (Device* device : {&a, &b}) {
    const std::vector<Item> notes = device->notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(device->entry(idFor(1)).current.body, "one\nfrom b\nthree");
  }
}

// The answer was lost and the note was edited again before the next run: the pull shows
// the target holds the sent version, which becomes the base, and only the new edit goes
// out, on top of it, with no conflict.
TEST_F(PushBatchesTest, LostAnswerThenNewEditIsPushedOnTheAcceptedRevision) {
  Device a(spy);
  a.create(note(1, "v1"));
  server.addFault({TargetCall::Push, FaultTiming::After, testing::timeoutError(TargetCall::Push)});
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "network error: POST /v1/push");
  a.edit(idFor(1), {{"body", "v2"}});

  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.conflicts, 0);
  EXPECT_EQ(report.conflictCopies, 0);
  ASSERT_EQ(spy.pushes.size(), 2u);
  EXPECT_EQ(spy.pushes[1][0].baseRev, 1);
  EXPECT_NE(spy.pushes[1][0].changeId, spy.pushes[0][0].changeId);
  EXPECT_EQ(server.item(idFor(1))->rev, 2);
  EXPECT_EQ(server.itemCount(), 1u);
  EXPECT_EQ(openRemote(server, idFor(1)).body, "v2");
  EXPECT_FALSE(a.entry(idFor(1)).pending);
  EXPECT_EQ(a.store->listRevisions(idFor(1)).size(), 0u);
}

// Two versions of this device are on the target: its change v at rev 2, whose answer was
// lost, and then at rev 3 a version equal to u, its own earlier one (another device built
// on v and came back to u). The pull takes rev 3 for the lost answer of u, so v is resent
// under its old change id, and the target answers with rev 2 again. That answer settles
// the note on rev 3 instead of resending v round after round, run after run.
TEST_F(PushBatchesTest, ResentChangeTheTargetAppliedEarlierSettlesOnTheNewerBase) {
  Device a(spy);
  const Item v0 = note(1, "v0");
  const Item u = core::applyUpdate(v0, {{"title", "u"}}, kT0 + 100);
  const Item v = core::applyUpdate(u, {{"body", "v"}}, kT0 + 200);
  server.push({{v0.id, 0, "c1", core::sealItem(testKeys(), v0)}});
  server.push({{v0.id, 1, "cV", core::sealItem(testKeys(), v)}});
  server.push({{v0.id, 2, "c3", core::sealItem(testKeys(), u)}});
  a.store->transact([&](core::StoreTransaction& tx) {
    tx.put(v0.id, {v, core::BaseRecord{1, v0}, core::PendingChange{"cV", {u, v}}});
    tx.setCursor("1");
  });

  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pendingLeft, 0);
  EXPECT_EQ(spy.pushes.size(), 1u);
  const core::StoreEntry entry = a.entry(v0.id);
  EXPECT_TRUE(core::sameItem(entry.current, u));
  EXPECT_EQ(entry.base->rev, 3);
  EXPECT_FALSE(entry.pending);
  const std::vector<core::RevisionRecord> history = a.store->listRevisions(v0.id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(core::sameItem(history[0].note, v));

  report = a.engine.sync();
  EXPECT_EQ(spy.pushes.size(), 1u);
  EXPECT_EQ(server.item(v0.id)->rev, 3);
}

}  // namespace
}  // namespace kn::sync
