/*
 * Keeps a whole sync account in maps behind one mutex and answers the sync calls from it. Each
 * call that reaches serve() is counted, meets the first fault queued for it, and runs its body
 * under the lock. Items live in items_ by id, while bySeq_ orders them by their latest change, so
 * pull is a walk along that index. Refusals are thrown from inside the bodies before any state is
 * changed. The free functions build the exceptions that tests queue as faults.
 */
#include "testing/memory_target.h"

#include <algorithm>
#include <type_traits>

#include "bridge/app_error.h"

namespace kn::testing {
namespace {

const char* requestLine(TargetCall call) {
  switch (call) {
    case TargetCall::Pull:
      return "POST /v1/pull";
    case TargetCall::Push:
      return "POST /v1/push";
    case TargetCall::PutBlob:
      return "PUT /v1/blobs";
    case TargetCall::GetBlob:
      return "GET /v1/blobs";
    case TargetCall::DeleteBlob:
      return "DELETE /v1/blobs";
    case TargetCall::GetKeyEnvelope:
      return "GET /v1/keys";
    case TargetCall::PutKeyEnvelope:
      return "PUT /v1/keys";
  }
  return "";
}

ApiError refusal(int status, const std::string& code, const std::string& message) {
  return ApiError(message, status, code, nlohmann::json::object());
}

// Called ahead of serve(), so a malformed id is neither counted nor able to use up a fault.
void checkBlobId(const core::BlobId& blobId) {
  if (!sync::isBlobId(blobId)) throw ProtocolError("bad blobId");
}

}  // namespace

std::exception_ptr timeoutError(TargetCall call) {
  return std::make_exception_ptr(NetworkError(std::string("network error: ") + requestLine(call)));
}

std::exception_ptr serverError(int status) {
  return std::make_exception_ptr(NetworkError("server error " + std::to_string(status), status));
}

std::exception_ptr trafficLimitError(std::int64_t resetAt) {
  return std::make_exception_ptr(TrafficLimitError("monthly traffic limit reached", 403, "traffic_limit",
                                                   {{"reason", "traffic"}, {"resetAt", resetAt}}, resetAt));
}

std::exception_ptr trafficHardLimitError(std::int64_t resetAt, std::int64_t retryAfterSec) {
  return std::make_exception_ptr(TrafficHardLimitError(
      "traffic limit reached", {{"reason", "traffic_hard"}, {"resetAt", resetAt}, {"retryAfterSec", retryAfterSec}},
      resetAt, retryAfterSec));
}

std::exception_ptr apiError(int status, const std::string& code) {
  return std::make_exception_ptr(refusal(status, code, "API error " + std::to_string(status) + ": " + code));
}

MemoryTarget::MemoryTarget(MemoryTargetOptions options) : options_(options) {}

void MemoryTarget::addFault(TargetFault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void MemoryTarget::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// The caller must hold mutex_. The fault is copied before its entry may be erased. A count of 2
// drops to 1 on the first strike and to 0 on the second, which removes it; a negative count is
// never lowered.
std::optional<TargetFault> MemoryTarget::takeFault(TargetCall call) {
  const auto found = std::find_if(faults_.begin(), faults_.end(), [&](const TargetFault& f) { return f.call == call; });
  if (found == faults_.end()) return std::nullopt;
  TargetFault fault = *found;
  if (found->times > 0 && --found->times == 0) faults_.erase(found);
  return fault;
}

// Counts the call and runs `body` under the lock, with the first matching fault before or
// after it.
template <typename Body>
auto MemoryTarget::serve(TargetCall call, Body&& body) {
  // The mutex is not recursive, so a body must not call back into a public method that locks it.
  std::lock_guard lock(mutex_);
  // The enum value is the index, so a new TargetCall needs a larger calls_ array.
  ++calls_[static_cast<std::size_t>(call)];
  // The fault is taken before the body runs. If the body itself throws, that error reaches the
  // caller and an After fault is spent all the same.
  const std::optional<TargetFault> fault = takeFault(call);
  if (fault && fault->timing == FaultTiming::Before) std::rethrow_exception(fault->error);
  // A void result cannot be held in a variable while the After fault is raised, hence the two
  // branches.
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    if (fault) std::rethrow_exception(fault->error);
  } else {
    auto result = body();
    if (fault) std::rethrow_exception(fault->error);
    return result;
  }
}

sync::PullPage MemoryTarget::pull(const sync::PullRequest& request) {
  return serve(TargetCall::Pull, [&] {
    std::int64_t after = 0;
    if (request.cursor) {
      const std::string& text = *request.cursor;
      // Eighteen digits always fit in an int64, so stoll below cannot overflow; a nineteen-digit
      // number might.
      if (text.empty() || text.size() > 18 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw refusal(400, "bad_cursor", "bad cursor");
      }
      after = std::stoll(text);
    }
    const int limit = std::clamp(request.limit, 1, sync::maxPullLimit);
    sync::PullPage page;
    // The cursor names the last change already delivered, so the walk starts strictly after it.
    auto it = bySeq_.upper_bound(after);
    for (; it != bySeq_.end() && static_cast<int>(page.items.size()) < limit; ++it) {
      // applyChange keeps both maps in step, so each id in bySeq_ has an entry in items_.
      const StoredItem& stored = items_.at(it->second);
      page.items.push_back({it->second, stored.rev, stored.blob});
    }
    page.hasMore = it != bySeq_.end();
    // With more to come the cursor is the sequence of the last item on this page. The limit is at
    // least 1, so that item exists and std::prev is valid. With changes at 1, 3, 4, 5 and 6 and a
    // limit of 2, the cursors are 3, 5 and 6.
    page.cursor = std::to_string(page.hasMore ? std::prev(it)->first : seq_);
    return page;
  });
}

std::vector<sync::PushResult> MemoryTarget::push(const std::vector<sync::PushChange>& changes) {
  return serve(TargetCall::Push, [&] {
    if (changes.size() > sync::maxPushChanges) throw refusal(400, "too_many_changes", "too many changes");
    std::size_t chars = 0;
    // All sizes are checked before the first change is applied, so a refused request leaves no
    // part of itself behind.
    for (const sync::PushChange& change : changes) {
      if (change.blob.size() > static_cast<std::size_t>(core::maxItemBlobChars)) {
        throw refusal(413, "payload_too_large", "item too large");
      }
      chars += change.blob.size();
    }
    if (chars > options_.maxPushChars) throw refusal(413, "payload_too_large", "request too large");
    std::vector<sync::PushResult> results;
    // Applied in order, so a later change to the same item must be based on the revision the
    // earlier one produced. A conflict only fills its own result.
    for (const sync::PushChange& change : changes) results.push_back(applyChange(change));
    return results;
  });
}

sync::PushResult MemoryTarget::applyChange(const sync::PushChange& change) {
  const auto key = std::make_pair(change.id, change.changeId);
  // Looked up before the revision check, because a resent change has an outdated base by then. The
  // resent blob is ignored and the first revision returned.
  if (const auto seen = changes_.find(key); seen != changes_.end()) {
    return {change.id, sync::PushStatus::Accepted, seen->second, std::nullopt};
  }
  const auto existing = items_.find(change.id);
  if (existing != items_.end() && existing->second.rev != change.baseRev) {
    return {change.id, sync::PushStatus::Conflict, 0, sync::RemoteVersion{existing->second.rev, existing->second.blob}};
  }
  // An item this server never held has no version to answer a conflict with: a change
  // based on some older revision creates it one above that base.
  const std::int64_t rev = (existing != items_.end() ? existing->second.rev : change.baseRev) + 1;
  // Dropping the old position leaves each item in bySeq_ once, at its newest change. A device that
  // pulls late therefore skips the versions in between.
  if (existing != items_.end()) bySeq_.erase(existing->second.seq);
  ++seq_;
  items_[change.id] = {rev, change.blob, seq_};
  bySeq_[seq_] = change.id;
  // Only accepted changes are remembered, so a change that met a conflict can be sent again under
  // the same id with a new base.
  changes_[key] = rev;
  return {change.id, sync::PushStatus::Accepted, rev, std::nullopt};
}

void MemoryTarget::putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) {
  checkBlobId(blobId);
  serve(TargetCall::PutBlob, [&] {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > core::maxBlobBytes) throw refusal(413, "too_large", "blob too large");
    const auto existing = blobs_.find(blobId);
    const std::int64_t replaced = existing != blobs_.end() ? static_cast<std::int64_t>(existing->second.size()) : 0;
    // The blob being replaced is taken off first. With a quota of 5 and 3 bytes stored, replacing
    // them with 3 others gives 3 and passes, while a second blob of 3 gives 6 and is refused.
    if (blobBytes_ - replaced + size > options_.blobQuotaBytes) {
      throw refusal(413, "quota_exceeded", "attachment storage is full");
    }
    blobBytes_ += size - replaced;
    blobs_[blobId] = core::Bytes(bytes.begin(), bytes.end());
  });
}

