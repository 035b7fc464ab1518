#pragma once
// Hold counts that keep blobs safe from collection between writing a blob and committing
// the resource that references it. Thread-safe; a hold may outlive the table's owner.

#include <map>
#include <memory>
#include <mutex>

#include "core/model/item.h"

namespace kn::core {

class BlobHoldTable;

// Releases its hold when destroyed or released (once); movable, not copyable.
class BlobHold {
 public:
  BlobHold() = default;
  BlobHold(BlobHold&& other) noexcept;
  BlobHold& operator=(BlobHold&& other) noexcept;
  BlobHold(const BlobHold&) = delete;
  BlobHold& operator=(const BlobHold&) = delete;
  ~BlobHold() { release(); }

  void release();

 private:
  friend class BlobHoldTable;
  BlobHold(std::shared_ptr<BlobHoldTable> table, BlobId blobId)
      : table_(std::move(table)), blobId_(std::move(blobId)) {}

  std::shared_ptr<BlobHoldTable> table_;
  BlobId blobId_;
};

class BlobHoldTable : public std::enable_shared_from_this<BlobHoldTable> {
 public:
  BlobHold hold(const BlobId& blobId);
  bool isHeld(const BlobId& blobId) const;

  // Taking a hold waits while a caller keeps this lock, so a collector that decides and
  // deletes under it never removes a blob that a writer is about to reference.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  // isHeld for a caller that keeps lock().
  bool isHeldLocked(const BlobId& blobId) const { return counts_.count(blobId) > 0; }

 private:
  friend class BlobHold;
  void release(const BlobId& blobId);

  mutable std::mutex mutex_;
  std::map<BlobId, int> counts_;
};

}  // namespace kn::core
