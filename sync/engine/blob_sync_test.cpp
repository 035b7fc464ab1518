/*
 * Runs whole sync engines over one in-process target and checks what happens to blobs on the
 * target, in each device's blob store and in the reports. A typical test stores a blob, creates a
 * resource naming it, syncs, then changes something and syncs again. Faults and hooks are set just
 * before the sync they should disturb, since they act on the next matching call. Request counts
 * are read from the memory target, which also sees the calls the recording wrapper forwards. Time
 * moves only through a device's own clock, so pauses are crossed by adding milliseconds to it.
 */
#include "sync/engine/blob_sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "sync/engine/engine_test_support.h"
#include "testing/app_error_matcher.h"

namespace kn::sync {
namespace {

// Store key under which released blobs wait for their deletion. The tests expect it to be absent,
// not empty, when nothing waits.
constexpr const char* kPendingDelete = "blobs.pendingDelete";

class BlobSyncTest : public ::testing::Test {
 protected:
  // Declared before the wrapper, which keeps a reference to it. A device built on the server
  // directly shares the same data but stays out of the wrapper's records and hooks.
  MemoryTarget server;
  RecordingTarget spy{server};
};

TEST_F(BlobSyncTest, BlobIsUploadedWithItsResourceAndDownloadedElsewhere) {
  Device a(server), b(server);
  const core::BlobId blob = a.storeBlob("hello");
  a.create(resource(1, blob));
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.blobsUploaded, 1);
  EXPECT_EQ(report.pushed, 1);
  EXPECT_TRUE(server.hasBlob(blob));

  report = b.engine.sync();
  EXPECT_EQ(report.blobsDownloaded, 1);
  EXPECT_TRUE(b.blobs().has(blob));
  // The blob is already in the local store, so this answers without a request and the download
  // count below stays at one.
  EXPECT_EQ(b.engine.ensureBlob(blob), BlobStatus::Ok);
  EXPECT_EQ(server.callCount(TargetCall::GetBlob), 1);
  // Known to be on the target now: not uploaded again when the resource changes.
  const int puts = server.callCount(TargetCall::PutBlob);
  b.edit(idFor(1), {{"filename", "renamed.txt"}});
  report = b.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), puts);
}

TEST_F(BlobSyncTest, ResourceWithoutLocalBlobIsPushedWithoutUpload) {
  Device a(server);
  // An id with no bytes behind it, neither on the device nor on the target. The resource must
  // still go out, because waiting for a blob the device doesn't have would hold it back forever.
  a.create(resource(1, std::string(64, 'e')));
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.blobsUploaded, 0);
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), 0);
  EXPECT_EQ(report.blobsMissing, 1);  // and the download finds nothing either
}

TEST_F(BlobSyncTest, TrafficLimitHoldsTheResourceBackWhileNotesSync) {
  Device a(server);
  // The limit resets two hours after the start, well beyond the times used below, so a later
  // upload can only come from the probe and not from the reset.
  const std::int64_t resetAt = kT0 + 2 * 3600000;
  server.addFault({TargetCall::PutBlob, FaultTiming::Before, testing::trafficLimitError(resetAt)});
  a.create(note(1));
  a.create(resource(2, a.storeBlob("hello")));
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.pendingLeft, 1);
  ASSERT_TRUE(report.trafficLimit);
  EXPECT_EQ(report.trafficLimit->resetAt, resetAt);
  // The note went out in the same run, but the resource must stay away from the target while its
  // blob is not there.
  EXPECT_FALSE(server.item(idFor(2)));

  a.clock += 30 * 60 * 1000;
  report = a.engine.sync();
  // Thirty minutes in, the pause still holds: the single put counted is the one that failed in the
  // first run.
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), 1);
  ASSERT_TRUE(report.trafficLimit);  // still paused, reported from the pause
  EXPECT_EQ(report.pendingLeft, 1);

  // Together with the thirty minutes above this makes 61, past the probe at 60 but short of the
  // reset at 120. The fault is used up, so the probing put succeeds, ends the pause and lets the
  // resource follow.
  a.clock += 31 * 60 * 1000;  // past the hourly probe
  report = a.engine.sync();
  EXPECT_FALSE(report.trafficLimit);
  EXPECT_EQ(report.blobsUploaded, 1);
  EXPECT_EQ(report.pendingLeft, 0);
  EXPECT_TRUE(server.item(idFor(2)));
}

