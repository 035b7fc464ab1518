#include "sync/engine/blob_sync.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>

#include "core/crypto/blob_seal.h"

namespace kn::sync {

using core::BlobId;
using core::Item;
using core::StoreEntry;

namespace {

constexpr const char* kPendingDeleteKey = "blobs.pendingDelete";
constexpr const char* kUnreadableSeenKey = "blobs.unreadableSeen";
constexpr const char* kPutAgainKey = "blobs.reupload";
constexpr std::int64_t kPauseCeilingMs = 3600000;
constexpr int kDeleteAttempts = 3;

std::optional<BlobId> blobIdOf(const Item& item) {
  if (item.type != core::ItemType::Resource || item.deleted || item.blobId.empty()) return std::nullopt;
  return item.blobId;
}

// The blobs the entry's acknowledged and sent versions name.
std::vector<BlobId> heldBlobIds(const StoreEntry& entry) {
  std::vector<BlobId> ids;
  if (entry.base) {
    if (auto id = blobIdOf(entry.base->item)) ids.push_back(*id);
  }
  if (entry.pending) {
    for (const Item& version : entry.pending->sent) {
      if (auto id = blobIdOf(version)) ids.push_back(*id);
    }
  }
  return ids;
}

// A missing or unparsable value is an empty list; entries that are not text are dropped.
std::vector<BlobId> parseBlobList(const std::optional<std::string>& text) {
  std::vector<BlobId> ids;
  if (!text) return ids;
  const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_array()) return ids;
  for (const auto& entry : value) {
    if (entry.is_string()) ids.push_back(entry.get<std::string>());
  }
  return ids;
}

std::optional<std::string> blobListText(const std::vector<BlobId>& ids) {
  if (ids.empty()) return std::nullopt;
  return nlohmann::json(ids).dump();
}

// Adds `ids` to the list under `key`, as a set.
void addToList(core::StoreTransaction& tx, const char* key, const std::vector<BlobId>& ids) {
  if (ids.empty()) return;
  std::vector<BlobId> list = parseBlobList(tx.getKv(key));
  for (const BlobId& id : ids) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  }
  tx.setKv(key, blobListText(list));
}

bool containsTooLarge(const std::string& message) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("too large") != std::string::npos;
}

// The cloud's cursor is the decimal text of its change sequence.
std::int64_t cursorNumber(const std::optional<std::string>& cursor) {
  if (!cursor) return 0;
  const double value = std::strtod(cursor->c_str(), nullptr);
  return std::isfinite(value) && value > 0 ? static_cast<std::int64_t>(std::floor(value)) : 0;
}

// Up to two threads storing downloaded blobs while the next one downloads: each store
// ends with an fsync of the file and of its folder, which waits on the disk far longer
// than a download from a near target takes, and fsyncs running side by side share the
// disk's flushes. Four halved the time no further and spun in the kernel on the folder's
// lock (500 blobs: 150-210 ms with two, 140-425 ms and half again the CPU with four,
// 240-500 ms with one). At most kQueued downloaded blobs wait in memory. The destructor
// runs every submitted task before it returns.
class StoringThreads {
 public:
  StoringThreads() = default;
  StoringThreads(const StoringThreads&) = delete;
  StoringThreads& operator=(const StoringThreads&) = delete;

  ~StoringThreads() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    threads_.clear();
  }

  // `task` must not throw.
  void submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kQueued; });
    if (idle_ == 0 && threads_.size() < kThreads) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          lock.unlock();
          task();  // no thread to be had: stored here, one after another
          return;
        }
      }
    }
    queue_.push_back(std::move(task));
    work_.notify_one();
  }

 private:
  static constexpr std::size_t kThreads = 2;
  static constexpr std::size_t kQueued = 8;

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // closing, and nothing left
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_one();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  std::size_t idle_ = 0;                     // guarded by mutex_
  bool closing_ = false;                     // guarded by mutex_
  std::vector<std::jthread> threads_;        // changed under mutex_, joined by the destructor
};

}  // namespace

BlobSync::BlobSync(core::ItemStore& store, SyncTarget& target, const core::VaultKeys& keys,
                   bridge::HostBridge::Blobs* blobs, std::function<std::int64_t()> now)
    : store_(store), target_(target), keys_(keys), blobs_(blobs), now_(std::move(now)) {}

