#pragma once
// Shared pieces of the engine tests: devices with a real host, store and blob store over
// one in-process target, a target wrapper that records and interposes, and item builders.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/blob_seal.h"
#include "core/crypto/crypto_init.h"
#include "core/crypto/item_seal.h"
#include "sync/engine/sync_engine.h"
#include "testing/memory_target.h"
#include "testing/test_host.h"

namespace kn::sync {

using core::Item;
using core::ItemId;
using testing::FaultTiming;
using testing::MemoryTarget;
using testing::TargetCall;

inline constexpr std::int64_t kT0 = 1700000000000;

// One vault key set for every device of a test run.
inline const core::VaultKeys& testKeys() {
  static const core::VaultKeys keys = [] {
    core::initCrypto();
    return core::deriveVaultKeys(core::newMasterKey());
  }();
  return keys;
}

inline ItemId idFor(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// Forwards to a MemoryTarget, records pushes and deleted blobs, and can act once just
// before a push or a blob deletion reaches the target (another device syncing meanwhile,
// the user editing while the push is in flight) or while a blob download is in progress.
class RecordingTarget final : public SyncTarget {
 public:
  explicit RecordingTarget(MemoryTarget& inner) : inner_(inner) {}

  PullPage pull(const PullRequest& request) override { return inner_.pull(request); }
  std::vector<PushResult> push(const std::vector<PushChange>& changes) override {
    pushes.push_back(changes);
    if (beforePush) std::exchange(beforePush, nullptr)();
    return inner_.push(changes);
  }
  void putBlob(const core::BlobId& id, std::span<const std::uint8_t> bytes) override { inner_.putBlob(id, bytes); }
  std::optional<core::Bytes> getBlob(const core::BlobId& id) override {
    {
      std::lock_guard lock(downloadsMutex_);
      downloads_.push_back(id);
    }
    if (duringGetBlob) duringGetBlob();
    return inner_.getBlob(id);
  }
  bool offersDeleteBlob() const override { return inner_.offersDeleteBlob(); }
  void deleteBlob(const core::BlobId& id, std::int64_t ifSeq) override {
    if (beforeDelete) std::exchange(beforeDelete, nullptr)();
    inner_.deleteBlob(id, ifSeq);
    deleted.push_back(id);
  }
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override { return inner_.getKeyEnvelope(); }
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expected) override {
    return inner_.putKeyEnvelope(envelope, expected);
  }

  // The blobs asked for, in the order asked.
  std::vector<core::BlobId> downloads() {
    std::lock_guard lock(downloadsMutex_);
    return downloads_;
  }

  std::vector<std::vector<PushChange>> pushes;
  std::vector<core::BlobId> deleted;
  std::function<void()> beforePush;     // runs once
  std::function<void()> beforeDelete;   // runs once
  std::function<void()> duringGetBlob;  // runs at every download, on the downloading thread

 private:
  MemoryTarget& inner_;
  std::mutex downloadsMutex_;
  std::vector<core::BlobId> downloads_;  // guarded by downloadsMutex_
};

// One device: a real host with its store and blob store, an engine over the given target
// and a manual clock.
struct Device {
  testing::TestHost host;
  std::unique_ptr<core::ItemStore> store = [this] {
    host.boot();
    return core::ItemStore::open(host.bridge.driver());
  }();
  std::int64_t clock = kT0;
  SyncEngine engine;

  explicit Device(SyncTarget& target, SyncEngineOptions options = {})
      : engine(*store, target, testKeys(), completed(std::move(options))) {}

  // Local changes as the repository writes them: the new current, pending kept or fresh.
  void create(const Item& item) {
    store->transact([&](core::StoreTransaction& tx) { tx.put(item.id, {item, std::nullopt, core::PendingChange{}}); });
  }
  void edit(const ItemId& id, const nlohmann::ordered_json& patch) {
    clock += 1000;
    store->transact([&](core::StoreTransaction& tx) {
      core::StoreEntry entry = *tx.get(id);
      entry.current = core::applyUpdate(entry.current, patch, clock);
      if (!entry.pending) entry.pending = core::PendingChange{};
      tx.put(id, entry);
    });
  }
  core::StoreEntry entry(const ItemId& id) { return *store->get(id); }
  std::vector<Item> notes() { return store->listCurrent(core::ItemType::Note); }
  bridge::HostBridge::Blobs& blobs() { return host.bridge.blobs(); }

  // Seals `content` into the blob store; answers its BlobId.
  core::BlobId storeBlob(const std::string& content) {
    core::SealedBlob sealed = core::sealBlob(testKeys(), std::vector<std::uint8_t>(content.begin(), content.end()));
    blobs().put(sealed.blobId, sealed.data);
    return sealed.blobId;
  }

 private:
  SyncEngineOptions completed(SyncEngineOptions options) {
    options.now = [this] { return clock; };
    if (!options.conflictSuffix) options.conflictSuffix = [] { return std::string(" (conflict)"); };
    options.blobs = &host.bridge.blobs();
    return options;
  }
};

inline Item note(int n, std::string body = "body", std::string title = "Title") {
  return core::newNote({.title = std::move(title), .body = std::move(body)}, {.id = idFor(n), .now = kT0 + n});
}

inline Item resource(int n, const core::BlobId& blobId) {
  return core::newResource({.blobId = blobId, .mime = "text/plain", .size = 5, .filename = "a.txt"},
                           {.id = idFor(n), .now = kT0 + n});
}

inline Item openRemote(MemoryTarget& target, const ItemId& id) {
  return core::openItem(testKeys(), id, target.item(id).value().blob);
}

}  // namespace kn::sync