TEST_F(BlobSyncTest, OversizedBlobIsReportedAndFullStorageHoldsTheResource) {
  Device a(server);
  const core::BlobId huge(64, 'f');
  // One byte over the limit is enough. The content need not be a sealed blob, because the size
  // alone rules it out before a request is made.
  a.blobs().put(huge, core::Bytes(static_cast<std::size_t>(core::maxBlobBytes) + 1, 0));
  a.create(resource(1, huge));
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.tooLarge, std::vector<ItemId>{idFor(1)});
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), 0);
  EXPECT_EQ(report.pendingLeft, 1);

  // The text alone is longer than ten bytes, so its sealed form can't fit the quota. This must be
  // told apart from a blob that is too large: the resource waits, while the note is still pushed.
  MemoryTarget small({.blobQuotaBytes = 10});
  Device b(small);
  b.create(resource(2, b.storeBlob("more than ten bytes once sealed")));
  b.create(note(3));
  report = b.engine.sync();
  EXPECT_TRUE(report.quotaExceeded);
  EXPECT_TRUE(report.tooLarge.empty());
  EXPECT_EQ(report.pushed, 1);
  EXPECT_FALSE(small.item(idFor(2)));
}

TEST_F(BlobSyncTest, ReplacedBlobIsDeletedAfterAFreshPull) {
  Device a(spy);
  const core::BlobId first = a.storeBlob("first");
  a.create(resource(1, first));
  a.engine.sync();
  const core::BlobId second = a.storeBlob("second");
  a.edit(idFor(1), {{"blobId", second}});
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.blobsDeleted, 1);
  EXPECT_EQ(report.blobsDeletePending, 0);
  EXPECT_FALSE(server.hasBlob(first));
  EXPECT_TRUE(server.hasBlob(second));
  EXPECT_EQ(spy.deleted, std::vector<core::BlobId>{first});
  // An emptied list is removed from the store, so a later run finds nothing left to delete.
  EXPECT_FALSE(a.store->getKv(kPendingDelete));
}

// Another device pushes between the pull and the deletion: the sequence has moved, so
// the engine pulls again (a new reference would show up) and tries once more.
TEST_F(BlobSyncTest, ChangedSequenceLeadsToAnotherPullAndAttempt) {
  Device a(spy), b(server);
  const core::BlobId first = a.storeBlob("first");
  a.create(resource(1, first));
  a.engine.sync();
  a.edit(idFor(1), {{"blobId", a.storeBlob("second")}});
  // The other device syncs straight to the server, so its push moves the sequence after this
  // device's pull. The hook fires once, which leaves the second deletion undisturbed; the refused
  // first attempt still counts as a request, hence two below.
  spy.beforeDelete = [&] {
    b.create(note(2));
    b.engine.sync();
  };
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(server.callCount(TargetCall::DeleteBlob), 2);
  EXPECT_EQ(report.blobsDeleted, 1);
  EXPECT_FALSE(server.hasBlob(first));
  EXPECT_TRUE(a.store->get(idFor(2)));  // brought by the second pull
}

