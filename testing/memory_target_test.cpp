/*
 * Pins down the behaviour of the in-memory sync target that other tests can lean on: revisions and
 * conflicts, retried changes, paging, size limits, blobs, the key envelope, injected faults and
 * locking. Each test builds its own target, so sequences and revisions start from zero and can be
 * checked as exact numbers. pushOne() sends a single change and returns its result, and caught()
 * turns an expected exception into a value whose fields can be compared.
 */
#include "testing/memory_target.h"

#include <functional>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "bridge/app_error.h"

namespace kn::testing {
namespace {

using sync::PushChange;
using sync::PushResult;
using sync::PushStatus;

const core::ItemId kA = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const core::ItemId kB = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
// Sixty-four lowercase hex digits, the form that passes the id check; the bad-id test below varies
// one property at a time.
const core::BlobId kBlob(64, 'a');

// Pads the number to eight digits, so each n in these tests gives a distinct id of the same
// length.
std::string itemId(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
  return text;
}

PushResult pushOne(MemoryTarget& target, const core::ItemId& id, std::int64_t baseRev, const std::string& changeId,
                   const std::string& blob) {
  const std::vector<PushResult> results = target.push({PushChange{id, baseRev, changeId, blob}});
  EXPECT_EQ(results.size(), 1u);
  return results.at(0);
}

// Returns a copy of the caught error so its fields can be read afterwards. An exception of another
// type passes through and fails the test by itself. The final throw is needed because there is no
// Error to return when nothing was thrown.
template <typename Error>
Error caught(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no " << typeid(Error).name() << " was thrown";
  throw std::logic_error("expected error missing");
}

TEST(MemoryTarget, AcceptedChangesRaiseTheItemsRevision) {
  MemoryTarget target;
  PushResult result = pushOne(target, kA, 0, "c1", "v1");
  EXPECT_EQ(result.status, PushStatus::Accepted);
  EXPECT_EQ(result.rev, 1);
  result = pushOne(target, kA, 1, "c2", "v2");
  EXPECT_EQ(result.rev, 2);
  EXPECT_EQ(pushOne(target, kB, 0, "c3", "b1").rev, 1);
  EXPECT_EQ(target.item(kA)->rev, 2);
  EXPECT_EQ(target.item(kA)->blob, "v2");
  // The sequence counts accepted changes across all items, two for kA and one for kB, while
  // revisions count per item.
  EXPECT_EQ(target.changeSeq(), 3);
}

TEST(MemoryTarget, StaleBaseIsAConflictCarryingTheCurrentVersion) {
  MemoryTarget target;
  pushOne(target, kA, 0, "c1", "v1");
  pushOne(target, kA, 1, "c2", "v2");
  // kA is at revision 2, so bases 1 and 0 are both stale; only the change to kB is accepted and
  // raises the sequence from 2 to 3.
  const std::vector<PushResult> results =
      target.push({PushChange{kA, 1, "c3", "stale"}, PushChange{kB, 0, "c4", "fresh"}, PushChange{kA, 0, "c5", "x"}});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, PushStatus::Conflict);
  ASSERT_TRUE(results[0].current);
  EXPECT_EQ(results[0].current->rev, 2);
  EXPECT_EQ(results[0].current->blob, "v2");
  EXPECT_EQ(results[1].status, PushStatus::Accepted);  // one conflict does not stop the batch
  EXPECT_EQ(results[2].status, PushStatus::Conflict);
  EXPECT_EQ(target.item(kA)->blob, "v2");
  EXPECT_EQ(target.changeSeq(), 3);
}

// A resend must never look like a conflict, or the merge would meet the device's own
// change as a remote edit.
TEST(MemoryTarget, RetriedChangeIdIsAcceptedWithItsFirstRevision) {
  MemoryTarget target;
  pushOne(target, kA, 0, "c1", "v1");
  // The count defaults to 1, so this fault strikes the next push only and the later ones go
  // through.
  target.addFault({TargetCall::Push, FaultTiming::After, timeoutError(TargetCall::Push)});
  const NetworkError lost = caught<NetworkError>([&] { target.push({PushChange{kA, 1, "c2", "v2"}}); });
  EXPECT_STREQ(lost.what(), "network error: POST /v1/push");
  EXPECT_EQ(target.item(kA)->rev, 2);  // applied although the answer was lost

  pushOne(target, kA, 2, "other-device", "v3");
  // The base is stale because the other device has moved the item to revision 3. The known change
  // id is what makes this accepted, with revision 2 and without touching the stored "v3".
  const PushResult retried = pushOne(target, kA, 1, "c2", "v2 sealed again");
  EXPECT_EQ(retried.status, PushStatus::Accepted);
  EXPECT_EQ(retried.rev, 2);
  EXPECT_EQ(target.item(kA)->blob, "v3");
  EXPECT_EQ(target.changeSeq(), 3);
  // The change id belongs to its item: the same text on another item is a new change.
  EXPECT_EQ(pushOne(target, kB, 0, "c2", "b").rev, 1);
}

TEST(MemoryTarget, FaultsStrikeBeforeOrAfterTheirCallAsOftenAsAsked) {
  MemoryTarget target;
  target.addFault({TargetCall::Push, FaultTiming::Before, serverError(503), 2});
  for (int attempt = 0; attempt < 2; ++attempt) {
    const NetworkError error = caught<NetworkError>([&] { pushOne(target, kA, 0, "c1", "v1"); });
    EXPECT_EQ(error.status, 503);
  }
  // A Before fault skips the body, so neither failed attempt stored the item and the same change
  // id is still new on the third.
  EXPECT_FALSE(target.item(kA));
  EXPECT_EQ(pushOne(target, kA, 0, "c1", "v1").rev, 1);
  EXPECT_EQ(target.callCount(TargetCall::Push), 3);

  // The count of -1 keeps the fault in place through all three pulls until clearFaults().
  target.addFault({TargetCall::Pull, FaultTiming::Before, trafficHardLimitError(9000, 7200), -1});
  for (int attempt = 0; attempt < 3; ++attempt) {
    caught<TrafficHardLimitError>([&] { target.pull({}); });
  }
  target.clearFaults();
  EXPECT_EQ(target.pull({}).items.size(), 1u);
}

TEST(MemoryTarget, ErrorHelpersCarryTheirFields) {
  const auto raise = [](std::exception_ptr error) { std::rethrow_exception(error); };
  const auto hard = caught<TrafficHardLimitError>([&] { raise(trafficHardLimitError(123, 7200)); });
  EXPECT_EQ(hard.status, 429);
  // Both traffic errors share this code; the reason in the details tells them apart.
  EXPECT_EQ(hard.code, "traffic_limit");
  EXPECT_EQ(hard.resetAt, 123);
  EXPECT_EQ(hard.retryAfterSec, 7200);
  EXPECT_EQ(hard.details["reason"], "traffic_hard");
  const auto soft = caught<TrafficLimitError>([&] { raise(trafficLimitError(456)); });
  EXPECT_EQ(soft.resetAt, 456);
  EXPECT_EQ(soft.code, "traffic_limit");
  EXPECT_EQ(soft.details["reason"], "traffic");
  const auto api = caught<ApiError>([&] { raise(apiError(409, "seq_changed")); });
  EXPECT_EQ(api.status, 409);
  EXPECT_EQ(api.code, "seq_changed");
  EXPECT_STREQ(caught<NetworkError>([&] { raise(timeoutError(TargetCall::GetBlob)); }).what(),
               "network error: GET /v1/blobs");
}

TEST(MemoryTarget, PullPagesThroughChangesInOrderWithDecimalCursors) {
  MemoryTarget target;
  for (int n = 1; n <= 5; ++n) pushOne(target, itemId(n), 0, "c" + std::to_string(n), "v");
  // Item 2 was change 2 and becomes change 6, which leaves the sequence as 1, 3, 4, 5, 6.
  pushOne(target, itemId(2), 1, "c2b", "v2b");  // item 2 moves to the end of the sequence

  std::vector<std::string> seen;
  std::vector<std::string> cursors;
  std::optional<std::string> cursor;
  for (;;) {
    const sync::PullPage page = target.pull({cursor, 2});
    for (const auto& item : page.items) seen.push_back(item.id);
    cursors.push_back(page.cursor);
    cursor = page.cursor;
    if (!page.hasMore) break;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{itemId(1), itemId(3), itemId(4), itemId(5), itemId(2)}));
  // The pages hold changes 1 and 3, then 4 and 5, then 6 alone. The last cursor is the change
  // sequence, so pulling with it again gives an empty page and the same cursor.
  EXPECT_EQ(cursors, (std::vector<std::string>{"3", "5", "6"}));
  const sync::PullPage again = target.pull({cursor, 2});
  EXPECT_TRUE(again.items.empty());
  EXPECT_FALSE(again.hasMore);
  EXPECT_EQ(again.cursor, "6");
  // After cursor 5 only change 6 is left, which is item 2 at its second revision.
  EXPECT_EQ(target.pull({"5", 10}).items.at(0).rev, 2);

