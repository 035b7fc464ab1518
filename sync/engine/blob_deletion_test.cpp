// Deleting blobs on the target while other versions or other devices may still need them.

#include <gtest/gtest.h>

#include "sync/engine/engine_test_support.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"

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

  // Device b uploads the shared file for a resource, removes the resource again and keeps
  // the blob listed for deletion, since its first attempt failed.
  core::BlobId releaseSharedBlob(Device& b) {
    const core::BlobId shared = b.storeBlob("same file");
    b.create(resource(2, shared));
    b.engine.sync();
    remove(b, idFor(2));
    server.addFault({TargetCall::DeleteBlob, FaultTiming::Before, testing::timeoutError(TargetCall::DeleteBlob)});
    EXPECT_EQ(b.engine.sync().blobsDeletePending, 1);
    EXPECT_TRUE(server.hasBlob(shared));
    return shared;
  }

  // Device a attaches the same file; b's deletion lands after a's upload and before a's
  // push, so only a second put can bring the blob back.
  void attachWhileDeleted(Device& a, Device& b, const core::BlobId& shared, std::function<void()> then = {}) {
    ASSERT_EQ(a.storeBlob("same file"), shared);
    a.create(resource(1, shared));
    spy.beforePush = [&b, this, shared, then = std::move(then)] {
      EXPECT_EQ(b.engine.sync().blobsDeleted, 1);
      EXPECT_FALSE(server.hasBlob(shared));
      if (then) then();
    };
  }

  // An engine over the device's store as the next start of the application makes it.
  static std::unique_ptr<SyncEngine> restarted(Device& device, SyncTarget& target) {
    return std::make_unique<SyncEngine>(
        *device.store, target, testKeys(),
        SyncEngineOptions{.now = [&device] { return device.clock; }, .blobs = &device.blobs()});
  }

  MemoryTarget server;
  RecordingTarget spy{server};
};

TEST_F(BlobDeletionTest, BlobDeletedBetweenUploadAndPushIsPutAgainOnceAccepted) {
  Device a(spy), b(server), c(server);
  const core::BlobId shared = releaseSharedBlob(b);
  attachWhileDeleted(a, b, shared);
  const int putsBefore = server.callCount(TargetCall::PutBlob);
  const SyncReport report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.blobsUploaded, 1);  // the second put restores, it uploads nothing new
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), putsBefore + 2);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));

  // b now sees the reference and lets the blob be; c gets it.
  EXPECT_EQ(b.engine.sync().blobsDeletePending, 0);
  EXPECT_EQ(server.callCount(TargetCall::DeleteBlob), 2);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_EQ(c.engine.sync().blobsDownloaded, 1);
  EXPECT_EQ(c.blobs().has(shared), true);
}

// The second put fails; the id stays listed in the store, and the next start puts it.
struct FailedPutAgain {
  const char* name;
  std::exception_ptr error;
  bool runFails;  // the run ends with the error, like a first upload meeting it
  bool SyncReport::*flag;
};

void PrintTo(const FailedPutAgain& row, std::ostream* out) { *out << row.name; }

class FailedPutAgainTest : public BlobDeletionTest, public ::testing::WithParamInterface<FailedPutAgain> {};

TEST_P(FailedPutAgainTest, IsRetriedAtTheNextStart) {
  const FailedPutAgain& row = GetParam();
  Device a(spy), b(server);
  const core::BlobId shared = releaseSharedBlob(b);
  attachWhileDeleted(a, b, shared, [&] { server.addFault({TargetCall::PutBlob, FaultTiming::Before, row.error}); });
  if (row.runFails) {
    EXPECT_THROW(a.engine.sync(), NetworkError);
  } else {
    const SyncReport report = a.engine.sync();
    EXPECT_EQ(report.pushed, 1);
    EXPECT_TRUE(report.*row.flag);
  }
  EXPECT_FALSE(server.hasBlob(shared));
  EXPECT_EQ(a.store->getKv("blobs.reupload"), nlohmann::json::array({shared}).dump());

  const SyncReport report = restarted(a, spy)->sync();
  EXPECT_EQ(report.blobsUploaded, 0);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedPutAgainTest,
                         ::testing::Values(FailedPutAgain{"networkError", testing::timeoutError(TargetCall::PutBlob),
                                                          true, nullptr},
                                           FailedPutAgain{"serverError", testing::serverError(503), true, nullptr},
                                           FailedPutAgain{"fullStorage", testing::apiError(413, "quota_exceeded"),
                                                          false, &SyncReport::quotaExceeded}),
                         kn::testing::RowName());

