#pragma once
// An in-process sync target that behaves like the cloud server: per-item revisions, a
// change sequence whose decimal text is the cursor, conflicts that carry the current
// version, retried change ids answered with the revision they first produced, blobs with
// a storage quota, conditional blob deletion and the key envelope. Failures can be
// injected per call, before the call takes effect or after it (applied, answer lost).
// Every operation is thread-safe.

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/engine/sync_target.h"

namespace kn::testing {

enum class TargetCall { Pull, Push, PutBlob, GetBlob, DeleteBlob, GetKeyEnvelope, PutKeyEnvelope };

enum class FaultTiming {
  Before,  // the call fails without any effect
  After,   // the call takes effect, then fails as if its answer was lost
};

struct TargetFault {
  TargetCall call = TargetCall::Pull;
  FaultTiming timing = FaultTiming::Before;
  std::exception_ptr error;
  int times = 1;  // how many calls it strikes; negative: every call until clearFaults()
};

// The errors the cloud client raises, for use as faults.
// A request not answered in time: NetworkError "network error: {METHOD} {path}".
std::exception_ptr timeoutError(TargetCall call);
// NetworkError "server error {status}" with the status.
std::exception_ptr serverError(int status);
// Blob transfers paused: TrafficLimitError (status 403, reason "traffic").
std::exception_ptr trafficLimitError(std::int64_t resetAt);
// All sync paused: TrafficHardLimitError (status 429, reason "traffic_hard").
std::exception_ptr trafficHardLimitError(std::int64_t resetAt, std::int64_t retryAfterSec = 3600);
// ApiError with the status and code and no details.
std::exception_ptr apiError(int status, const std::string& code);

struct MemoryTargetOptions {
  // Blob bytes the account may store; beyond it putBlob answers 413 "quota_exceeded".
  std::int64_t blobQuotaBytes = std::numeric_limits<std::int64_t>::max();
  // Sealed item text one push may carry; beyond it push answers 413 "payload_too_large".
  std::size_t maxPushChars = std::numeric_limits<std::size_t>::max();
  // False: like the Dropbox target, no deleteBlob.
  bool offersDeleteBlob = true;
};

class MemoryTarget final : public sync::SyncTarget {
 public:
  explicit MemoryTarget(MemoryTargetOptions options = {});

  // A bad cursor (not decimal digits) is ApiError 400 "bad_cursor"; the limit is cut to
  // 1..500. The cursor of the last page is the change sequence itself.
  sync::PullPage pull(const sync::PullRequest& request) override;
  // More than 100 changes: ApiError 400 "too_many_changes"; an item text over 2097152
  // characters or a request over maxPushChars: ApiError 413 "payload_too_large".
  std::vector<sync::PushResult> push(const std::vector<sync::PushChange>& changes) override;
  // Over 10489897 bytes: ApiError 413 "too_large"; over the quota: 413 "quota_exceeded".
  void putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) override;
  std::optional<core::Bytes> getBlob(const core::BlobId& blobId) override;
  bool offersDeleteBlob() const override { return options_.offersDeleteBlob; }
  // A negative ifSeq counts as 0.
  void deleteBlob(const core::BlobId& blobId, std::int64_t ifSeq) override;
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override;
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) override;

  void addFault(TargetFault fault);
  void clearFaults();

  // Calls made, failed ones included.
  int callCount(TargetCall call) const;
  // The number of changes accepted so far (the cursor after a full pull).
  std::int64_t changeSeq() const;
  std::optional<sync::RemoteVersion> item(const core::ItemId& id) const;
  std::size_t itemCount() const;
  bool hasBlob(const core::BlobId& blobId) const;
  std::size_t blobCount() const;

 private:
  struct StoredItem {
    std::int64_t rev = 0;
    std::string blob;
    std::int64_t seq = 0;  // the change that produced this version
  };

  template <typename Body>
  auto serve(TargetCall call, Body&& body);
  std::optional<TargetFault> takeFault(TargetCall call);
  sync::PushResult applyChange(const sync::PushChange& change);

  const MemoryTargetOptions options_;
  mutable std::mutex mutex_;
  std::map<core::ItemId, StoredItem> items_;                              // guarded by mutex_
  std::map<std::int64_t, core::ItemId> bySeq_;                            // guarded by mutex_
  std::map<std::pair<core::ItemId, std::string>, std::int64_t> changes_;  // (id, changeId) → rev; mutex_
  std::int64_t seq_ = 0;                                                  // guarded by mutex_
  std::map<core::BlobId, core::Bytes> blobs_;                             // guarded by mutex_
  std::int64_t blobBytes_ = 0;                                            // guarded by mutex_
  std::optional<core::KeyEnvelopeRecord> envelope_;                       // guarded by mutex_
  std::vector<TargetFault> faults_;                                       // guarded by mutex_
  std::array<int, 7> calls_{};                                            // guarded by mutex_
};

}  // namespace kn::testing