  EXPECT_EQ(caught<ApiError>([&] { target.pull({"-1", 10}); }).code, "bad_cursor");
  EXPECT_EQ(caught<ApiError>([&] { target.pull({"dbx1:abc", 10}); }).status, 400);
}

TEST(MemoryTarget, PullLimitIsCutToTheProtocolMaximum) {
  MemoryTarget target;
  // Sends 600 items in six pushes of 100, the most one push may carry, so that a full page of 500
  // still leaves some behind.
  for (int batch = 0; batch < 6; ++batch) {
    std::vector<PushChange> changes;
    for (int k = 0; k < 100; ++k) {
      const int n = batch * 100 + k;
      changes.push_back({itemId(n), 0, "c" + std::to_string(n), "v"});
    }
    target.push(changes);
  }
  const sync::PullPage page = target.pull({std::nullopt, 10000});
  EXPECT_EQ(page.items.size(), 500u);
  EXPECT_TRUE(page.hasMore);
  EXPECT_EQ(page.cursor, "500");
}

TEST(MemoryTarget, PushRefusesOversizedRequests) {
  MemoryTarget target({.maxPushChars = 10});
  std::vector<PushChange> many;
  for (int n = 0; n < 101; ++n) many.push_back({itemId(n), 0, "c" + std::to_string(n), "v"});
  // These 101 one-character blobs also exceed the 10 characters allowed, so status 400 shows that
  // the number of changes is checked first.
  EXPECT_EQ(caught<ApiError>([&] { target.push(many); }).status, 400);
  const ApiError tooLarge = caught<ApiError>([&] {
    // Each blob fits within 10 characters but the two add up to 12, so it is the total that is
    // refused.
    target.push({PushChange{kA, 0, "c1", "123456"}, PushChange{kB, 0, "c2", "123456"}});
  });
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(target.changeSeq(), 0);  // nothing of a refused request is applied
  // The refused push did not record "c1", so the id counts as new here.
  EXPECT_EQ(pushOne(target, kA, 0, "c1", "123456").status, PushStatus::Accepted);
}