bool BlobSync::pauseHolds() {
  std::lock_guard lock(mutex_);
  return pause_ && now_() < pause_->probeAt;
}

void BlobSync::setPause(std::int64_t resetAt) {
  std::lock_guard lock(mutex_);
  pause_ = Pause{resetAt, std::min(resetAt, now_() + kPauseCeilingMs)};
}

void BlobSync::clearPause() {
  std::lock_guard lock(mutex_);
  pause_.reset();
}

std::optional<std::int64_t> BlobSync::pausedUntil() {
  std::lock_guard lock(mutex_);
  if (pause_ && now_() < pause_->probeAt) return pause_->resetAt;
  return std::nullopt;
}

BlobSync::PutOutcome BlobSync::put(const BlobId& blobId, const core::Bytes& data, SyncRun& run) {
  try {
    target_.putBlob(blobId, data);
  } catch (const TrafficLimitError& error) {
    setPause(error.resetAt);
    run.report.trafficLimit = TrafficPause{error.resetAt};
    return PutOutcome::Wait;
  } catch (const ApiError& error) {
    if (error.status != 413) throw;
    if (error.code != "quota_exceeded") return PutOutcome::TooLarge;
    run.report.quotaExceeded = true;
    return PutOutcome::Wait;
  } catch (const ProtocolError& error) {
    if (!containsTooLarge(error.what())) throw;
    return PutOutcome::TooLarge;
  }
  clearPause();
  return PutOutcome::Stored;
}

void BlobSync::uploadPending(const std::vector<core::ItemId>& ids, SyncRun& run) {
  if (blobs_ == nullptr) return;
  putListedAgain(run);
  std::set<BlobId> uploadedNow;
  // Only live resources can need an upload: find them with one query instead of reading
  // every pending entry.
  std::set<core::ItemId> resources;
  for (const Item& item : store_.listCurrent(core::ItemType::Resource)) resources.insert(item.id);
  for (const core::ItemId& id : ids) {
    if (!resources.contains(id)) continue;
    const std::optional<StoreEntry> entry = store_.get(id);
    if (!entry || !entry->pending) continue;
    const std::optional<BlobId> blobId = blobIdOf(entry->current);
    if (!blobId || uploadedNow.contains(*blobId)) continue;
    // Only a blob that the target's own version of this item names is safe from deletion:
    // one known from another resource may have been deleted by another device since.
    if (entry->base && blobIdOf(entry->base->item) == blobId) {
      std::lock_guard lock(mutex_);
      if (uploaded_.contains(*blobId)) continue;
    }
    // Without the local blob the item is still pushed: another device may have it.
    const std::optional<core::Bytes> data = blobs_->get(*blobId);
    if (!data) continue;
    if (static_cast<std::int64_t>(data->size()) > core::maxBlobBytes) {
      run.markTooLarge(id);
      continue;
    }
    if (pauseHolds()) {
      run.skip.insert(id);
      continue;
    }
    switch (put(*blobId, *data, run)) {
      case PutOutcome::Wait:
        run.skip.insert(id);
        continue;
      case PutOutcome::TooLarge:
        run.markTooLarge(id);
        continue;
      case PutOutcome::Stored:
        break;
    }
    uploadedNow.insert(*blobId);
    std::lock_guard lock(mutex_);
    uploaded_.insert(*blobId);
    ++run.report.blobsUploaded;
  }
}

// Not counted in blobsUploaded: the target had the blob before, this only restores it.
void BlobSync::putListedAgain(SyncRun& run) {
  const std::vector<BlobId> listed = parseBlobList(store_.getKv(kPutAgainKey));
  if (listed.empty()) return;
  const std::set<BlobId> live = store_.liveBlobIds();
  std::set<BlobId> done;
  for (const BlobId& id : listed) {
    // Only a put that must wait keeps the id: a blob no live resource names needs none,
    // and a refusal as too large would come again at every run.
    if (live.contains(id)) {
      if (pauseHolds()) continue;
      const std::optional<core::Bytes> data = blobs_->get(id);
      if (data && put(id, *data, run) == PutOutcome::Wait) continue;
    }
    done.insert(id);
  }
  if (done.empty()) return;
  store_.transact([&](core::StoreTransaction& tx) {
    std::vector<BlobId> list = parseBlobList(tx.getKv(kPutAgainKey));
    std::erase_if(list, [&](const BlobId& id) { return done.contains(id); });
    tx.setKv(kPutAgainKey, blobListText(list));
  });
}

