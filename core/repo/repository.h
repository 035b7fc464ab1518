#pragma once
// The repository: every change the interface makes to the vault — notes, revisions,
// pins, trash, notebooks, tags, attachments, master-key re-encryption of blobs and
// imports — as item store transactions. Each writing operation runs in exactly one
// transaction, so it takes effect entirely or not at all, and marks every item it
// changes pending for synchronisation (keeping an existing pending change). It holds no
// cache: every operation reads the store.
//
// Threads: synchronous and thread-safe; call it off the GUI thread. Writes are
// serialised by the store's queue. Do not call it from inside a store transaction body.
//
// Errors: NotFoundError for missing items (texts below), AppError for refused moves
// and names, AttachmentTooLargeError, and whatever the store, the blob store or
// openBlob raise; on any failure the operation's transaction is rolled back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "core/crypto/vault_keys.h"
#include "core/model/item.h"
#include "core/repo/blob_holds.h"
#include "core/repo/clock.h"
#include "core/repo/import_bundle.h"
#include "core/repo/name_collator.h"
#include "core/repo/note_patch.h"
#include "core/repo/trash_groups.h"
#include "core/store/item_store.h"
#include "i18n/language.h"

namespace kn::core {

using Bytes = host::Bytes;

inline constexpr std::int64_t kRevisionIntervalMs = 600000;
inline constexpr std::size_t kPreviewUnits = 200;
inline constexpr int kNotebookWalkLimit = 10000;

// The title and body the editor last saw stored.
struct SeenText {
  std::string title{};
  std::string body{};
};

// Where an edit session's note was created.
struct NotePlace {
  std::optional<ItemId> notebookId{};
  std::vector<ItemId> tagIds{};
};

struct TrashResult {
  ItemId id{};
  std::int64_t count = 0;  // items that went to the trash now
};

struct TrashEntry {
  ItemType type = ItemType::Note;  // note or notebook
  ItemId id{};
  std::string title{};
  std::string preview{};                    // a note's first 200 UTF-16 units; empty for a notebook
  std::int64_t trashedAt = 0;               // the root's
  std::int64_t expiresAt = 0;               // the group's freshest time + 30 days
  std::int64_t itemCount = 0;               // members of the group
  std::optional<ItemId> restoreParentId{};  // the root's notebook if live and untrashed
};

struct NotebookNode {
  Item notebook{};
  int depth = 0;
  std::vector<NotebookNode> children{};
};

struct AttachmentMeta {
  std::optional<std::string> mime{};  // absent: application/octet-stream
  std::string filename{};
};

struct AttachmentData {
  Item resource{};
  std::optional<Bytes> data{};  // none: the blob is not on this device
};

struct RekeyStats {
  std::int64_t migrated = 0;
  std::int64_t alreadyDone = 0;  // an earlier, interrupted run switched them
  std::int64_t missing = 0;      // no blob on this device
  std::int64_t unreadable = 0;   // neither key set opens the blob
  friend bool operator==(const RekeyStats&, const RekeyStats&) = default;
};

class Repository {
 public:
  using Blobs = bridge::HostBridge::Blobs;

  // `store` and `blobs` must outlive the repository.
  Repository(ItemStore& store, Blobs& blobs, VaultKeys keys, Clock clock = systemClock());

  std::int64_t now() const { return clock_(); }
  // Orders notebook titles and tag names; follows the interface language.
  void setLanguage(i18n::Language language) { collator_.setLanguage(language); }
  VaultKeys currentKeys() const;

  // ---- reads
  // The live item (trashed included), or none for a missing id or a tombstone.
  std::optional<Item> get(const ItemId& id);
  std::vector<NoteSummary> listNotes(const NoteListOptions& options = {});
  std::vector<SearchHit> search(const std::string& query, std::int64_t limit = kDefaultSearchLimit,
                                const SearchFilter& filter = {});
  // The store's counts with `trash` = the number of trash groups.
  StoreCounts counts();
  // By trashedAt descending, then id.
  std::vector<TrashEntry> listTrash();
  // Live, untrashed notebooks; siblings by title (locale-aware), then id. A notebook
  // whose parents end in a missing, deleted or trashed one, or loop, is at top level.
  std::vector<NotebookNode> notebookTree();
  // Live tags by name (locale-aware), then id.
  std::vector<Item> listTags();

  // ---- notes
  Item createNote(NoteFields fields = {});
  // Answers the stored note unchanged (writing nothing) when the patch changes nothing.
  // Keeps the stored note as a revision first when it is not blank and the body change is
  // large, or `seen` shows the stored text changed elsewhere, or its last revision is more
  // than 10 minutes old (or it has none). NotFoundError "note not found: {id}".
  Item updateNote(const ItemId& id, const NotePatch& patch, const std::optional<SeenText>& seen = {});
  // Keeps the version being left as a revision. NotFoundError "note not found: {id}".
  Item restoreNoteVersion(const ItemId& id, const std::string& title, const std::string& body);
  Item setPinned(const ItemId& id, bool pinned);
  // A live note or notebook goes to the trash (nothing happens if it is there already);
  // any other item is removed at once; a missing id is ignored.
  void deleteNote(const ItemId& id);
  // Removes the note and answers true only when it is live, blank, untrashed, unpinned,
  // still at `place` and has no non-blank version on the server.
  bool deleteIfEmpty(const ItemId& id, const NotePlace& place);

