/*
 * Counts holds per blob under one mutex and ties each hold to a movable object that gives it back.
 */
#include "core/repo/blob_holds.h"

namespace kn::core {

BlobHold::BlobHold(BlobHold&& other) noexcept : table_(std::move(other.table_)), blobId_(std::move(other.blobId_)) {}

BlobHold& BlobHold::operator=(BlobHold&& other) noexcept {
  if (this != &other) {
    release();
    table_ = std::move(other.table_);
    blobId_ = std::move(other.blobId_);
  }
  return *this;
}

void BlobHold::release() {
  // Moving table_ out makes a second release do nothing, and the local pointer keeps the table
  // alive during the call.
  if (auto table = std::move(table_)) table->release(blobId_);
}

BlobHold BlobHoldTable::hold(const BlobId& blobId) {
  std::lock_guard guard(mutex_);
  ++counts_[blobId];
  // shared_from_this needs the table to be owned by a shared_ptr.
  return BlobHold(shared_from_this(), blobId);
}

bool BlobHoldTable::isHeld(const BlobId& blobId) const {
  std::lock_guard guard(mutex_);
  return isHeldLocked(blobId);
}

void BlobHoldTable::release(const BlobId& blobId) {
  std::lock_guard guard(mutex_);
  auto it = counts_.find(blobId);
  // Erasing at zero lets isHeldLocked test mere presence.
  if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
}

}  // namespace kn::core