TEST(MemoryTarget, BlobDeletionWaitsForTheChangeSequence) {
  MemoryTarget target;
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  target.putBlob(kBlob, bytes);
  pushOne(target, kA, 0, "c1", "v1");
  pushOne(target, kB, 0, "c2", "v2");

  // Two changes have been accepted, so a deletion that knows only of the first is refused and the
  // blob stays.
  const ApiError moved = caught<ApiError>([&] { target.deleteBlob(kBlob, 1); });
  EXPECT_EQ(moved.status, 409);
  EXPECT_EQ(moved.code, "seq_changed");
  EXPECT_TRUE(target.hasBlob(kBlob));

  // A full pull returns "2", the current sequence, and with that value the deletion goes through.
  target.deleteBlob(kBlob, std::stoll(target.pull({}).cursor));
  EXPECT_FALSE(target.hasBlob(kBlob));
  EXPECT_FALSE(target.getBlob(kBlob));
  EXPECT_NO_THROW(target.deleteBlob(kBlob, 2));  // already gone counts as deleted

  MemoryTarget fresh;
  fresh.putBlob(kBlob, bytes);
  fresh.deleteBlob(kBlob, -3);  // read as 0, the sequence of an account without changes
  EXPECT_EQ(fresh.blobCount(), 0u);
}