std::optional<core::Bytes> MemoryTarget::getBlob(const core::BlobId& blobId) {
  checkBlobId(blobId);
  return serve(TargetCall::GetBlob, [&]() -> std::optional<core::Bytes> {
    const auto found = blobs_.find(blobId);
    if (found == blobs_.end()) return std::nullopt;
    return found->second;
  });
}

void MemoryTarget::deleteBlob(const core::BlobId& blobId, std::int64_t ifSeq) {
  // The base class's version runs before the id check and serve(), so when it throws, the call is
  // not counted and the blob stays.
  if (!options_.offersDeleteBlob) sync::SyncTarget::deleteBlob(blobId, ifSeq);
  checkBlobId(blobId);
  serve(TargetCall::DeleteBlob, [&] {
    // Any change accepted after ifSeq blocks the deletion, whichever item it touched. This comes
    // before the lookup, so even a missing blob answers 409 once the sequence has moved.
    if (seq_ > std::max<std::int64_t>(ifSeq, 0)) {
      throw refusal(409, "seq_changed", "the change sequence has moved past ifSeq");
    }
    const auto found = blobs_.find(blobId);
    // Deleting an absent blob succeeds, which lets a caller repeat a deletion whose answer was
    // lost.
    if (found == blobs_.end()) return;
    blobBytes_ -= static_cast<std::int64_t>(found->second.size());
    blobs_.erase(found);
  });
}