TEST_F(BlobSyncTest, BlobLiveAgainLeavesTheListWithoutARequest) {
  Device a(spy);
  const core::BlobId first = a.storeBlob("first");
  a.create(resource(1, first));
  a.engine.sync();
  const core::BlobId second = a.storeBlob("second");
  a.edit(idFor(1), {{"blobId", second}});
  // The fault strikes before the deletion takes effect, so the first blob survives on the target
  // and stays listed for the next run.
  server.addFault({TargetCall::DeleteBlob, FaultTiming::Before, testing::timeoutError(TargetCall::DeleteBlob)});
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.blobsDeletePending, 1);
  EXPECT_TRUE(server.hasBlob(first));

  // Going back to the first blob makes it needed again and releases the second. Deleting from the
  // old list without checking it anew would destroy a blob the resource names.
  a.edit(idFor(1), {{"blobId", first}});
  report = a.engine.sync();
  EXPECT_TRUE(server.hasBlob(first));
  EXPECT_FALSE(server.hasBlob(second));
  // The wrapper records a deletion only after the target has accepted it, so the attempt that
  // timed out is not in this list.
  EXPECT_EQ(spy.deleted, std::vector<core::BlobId>{second});
  EXPECT_EQ(report.blobsDeletePending, 0);
}

TEST_F(BlobSyncTest, AfterAnUnreadableItemNothingIsDeleted) {
  // Pushed before the device's first sync, so its first pull meets an item it can't open and can't
  // know which blob that item names.
  server.push({{idFor(9), 0, "c9", "not a sealed item"}});
  Device a(server);
  const core::BlobId first = a.storeBlob("first");
  a.create(resource(1, first));
  a.engine.sync();
  EXPECT_EQ(a.store->getKv("blobs.unreadableSeen"), "1");
  // Two replacements release the first and second blobs and leave the third in use, which gives
  // the two pending deletions expected below. The reports of these runs list nothing unreadable,
  // so the block must come from the mark kept in the store.
  for (const char* content : {"second", "third"}) {
    a.edit(idFor(1), {{"blobId", a.storeBlob(content)}});
    const SyncReport report = a.engine.sync();
    EXPECT_TRUE(report.unreadable.empty());  // met in an earlier run only
    EXPECT_EQ(report.blobsDeleted, 0);
  }
  EXPECT_EQ(a.engine.sync().blobsDeletePending, 2);
  EXPECT_EQ(server.callCount(TargetCall::DeleteBlob), 0);
  EXPECT_TRUE(server.hasBlob(first));
}

TEST_F(BlobSyncTest, TargetWithoutDeletionReleasesNothing) {
  MemoryTarget dropboxLike({.offersDeleteBlob = false});
  Device a(dropboxLike);
  const core::BlobId first = a.storeBlob("first");
  a.create(resource(1, first));
  a.engine.sync();
  a.edit(idFor(1), {{"blobId", a.storeBlob("second")}});
  EXPECT_EQ(a.engine.sync().pushed, 1);
  // Without deletion on the target a list would only grow, so released blobs are not noted and
  // both stay there.
  EXPECT_FALSE(a.store->getKv(kPendingDelete));
  EXPECT_EQ(dropboxLike.blobCount(), 2u);
  // Nobody deletes blobs there, so an accepted resource needs no second put of its blob.
  EXPECT_EQ(dropboxLike.callCount(TargetCall::PutBlob), 2);
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));
}

TEST_F(BlobSyncTest, EnsureBlobStoresOnlyBlobsThatOpen) {
  Device a(server), b(server);
  const core::BlobId good = a.storeBlob("good");
  server.putBlob(good, *a.blobs().get(good));
  const core::BlobId forged(64, 'c');
  // The bytes are a valid sealed blob, but not for this id, so they must be refused and kept out
  // of the local store.
  server.putBlob(forged, *a.blobs().get(good));  // sealed under another id

  EXPECT_EQ(b.engine.ensureBlob(std::string(64, 'd')), BlobStatus::Missing);
  EXPECT_EQ(b.engine.ensureBlob(forged), BlobStatus::Unreadable);
  EXPECT_FALSE(b.blobs().has(forged));
  EXPECT_EQ(b.engine.ensureBlob(good), BlobStatus::Ok);
  EXPECT_TRUE(b.blobs().has(good));

  // A server failure must reach the caller as an error; answering Missing would claim the target
  // lacks the blob when it never said so.
  server.addFault({TargetCall::GetBlob, FaultTiming::Before, testing::serverError(500)});
  EXPECT_APP_ERROR(b.engine.ensureBlob(std::string(64, 'd')), NetworkError, "server error 500");
}

