// Deleting blobs on the target while other versions or other devices may still need them.

#include <gtest/gtest.h>

#include "sync/engine/engine_test_support.h"

namespace kn::sync {
namespace {

class BlobDeletionTest : public ::testing::Test {
 protected:
  void remove(Device& device, const ItemId& id) {
    device.clock += 1000;
    device.store->transact([&](core::StoreTransaction& tx) {
      core::StoreEntry entry = *tx.get(id);
      entry.current = core::makeTombstone(entry.current, device.clock);
      if (!entry.pending) entry.pending = core::PendingChange{};
      tx.put(id, entry);
    });
  }

  MemoryTarget server;
};

// A version that was sent but never acknowledged may have reached the target, so the blob
// it names stays until that version is settled.
TEST_F(BlobDeletionTest, BlobOfAnUnacknowledgedSentVersionIsKeptUntilItSettles) {
  Device a(server);
  const core::BlobId shared = a.storeBlob("shared");
  a.create(resource(1, shared));
  a.engine.sync();
  a.create(resource(2, shared));
  server.addFault({TargetCall::Push, FaultTiming::Before, testing::timeoutError(TargetCall::Push)});
  EXPECT_THROW(a.engine.sync(), NetworkError);
  ASSERT_EQ(a.entry(idFor(2)).pending->sent.size(), 1u);

  // The resource moves to another blob whose upload has to wait; the other one is deleted.
  a.edit(idFor(2), {{"blobId", a.storeBlob("replacement")}});
  remove(a, idFor(1));
  server.addFault({TargetCall::PutBlob, FaultTiming::Before, testing::trafficLimitError(a.clock + 7200000)});
  SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.blobsDeleted, 0);
  EXPECT_EQ(report.blobsDeletePending, 1);
  EXPECT_EQ(server.callCount(TargetCall::DeleteBlob), 0);
  EXPECT_TRUE(server.hasBlob(shared));

  a.clock += 3600001;  // past the hourly probe of the blob pause
  report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.blobsDeleted, 1);
  EXPECT_EQ(report.blobsDeletePending, 0);
  EXPECT_FALSE(server.hasBlob(shared));
}

// Identical files share one blob. Another device may delete it (its own resource went
// away and nothing on the target named the blob) after this device uploaded it for a
// resource whose push then failed; the retry must upload it again.
TEST_F(BlobDeletionTest, BlobDeletedByAnotherDeviceIsUploadedAgainBeforeItsResource) {
  Device a(server), b(server), c(server);
  const core::BlobId shared = b.storeBlob("same file");
  b.create(resource(2, shared));
  server.addFault({TargetCall::Push, FaultTiming::Before, testing::timeoutError(TargetCall::Push)});
  EXPECT_THROW(b.engine.sync(), NetworkError);
  ASSERT_TRUE(server.hasBlob(shared));

  ASSERT_EQ(a.storeBlob("same file"), shared);
  a.create(resource(1, shared));
  a.engine.sync();
  remove(a, idFor(1));
  EXPECT_EQ(a.engine.sync().blobsDeleted, 1);
  ASSERT_FALSE(server.hasBlob(shared));

  const SyncReport report = b.engine.sync();
  EXPECT_EQ(report.blobsUploaded, 1);
  EXPECT_EQ(report.pushed, 1);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_EQ(c.engine.sync().blobsDownloaded, 1);
  EXPECT_TRUE(c.blobs().has(shared));
}

}  // namespace
}  // namespace kn::sync
