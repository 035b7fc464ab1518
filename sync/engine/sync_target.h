#pragma once
// The remote side of synchronisation: a store of sealed items with a revision each, sealed
// attachment blobs and the account's key envelope. Implemented by the cloud client, the
// Dropbox folder and, for tests, an in-process server. The target only ever sees ids,
// revisions, change ids and sealed bytes.
//
// Calls are synchronous and may block on the network. Implementations must allow calls
// from several threads at once (a blob download may run beside a sync run).
//
// Failures are the application's error kinds: NetworkError (not sent, not answered, server
// error), ApiError with its status and code (TrafficLimitError: blob transfers paused until
// resetAt; TrafficHardLimitError: all sync paused; 413 "quota_exceeded": no attachment
// storage left; 409 "seq_changed" from deleteBlob), ProtocolError (an answer of the wrong
// shape, or a bad argument such as a malformed blob id).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_error.h"
#include "core/crypto/sealed_envelope.h"
#include "core/crypto/target_envelope.h"
#include "core/model/item.h"

namespace kn::sync {

inline constexpr int maxPullLimit = 500;
inline constexpr int defaultPullLimit = 200;
inline constexpr std::size_t maxPushChanges = 100;

// The BlobId form, 64 lower-case hex digits; every blob operation checks it before any
// request and refuses others with ProtocolError "bad blobId".
inline bool isBlobId(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct PullRequest {
  std::optional<std::string> cursor;  // none before the first pull
  int limit = defaultPullLimit;
};

struct RemoteItem {
  core::ItemId id;
  std::int64_t rev = 0;  // grows with every accepted change of the item
  std::string blob;      // sealed item text
};

struct PullPage {
  std::vector<RemoteItem> items;
  std::string cursor;  // opaque; the cloud's is the decimal text of its change sequence
  bool hasMore = false;
};

struct PushChange {
  core::ItemId id;
  std::int64_t baseRev = 0;  // 0: the target has never stored the item
  std::string changeId;      // the same for every resend of one change
  std::string blob;          // sealed item text
};

struct RemoteVersion {
  std::int64_t rev = 0;
  std::string blob;
};

enum class PushStatus { Accepted, Conflict, Other };

struct PushResult {
  core::ItemId id;
  PushStatus status = PushStatus::Other;
  std::int64_t rev = 0;                  // Accepted: the revision the change produced
  std::optional<RemoteVersion> current;  // Conflict: the target's version
};

// The key-envelope half (getKeyEnvelope, putKeyEnvelope) serves the key bootstrap, not the
// engine.
class SyncTarget : public core::KeyEnvelopeTarget {
 public:
  // The items changed since `cursor`, oldest change first, at most `limit` of them.
  virtual PullPage pull(const PullRequest& request) = 0;

  // One result per change, in request order. A change whose changeId the target has
  // already applied is answered "accepted" with the revision it produced then.
  virtual std::vector<PushResult> push(const std::vector<PushChange>& changes) = 0;

  virtual void putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) = 0;
  // Nullopt when the target has no such blob.
  virtual std::optional<core::Bytes> getBlob(const core::BlobId& blobId) = 0;

  // Targets that cannot delete blobs (Dropbox) answer false; the engine then never
  // releases or deletes any.
  virtual bool offersDeleteBlob() const { return false; }
  // Deletes the blob unless the account's change sequence has passed `ifSeq` (then ApiError
  // 409 "seq_changed"). A blob that is already gone counts as deleted.
  virtual void deleteBlob(const core::BlobId& /*blobId*/, std::int64_t /*ifSeq*/) {
    throw ProtocolError("this target cannot delete blobs");
  }
};

}  // namespace kn::sync