std::optional<core::KeyEnvelopeRecord> MemoryTarget::getKeyEnvelope() {
  return serve(TargetCall::GetKeyEnvelope, [&] { return envelope_; });
}

core::KeyEnvelopePut MemoryTarget::putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) {
  return serve(TargetCall::PutKeyEnvelope, [&] {
    // Version 0 stands for no envelope, so the first put must expect 0 and stores version 1. On a
    // mismatch the answer carries 0, not the stored version.
    const std::int64_t stored = envelope_ ? envelope_->version : 0;
    if (expectedVersion != stored) return core::KeyEnvelopePut{false, 0};
    envelope_ = core::KeyEnvelopeRecord{envelope, stored + 1};
    return core::KeyEnvelopePut{true, stored + 1};
  });
}

int MemoryTarget::callCount(TargetCall call) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(call)];
}

std::int64_t MemoryTarget::changeSeq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

std::optional<sync::RemoteVersion> MemoryTarget::item(const core::ItemId& id) const {
  std::lock_guard lock(mutex_);
  const auto found = items_.find(id);
  if (found == items_.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released and the item changes.
  return sync::RemoteVersion{found->second.rev, found->second.blob};
}

std::size_t MemoryTarget::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

bool MemoryTarget::hasBlob(const core::BlobId& blobId) const {
  std::lock_guard lock(mutex_);
  return blobs_.contains(blobId);
}

std::size_t MemoryTarget::blobCount() const {
  std::lock_guard lock(mutex_);
  return blobs_.size();
}

}  // namespace kn::testing