TEST(MemoryTarget, BlobsKeepTheirBytesWithinQuotaAndSize) {
  MemoryTarget target({.blobQuotaBytes = 5});
  const core::BlobId other(64, 'b');
  target.putBlob(kBlob, std::vector<std::uint8_t>{1, 2, 3});
  target.putBlob(kBlob, std::vector<std::uint8_t>{4, 5, 6});  // a replacement counts once
  EXPECT_EQ(*target.getBlob(kBlob), (core::Bytes{4, 5, 6}));
  // Three bytes are already stored, so three more would make 6 against a quota of 5.
  const ApiError full = caught<ApiError>([&] { target.putBlob(other, std::vector<std::uint8_t>{1, 2, 3}); });
  EXPECT_EQ(full.status, 413);
  EXPECT_EQ(full.code, "quota_exceeded");
  // No item was pushed to this target, so its sequence is still 0 and ifSeq 0 matches. Deleting
  // gives the 3 bytes back, which makes room for the other blob.
  target.deleteBlob(kBlob, 0);
  target.putBlob(other, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_TRUE(target.hasBlob(other));

  // The default quota is the largest int64, so only the size limit for a single blob can refuse
  // this one.
  MemoryTarget roomy;
  const ApiError tooLarge = caught<ApiError>(
      [&] { roomy.putBlob(kBlob, std::vector<std::uint8_t>(static_cast<std::size_t>(core::maxBlobBytes) + 1)); });
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_NE(tooLarge.code, "quota_exceeded");
}

TEST(MemoryTarget, BadBlobIdsAreRefusedBeforeAnyRequest) {
  MemoryTarget target;
  // One id in upper case, one a character short, and one with a letter outside the hex digits.
  for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(64, 'g')}) {
    EXPECT_STREQ(caught<ProtocolError>([&] { target.getBlob(bad); }).what(), "bad blobId");
    EXPECT_STREQ(caught<ProtocolError>([&] { target.putBlob(bad, std::vector<std::uint8_t>{1}); }).what(),
                 "bad blobId");
    EXPECT_STREQ(caught<ProtocolError>([&] { target.deleteBlob(bad, 0); }).what(), "bad blobId");
  }
  // The ids are checked before serve() counts the call, so all three counters stay at zero.
  EXPECT_EQ(target.callCount(TargetCall::GetBlob) + target.callCount(TargetCall::PutBlob) +
                target.callCount(TargetCall::DeleteBlob),
            0);
}

TEST(MemoryTarget, WithoutBlobDeletionLikeDropbox) {
  MemoryTarget target({.offersDeleteBlob = false});
  target.putBlob(kBlob, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(target.offersDeleteBlob());
  // Only the type of the error matters here, so the returned copy is dropped.
  caught<ProtocolError>([&] { target.deleteBlob(kBlob, 0); });
  EXPECT_TRUE(target.hasBlob(kBlob));
}

TEST(MemoryTarget, KeyEnvelopeIsStoredOnlyOverTheExpectedVersion) {
  MemoryTarget target;
  EXPECT_FALSE(target.getKeyEnvelope());
  core::KeyEnvelopePut put = target.putKeyEnvelope("first", 0);
  EXPECT_TRUE(put.ok);
  EXPECT_EQ(put.version, 1);
  // The stored version is already 1, so a second device that still expects none is turned away and
  // "first" stays in place.
  EXPECT_FALSE(target.putKeyEnvelope("second device", 0).ok);
  put = target.putKeyEnvelope("rewrapped", 1);
  EXPECT_TRUE(put.ok);
  EXPECT_EQ(put.version, 2);
  EXPECT_EQ(target.getKeyEnvelope()->envelope, "rewrapped");
  EXPECT_EQ(target.getKeyEnvelope()->version, 2);
}

TEST(MemoryTarget, ConcurrentPushesAreAllApplied) {
  MemoryTarget target;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&target, t] {
      for (int k = 0; k < 50; ++k) {
        // Each thread has its own block of a thousand numbers, so no two threads touch the same
        // item or change id.
        const int n = t * 1000 + k;
        target.push({PushChange{itemId(n), 0, "c" + std::to_string(n), "v"}});
        // Base 1 is right whatever the other threads do, because this thread has just created the
        // item at revision 1.
        target.push({PushChange{itemId(n), 1, "d" + std::to_string(n), "w"}});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads times 50 items times 2 pushes make 400 changes on 200 items. A lost update would
  // lower one of these numbers. Item 3049 is the last one of the last thread.
  EXPECT_EQ(target.changeSeq(), 400);
  EXPECT_EQ(target.itemCount(), 200u);
  EXPECT_EQ(target.item(itemId(3049))->rev, 2);
  // Each item is listed once, at its second change, so 400 changes give 200 entries.
  EXPECT_EQ(target.pull({std::nullopt, 500}).items.size(), 200u);
}

}  // namespace
}  // namespace kn::testing