void BlobSync::forgetUploaded(const StoreEntry& entry, const Item& remote) {
  const std::optional<BlobId> kept = blobIdOf(remote);
  std::lock_guard lock(mutex_);
  for (const Item* version : {entry.base ? &entry.base->item : nullptr, &entry.current}) {
    if (version == nullptr) continue;
    if (auto id = blobIdOf(*version); id && id != kept) uploaded_.erase(*id);
  }
}

void BlobSync::release(core::StoreTransaction& tx, const StoreEntry& entry, const Item& version) {
  if (!target_.offersDeleteBlob()) return;
  const std::optional<BlobId> own = blobIdOf(version);
  std::vector<BlobId> released = heldBlobIds(entry);
  std::erase_if(released, [&](const BlobId& id) { return id == own; });
  addToList(tx, kPendingDeleteKey, released);
  // While the base named the blob, the target held a reference to it all along.
  if (own && blobs_ != nullptr && !(entry.base && blobIdOf(entry.base->item) == own)) {
    addToList(tx, kPutAgainKey, {*own});
  }
}

void BlobSync::deleteOrphans(SyncRun& run, const std::function<bool()>& pullAgain) {
  if (!target_.offersDeleteBlob()) return;
  deleteListed(run, pullAgain);
  // After the deletions, so that acceptances the fresh pulls recognised are covered too.
  if (blobs_ != nullptr) putListedAgain(run);
}

void BlobSync::deleteListed(SyncRun& run, const std::function<bool()>& pullAgain) {
  if (!run.report.unreadable.empty()) store_.setKv(kUnreadableSeenKey, "1");
  std::vector<BlobId> list = parseBlobList(store_.getKv(kPendingDeleteKey));
  if (list.empty()) return;
  // An item that cannot be read might still refer to any of them.
  if (!run.report.unreadable.empty() || store_.getKv(kUnreadableSeenKey)) {
    run.report.blobsDeletePending = static_cast<std::int64_t>(list.size());
    return;
  }
  for (int attempt = 0; attempt < kDeleteAttempts && !list.empty(); ++attempt) {
    if (!pullAgain()) break;
    if (!run.report.unreadable.empty()) {
      store_.setKv(kUnreadableSeenKey, "1");
      break;
    }
    const std::int64_t seq = cursorNumber(store_.getCursor());
    std::set<BlobId> live, held;
    for (const core::IdEntry& row : store_.list()) {
      if (auto id = blobIdOf(row.entry.current)) live.insert(*id);
      for (BlobId& id : heldBlobIds(row.entry)) held.insert(std::move(id));
    }
    bool networkFailed = false, seqChanged = false;
    std::vector<BlobId> remaining;
    for (const BlobId& id : list) {
      if (live.contains(id)) continue;
      if (held.contains(id) || networkFailed || seqChanged) {
        remaining.push_back(id);
        continue;
      }
      try {
        target_.deleteBlob(id, seq);
        std::lock_guard lock(mutex_);
        uploaded_.erase(id);
        ++run.report.blobsDeleted;
      } catch (const NetworkError&) {
        networkFailed = true;
        remaining.push_back(id);
      } catch (const ApiError& error) {
        if (error.status == 409 && error.code == "seq_changed") {
          seqChanged = true;
          remaining.push_back(id);
        } else if (error.status != 404 && error.status != 405 && error.status != 501) {
          throw;
        }
      }
    }
    list = std::move(remaining);
    if (!seqChanged) break;
  }
  store_.setKv(kPendingDeleteKey, blobListText(list));
  run.report.blobsDeletePending = static_cast<std::int64_t>(list.size());
}

