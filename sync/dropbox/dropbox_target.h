#pragma once
// The user's Dropbox folder as a sync target. No server logic runs there: every item is
// one file /items/{itemId} holding {v, rev, changeId, blob}, blobs are files
// /blobs/{blobId} (never deleted), and the key envelope is /keys.json {v, envelope,
// version}. Conditional uploads on Dropbox's file revision (dbxRev) keep writers from
// overwriting each other; the change id inside each file makes a retried push recognise
// its own earlier success. The last known (rev, dbxRev) of each item file is cached in
// the kv store under "item:{itemId}", so a push usually needs one request.
//
// Cursors are "dbx1:" followed by Dropbox's list_folder cursor of /items (empty before
// anything was listed). Thread-safe: pushes of one target must not overlap (the engine
// never overlaps them), while blob calls and pulls may run beside them.

#include <string>

#include "sync/dropbox/dropbox_api.h"
#include "sync/dropbox/dropbox_kv.h"
#include "sync/engine/sync_target.h"

namespace kn::sync {

inline constexpr std::size_t kDropboxPullParallel = 4;
inline constexpr int kDropboxWriteAttempts = 5;
inline constexpr int kDropboxMaxPullLimit = 2000;

struct DropboxTargetOptions {
  DropboxToken token{};  // usually DropboxTokenSource::getAccessToken
  DropboxKv kv{};
  Fetch fetch{};
  DropboxEndpoints endpoints = {};
};

class DropboxTarget final : public SyncTarget {
 public:
  explicit DropboxTarget(DropboxTargetOptions options);

  // ProtocolError "bad cursor" for a cursor not of this target's form, "dropbox: bad
  // list_folder response" for a listing of the wrong shape. Item files that do not parse
  // come back with rev 0 and an empty blob, so the engine reports them unreadable.
  PullPage pull(const PullRequest& request) override;
  // ProtocolError "blob too large" for a sealed text beyond maxItemBlobChars; NetworkError
  // "dropbox: too much contention on {id}" after five refused uploads of one change.
  std::vector<PushResult> push(const std::vector<PushChange>& changes) override;
  // A blob already there counts as stored (its name is its content's hash).
  void putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) override;
  std::optional<core::Bytes> getBlob(const core::BlobId& blobId) override;
  // ProtocolError "dropbox: unreadable keys.json" when the file does not parse.
  std::optional<core::KeyEnvelopeRecord> getKeyEnvelope() override;
  // {ok: false} carries the stored version (0 when there is no file).
  core::KeyEnvelopePut putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) override;

 private:
  struct ItemRead;
  std::optional<ItemRead> readItem(const core::ItemId& id) const;
  // A valid file's (rev, dbxRev) into the item cache.
  void remember(const core::ItemId& id, const ItemRead& read) const;
  // The files read kDropboxPullParallel at a time, each group after the one before; a
  // failure ends the reads after its group and is raised.
  std::vector<std::optional<ItemRead>> readGroups(const std::vector<core::ItemId>& ids) const;
  void rememberPage(const std::vector<core::ItemId>& ids, const std::vector<std::optional<ItemRead>>& reads) const;
  void storeValues(const KvValues& values) const;
  // Appends the item cache's new value to `written` when the change is stored.
  PushResult pushOne(const PushChange& change, KvValues& written);

  DropboxApi api_;
  DropboxKv kv_;
};

}  // namespace kn::sync