TEST_F(BlobDeletionTest, TrafficLimitOnTheSecondPutWaitsForTheProbe) {
  Device a(spy), b(server);
  const core::BlobId shared = releaseSharedBlob(b);
  const std::int64_t resetAt = a.clock + 2 * 3600000;
  attachWhileDeleted(a, b, shared, [&] {
    server.addFault({TargetCall::PutBlob, FaultTiming::Before, testing::trafficLimitError(resetAt)});
  });
  SyncReport report = a.engine.sync();
  ASSERT_TRUE(report.trafficLimit);
  EXPECT_EQ(report.trafficLimit->resetAt, resetAt);
  const int puts = server.callCount(TargetCall::PutBlob);

  a.clock += 30 * 60 * 1000;
  report = a.engine.sync();
  EXPECT_TRUE(report.trafficLimit);
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), puts);
  EXPECT_FALSE(server.hasBlob(shared));

  a.clock += 31 * 60 * 1000;  // past the hourly probe
  report = a.engine.sync();
  EXPECT_FALSE(report.trafficLimit);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));
}

// The push was accepted but its answer lost: the next start learns of the acceptance from
// its pull, which must lead to the second put as well.
TEST_F(BlobDeletionTest, AcceptanceLearntFromAPullAlsoPutsTheBlobAgain) {
  Device a(spy), b(server);
  const core::BlobId shared = releaseSharedBlob(b);
  attachWhileDeleted(a, b, shared, [&] {
    server.addFault({TargetCall::Push, FaultTiming::After, testing::timeoutError(TargetCall::Push)});
  });
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "network error: POST /v1/push");
  ASSERT_TRUE(server.item(idFor(1)));
  EXPECT_FALSE(server.hasBlob(shared));

  const SyncReport report = restarted(a, spy)->sync();
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(report.pendingLeft, 0);
  EXPECT_TRUE(server.hasBlob(shared));
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));
}

TEST_F(BlobDeletionTest, ListedBlobNoLongerLiveIsNotPutAgain) {
  Device a(spy), b(server);
  const core::BlobId shared = releaseSharedBlob(b);
  attachWhileDeleted(a, b, shared, [&] {
    server.addFault({TargetCall::PutBlob, FaultTiming::Before, testing::timeoutError(TargetCall::PutBlob)});
  });
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "network error: PUT /v1/blobs");
  ASSERT_TRUE(a.store->getKv("blobs.reupload"));

  remove(a, idFor(1));
  const int puts = server.callCount(TargetCall::PutBlob);
  EXPECT_EQ(a.engine.sync().pushed, 1);
  EXPECT_EQ(server.callCount(TargetCall::PutBlob), puts);
  EXPECT_FALSE(server.hasBlob(shared));
  EXPECT_FALSE(a.store->getKv("blobs.reupload"));
}

// A version that was sent but never acknowledged may have reached the target, so the blob
// it names stays until that version is settled.
TEST_F(BlobDeletionTest, BlobOfAnUnacknowledgedSentVersionIsKeptUntilItSettles) {
  Device a(server);
  const core::BlobId shared = a.storeBlob("shared");
  a.create(resource(1, shared));
  a.engine.sync();
  a.create(resource(2, shared));
  server.addFault({TargetCall::Push, FaultTiming::Before, testing::timeoutError(TargetCall::Push)});
  EXPECT_APP_ERROR(a.engine.sync(), NetworkError, "network error: POST /v1/push");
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
  EXPECT_APP_ERROR(b.engine.sync(), NetworkError, "network error: POST /v1/push");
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