void BlobSync::downloadMissing(SyncRun& run) {
  if (blobs_ == nullptr) return;
  std::vector<std::shared_future<BlobStatus>> outcomes;
  {
    StoringThreads storing;
    std::atomic<bool> storeFailed = false;
    // The blobs live resources name, read without parsing every item of the vault. The
    // downloads stay one after another, in this order, so the target sees the same calls.
    for (const BlobId& id : store_.liveBlobIds()) {
      if (id.empty() || blobs_->has(id)) continue;
      if (pauseHolds() || storeFailed) break;
      Fetch claim = claimFetch(id);
      outcomes.push_back(claim.outcome);
      if (!claim.own) continue;  // another caller's download, awaited below
      std::variant<BlobStatus, core::Bytes> downloaded;
      try {
        downloaded = blobs_->has(id) ? BlobStatus::Ok : download(id);
      } catch (...) {
        const std::exception_ptr error = std::current_exception();
        endFetch(id, *claim.own, [&]() -> BlobStatus { std::rethrow_exception(error); });
        break;
      }
      if (const BlobStatus* status = std::get_if<BlobStatus>(&downloaded)) {
        endFetch(id, *claim.own, [&] { return *status; });
        continue;
      }
      auto task = std::make_shared<std::pair<std::promise<BlobStatus>, core::Bytes>>(
          std::move(*claim.own), std::get<core::Bytes>(std::move(downloaded)));
      storing.submit([this, id, task, &storeFailed] {
        endFetch(id, task->first, [&] {
          try {
            return keep(id, task->second);
          } catch (...) {
            storeFailed = true;
            throw;
          }
        });
      });
    }
  }
  // Every store has ended; the first failure in the list's order is raised, as one after
  // another would have raised it.
  for (const std::shared_future<BlobStatus>& outcome : outcomes) {
    switch (outcome.get()) {
      case BlobStatus::Ok:
        ++run.report.blobsDownloaded;
        break;
      case BlobStatus::Missing:
        ++run.report.blobsMissing;
        break;
      case BlobStatus::Unreadable:
        ++run.report.blobsUnreadable;
        break;
    }
  }
}

BlobStatus BlobSync::ensureBlob(const BlobId& blobId) {
  if (blobs_ == nullptr) return BlobStatus::Missing;
  Fetch claim = claimFetch(blobId);
  if (!claim.own) return claim.outcome.get();
  endFetch(blobId, *claim.own, [&] {
    if (blobs_->has(blobId)) return BlobStatus::Ok;
    const std::variant<BlobStatus, core::Bytes> downloaded = download(blobId);
    if (const BlobStatus* status = std::get_if<BlobStatus>(&downloaded)) return *status;
    return keep(blobId, std::get<core::Bytes>(downloaded));
  });
  return claim.outcome.get();
}

BlobSync::Fetch BlobSync::claimFetch(const BlobId& blobId) {
  std::lock_guard lock(mutex_);
  if (const auto running = fetching_.find(blobId); running != fetching_.end()) return {std::nullopt, running->second};
  Fetch claim{std::promise<BlobStatus>(), {}};
  claim.outcome = claim.own->get_future().share();
  fetching_[blobId] = claim.outcome;
  return claim;
}

void BlobSync::endFetch(const BlobId& blobId, std::promise<BlobStatus>& own,
                        const std::function<BlobStatus()>& finish) {
  try {
    own.set_value(finish());
  } catch (...) {
    own.set_exception(std::current_exception());
  }
  std::lock_guard lock(mutex_);
  fetching_.erase(blobId);
}

std::variant<BlobStatus, core::Bytes> BlobSync::download(const BlobId& blobId) {
  if (pauseHolds()) return BlobStatus::Missing;
  std::optional<core::Bytes> data;
  try {
    data = target_.getBlob(blobId);
  } catch (const TrafficLimitError& error) {
    setPause(error.resetAt);
    return BlobStatus::Missing;
  }
  if (!data) return BlobStatus::Missing;
  clearPause();
  return std::move(*data);
}

BlobStatus BlobSync::keep(const BlobId& blobId, const core::Bytes& data) {
  try {
    core::openBlob(keys_, blobId, data);
  } catch (const MalformedDataError&) {
    return BlobStatus::Unreadable;
  } catch (const UnsupportedFormatError&) {
    return BlobStatus::Unreadable;
  }
  blobs_->put(blobId, data);
  std::lock_guard lock(mutex_);
  uploaded_.insert(blobId);
  return BlobStatus::Ok;
}

}  // namespace kn::sync
