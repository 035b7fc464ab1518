/*
 * Stores attachments as sealed blobs with a resource item pointing at each, reads them back, moves
 * them to new keys and deletes blobs no longer needed. A blob is written before the resource that
 * refers to it, and a hold covers the gap so that collection does not take it. While keys are
 * being switched, altKeys_ lets decryptAny open blobs of both kinds.
 */
#include <set>

#include "core/crypto/blob_seal.h"
#include "core/repo/repository.h"

namespace kn::core {
namespace {

std::string tooLargeMessage() { return "attachment is larger than " + std::to_string(maxAttachmentBytes) + " bytes"; }

}  // namespace

Item Repository::addAttachment(std::span<const std::uint8_t> bytes, const AttachmentMeta& meta) {
  if (bytes.size() > static_cast<std::size_t>(maxAttachmentBytes))
    throw AttachmentTooLargeError(tooLargeMessage(), maxAttachmentBytes);
  SealedBlob sealed = sealBlob(currentKeys(), bytes);
  // Taken before the blob is looked for and kept until the transaction has committed; otherwise a
  // collection in between could delete a blob that no resource refers to yet.
  BlobHold hold = holdBlob(sealed.blobId);
  if (!blobs_.has(sealed.blobId)) blobs_.put(sealed.blobId, std::move(sealed.data));
  ResourceFields fields{
      .blobId = sealed.blobId, .size = static_cast<std::int64_t>(bytes.size()), .filename = meta.filename};
  if (meta.mime) fields.mime = *meta.mime;
  const Item resource = newResource(std::move(fields), {.now = now()});
  return store_.transact([&](StoreTransaction& tx) { return insertTx(tx, resource); });
}

std::optional<AttachmentData> Repository::getAttachmentData(const ItemId& id) {
  std::optional<Item> resource = get(id);
  if (!resource || resource->type != ItemType::Resource) return std::nullopt;
  std::optional<Bytes> sealed = blobs_.get(resource->blobId);
  if (!sealed) return AttachmentData{std::move(*resource), std::nullopt};
  Bytes data = decryptAny(resource->blobId, *sealed);
  return AttachmentData{std::move(*resource), std::move(data)};
}

Bytes Repository::decryptAny(const BlobId& blobId, std::span<const std::uint8_t> sealed) const {
  VaultKeys keys;
  std::optional<VaultKeys> altKeys;
  {
    // Copies the keys so that the lock is not held while a blob is being opened.
    std::lock_guard lock(keysMutex_);
    keys = keys_;
    altKeys = altKeys_;
  }
  if (!altKeys) return openBlob(keys, blobId, sealed);
  try {
    return openBlob(keys, blobId, sealed);
  } catch (const AppError&) {
    return openBlob(*altKeys, blobId, sealed);
  }
}

RekeyStats Repository::rekeyAttachments(const VaultKeys& oldKeys, const VaultKeys& newKeys) {
  RekeyStats stats;
  if (oldKeys == newKeys) {
    setKeys(newKeys, std::nullopt);
    return stats;
  }
  {
    std::lock_guard lock(keysMutex_);
    // Set before the first resource is repointed, so readers can open its new blob while the old
    // keys are still current. It stays set if the run throws or leaves unreadable blobs.
    altKeys_ = newKeys;
  }
  for (const Item& resource : store_.listCurrent(ItemType::Resource)) {
    std::optional<Bytes> sealed = blobs_.get(resource.blobId);
    if (!sealed) {
      ++stats.missing;
      continue;
    }
    Bytes plain;
    try {
      plain = openBlob(oldKeys, resource.blobId, *sealed);
    } catch (const AppError&) {
      try {
        // Only whether it opens matters here; the plain bytes are dropped.
        openBlob(newKeys, resource.blobId, *sealed);
        ++stats.alreadyDone;
      } catch (const AppError&) {
        ++stats.unreadable;
      }
      continue;
    }
    SealedBlob resealed = sealBlob(newKeys, plain);
    BlobHold hold = holdBlob(resealed.blobId);
    // Resources sharing one blob reseal to the same id, so the second finds it stored and only
    // needs repointing.
    if (!blobs_.has(resealed.blobId)) blobs_.put(resealed.blobId, std::move(resealed.data));
    store_.transact([&](StoreTransaction& tx) {
      std::optional<StoreEntry> entry = tx.get(resource.id);
      // The list was read earlier, so the resource may have been deleted or repointed since; then
      // it is left as it is.
      if (entry && !entry->current.deleted && entry->current.type == ItemType::Resource &&
          entry->current.blobId == resource.blobId)
        updateTx(tx, resource.id, nlohmann::ordered_json{{"blobId", resealed.blobId}});
    });
    ++stats.migrated;
  }
  // Missing blobs do not prevent the switch, but one unreadable blob keeps the old keys current,
  // with the new ones as alternative.
  if (stats.unreadable == 0) setKeys(newKeys, std::nullopt);
  return stats;
}

std::int64_t Repository::removeUnreferencedBlobs(const std::vector<BlobId>& candidates) {
  // Deciding and deleting under the hold lock: a writer that holds a blob after this
  // looked finds it gone and writes it again instead of referencing a deleted blob.
  auto lock = holds_->lock();
  // Read after the lock is taken, so a resource committed before its hold ended is seen here.
  const std::set<BlobId> live = store_.liveBlobIds();
  std::int64_t removed = 0;
  for (const BlobId& blobId : candidates) {
    if (live.count(blobId) || holds_->isHeldLocked(blobId)) continue;
    blobs_.remove(blobId);
    ++removed;
  }
  return removed;
}

std::int64_t Repository::collectGarbageBlobs() { return removeUnreferencedBlobs(blobs_.list()); }

}  // namespace kn::core