  // ---- trash
  // NotFoundError "note or notebook not found: {id}"; count 0 when already trashed.
  TrashResult moveToTrash(const ItemId& id);
  // Brings back the item's group; parents that are neither in the group nor a live,
  // untrashed notebook become top level. Answers the restored ids (none if untrashed).
  std::vector<ItemId> restore(const ItemId& id);
  // Removes the item's group. AppError "item is not in the trash: {id}".
  std::int64_t deleteForever(const ItemId& id);
  std::int64_t emptyTrash();
  // Removes every group whose freshest time is at least `maxAge` before `now`.
  std::int64_t purgeExpired(std::optional<std::int64_t> now = {}, std::int64_t maxAge = kTrashRetentionMs);

  // ---- notebooks
  // NotFoundError "notebook not found: {id}" for a parent that is not a live notebook.
  Item createNotebook(const std::string& title, const std::optional<ItemId>& parentId = {});
  Item renameNotebook(const ItemId& id, const std::string& title);
  // AppError "cannot move a notebook into itself" for a move below itself.
  Item moveNotebook(const ItemId& id, const std::optional<ItemId>& parentId);
  TrashResult deleteNotebook(const ItemId& id) { return moveToTrash(id); }

  // ---- tags (names are matched trimmed and case-insensitively)
  // AppError "empty tag name" for a blank name.
  Item ensureTag(const std::string& name);
  Item renameTag(const ItemId& id, const std::string& name);
  // Takes the tag off every note, trashed ones included, then removes it.
  void deleteTag(const ItemId& id);
  // Finds or creates a tag for every non-blank name, in order.
  Item setNoteTags(const ItemId& noteId, const std::vector<std::string>& names);

  // ---- attachments
  BlobHold holdBlob(const BlobId& blobId) { return holds_->hold(blobId); }
  bool isBlobHeld(const BlobId& blobId) const { return holds_->isHeld(blobId); }
  // Seals and stores the bytes (identical content is stored once) and inserts a resource.
  // AttachmentTooLargeError over 10485760 bytes, before anything is written.
  Item addAttachment(std::span<const std::uint8_t> bytes, const AttachmentMeta& meta = {});
  // None unless `id` is a live resource.
  std::optional<AttachmentData> getAttachmentData(const ItemId& id);
  // Opens with the current keys, then with the keys being switched to (if any); throws
  // the last error of openBlob.
  Bytes decryptAny(const BlobId& blobId, std::span<const std::uint8_t> sealed) const;
  // Re-seals every live resource's blob under `newKeys` and points the resource at it.
  // Counts instead of failing for single blobs; switches the current keys only when no
  // blob was unreadable. Old blobs stay until collectGarbageBlobs.
  RekeyStats rekeyAttachments(const VaultKeys& oldKeys, const VaultKeys& newKeys);
  // Deletes every stored blob that no live resource references and nothing holds.
  std::int64_t collectGarbageBlobs();
  // Everything of the bundle under a new root notebook titled `rootTitle`, in one
  // transaction, with links rewritten to the new ids. On failure no item stays behind and
  // the blobs this import wrote are removed again (unless something else needs them).
  // The warnings it adds are in `language`. A note body over maxImportNoteBodyBytes comes
  // in as a text attachment of its note (skipped above maxImportAttachmentBytes). Taken
  // by value so that each body is let go once its note is written.
  ImportResult importBundle(ImportBundle bundle, const std::string& rootTitle,
                            i18n::Language language = i18n::Language::En);

 private:
  Item insertTx(StoreTransaction& tx, const Item& item);
  Item updateTx(StoreTransaction& tx, const ItemId& id, const nlohmann::ordered_json& patch);
  void removeTx(StoreTransaction& tx, const ItemId& id);
  // Puts `current` over the stored entry, keeping base and pending (fresh if none).
  void putMarked(StoreTransaction& tx, const Item& current);
  Item liveNoteTx(StoreTransaction& tx, const ItemId& id);
  Item trashableTx(StoreTransaction& tx, const ItemId& id);
  std::vector<TrashGroup> trashGroupsTx(StoreTransaction& tx);
  // Removes those of `candidates` that nothing references or holds; answers how many.
  std::int64_t removeUnreferencedBlobs(const std::vector<BlobId>& candidates);
  void setKeys(const VaultKeys& keys, std::optional<VaultKeys> altKeys);

  ItemStore& store_;
  Blobs& blobs_;
  Clock clock_;
  NameCollator collator_;
  std::shared_ptr<BlobHoldTable> holds_ = std::make_shared<BlobHoldTable>();
  mutable std::mutex keysMutex_;
  VaultKeys keys_;                    // guarded by keysMutex_
  std::optional<VaultKeys> altKeys_;  // guarded by keysMutex_
};

}  // namespace kn::core