TEST_F(BlobSyncTest, SimultaneousDownloadsOfOneBlobShareOneRequest) {
  Device a(server), b(spy);
  const core::BlobId blob = a.storeBlob("shared");
  server.putBlob(blob, *a.blobs().get(blob));
  std::atomic<bool> entered{false}, release{false};
  // Holds the first download open on its own thread until the test lets go, so that the second
  // call can arrive while the claim is still in place.
  spy.duringGetBlob = [&] {
    entered = true;
    while (!release) std::this_thread::yield();
  };
  std::thread first([&] { EXPECT_EQ(b.engine.ensureBlob(blob), BlobStatus::Ok); });
  while (!entered) std::this_thread::yield();
  std::thread second([&] { EXPECT_EQ(b.engine.ensureBlob(blob), BlobStatus::Ok); });
  // Give the second call the time to reach the download in progress; with a shared download
  // the count below holds whenever it arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  first.join();
  second.join();
  EXPECT_EQ(server.callCount(TargetCall::GetBlob), 1);
}

// More blobs than the storing threads and their queue hold at once, each named by a
// resource of `device`, pushed to the target with their resources.
std::vector<core::BlobId> pushManyBlobs(Device& device, int count) {
  // Ids are returned in creation order, which is not the order in which they are downloaded.
  std::vector<core::BlobId> ids;
  for (int n = 0; n < count; ++n) {
    ids.push_back(device.storeBlob("blob " + std::to_string(n)));
    device.create(resource(n, ids.back()));
  }
  device.engine.sync();
  return ids;
}

TEST_F(BlobSyncTest, MissingBlobsDownloadInOneOrderWhileEarlierOnesAreStored) {
  Device a(server), b(spy);
  std::vector<core::BlobId> ids = pushManyBlobs(a, 30);
  // Resources whose blob the target lacks, or holds in a form that does not open.
  const core::BlobId absent(64, 'a'), forged(64, 'b');
  // Put on the target directly. The pushing device has no local bytes for either id, so its sync
  // uploads nothing for them, and its own attempts to download them bypass the wrapper.
  server.putBlob(forged, *a.blobs().get(ids[0]));
  a.create(resource(100, absent));
  a.create(resource(101, forged));
  a.engine.sync();

  const SyncReport report = b.engine.sync();
  EXPECT_EQ(report.blobsDownloaded, 30);
  EXPECT_EQ(report.blobsMissing, 1);
  EXPECT_EQ(report.blobsUnreadable, 1);
  for (const core::BlobId& id : ids) EXPECT_TRUE(b.blobs().has(id));
  EXPECT_FALSE(b.blobs().has(forged));
  // One after another in the order of their ids, whatever the threads storing them do.
  ids.push_back(absent);
  ids.push_back(forged);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(spy.downloads(), ids);
}

TEST_F(BlobSyncTest, AFailedStoreEndsTheDownloadsAndLeavesNoClaimBehind) {
  Device a(server), b(spy);
  const std::vector<core::BlobId> ids = pushManyBlobs(a, 30);
  const std::filesystem::path blobDir = b.host.host.config().dataDir / "blobs";
  // Downloads still succeed; only writing the bytes fails, on the storing threads, and that error
  // has to come out of the sync call.
  std::filesystem::remove_all(blobDir);  // every store fails

  EXPECT_THROW(b.engine.sync(), AppError);
  const std::size_t asked = spy.downloads().size();
  EXPECT_GE(asked, 1u);
  EXPECT_LT(asked, ids.size());  // no more downloads once a store failed

  std::filesystem::create_directory(blobDir);
  // A claim left over from the failed run would make this call wait or share the old failure
  // instead of fetching again.
  EXPECT_EQ(b.engine.ensureBlob(ids.front()), BlobStatus::Ok);
  // Thirty blobs less the one just fetched; a stale claim on another of them would show up here.
  EXPECT_EQ(b.engine.sync().blobsDownloaded, 29);
}

}  // namespace
}  // namespace kn::sync
