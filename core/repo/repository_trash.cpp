/*
 * Moves notes and notebooks into the trash, brings them back, removes them for good and lists what
 * is there. Each public method reads and writes inside a single store_.transact call. Trashing
 * stamps every item it takes with one trashedAt and with the requested id as trashId; the later
 * methods rely on that mark, through trashMembers and trashGroups, to find what belongs together.
 * Items already in the trash keep their earlier mark and so stay a group apart.
 */
#include <algorithm>
#include <set>

#include "core/repo/repository.h"
#include "host/api/utf8.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

bool isNoteOrNotebook(const Item& item) { return item.type == ItemType::Note || item.type == ItemType::Notebook; }

// Returns a reference into `item`, so the item must outlive the result. An empty place means top
// level.
const std::optional<ItemId>& placeOf(const Item& item) {
  return item.type == ItemType::Note ? item.notebookId : item.parentId;
}

std::set<ItemId> liveUntrashedNotebooks(StoreTransaction& tx) {
  std::set<ItemId> ids;
  for (const Item& notebook : tx.listCurrent(ItemType::Notebook))
    if (!isTrashed(notebook)) ids.insert(notebook.id);
  return ids;
}

}  // namespace

// Throws for an id that is absent, deleted or of another type, such as a tag. A trashed item
// passes, so each caller decides what that state means for it.
Item Repository::trashableTx(StoreTransaction& tx, const ItemId& id) {
  std::optional<StoreEntry> entry = tx.get(id);
  if (!entry || entry->current.deleted || !isNoteOrNotebook(entry->current))
    throw NotFoundError("note or notebook not found: " + id);
  return std::move(entry->current);
}

std::vector<TrashGroup> Repository::trashGroupsTx(StoreTransaction& tx) { return trashGroups(tx.listTrashed()); }

TrashResult Repository::moveToTrash(const ItemId& id) {
  return store_.transact([&](StoreTransaction& tx) {
    const Item item = trashableTx(tx, id);
    // A repeated call must not restamp the item, or its group would break up and its expiry would
    // move.
    if (isTrashed(item)) return TrashResult{id, 0};
    const std::int64_t t = now();
    const Json patch{{"trashedAt", t}, {"trashId", id}};
    auto trash = [&](const Item& member) { putMarked(tx, applyUpdate(member, patch, t)); };
    if (item.type == ItemType::Note) {
      trash(item);
      return TrashResult{id, 1};
    }
    const std::vector<Item> notebooks = tx.listCurrent(ItemType::Notebook);
    std::set<ItemId> subtree{id};
    // Passes repeat until one adds nothing, since a child may be listed before its parent: with b
    // under a under `id` and b listed first, pass one adds a, pass two adds b and pass three ends
    // the loop. The insert stands left of || so that it runs even when grew is already true.
    // Trashed notebooks still link the subtree here, but are not marked again below.
    for (bool grew = true; grew;) {
      grew = false;
      for (const Item& notebook : notebooks)
        if (notebook.parentId && subtree.count(*notebook.parentId)) grew = subtree.insert(notebook.id).second || grew;
    }
    std::int64_t count = 0;
    for (const Item& notebook : notebooks) {
      if (!subtree.count(notebook.id) || isTrashed(notebook)) continue;
      trash(notebook);
      ++count;
    }
    for (const Item& note : tx.listCurrent(ItemType::Note)) {
      if (!note.notebookId || !subtree.count(*note.notebookId) || isTrashed(note)) continue;
      trash(note);
      ++count;
    }
    return TrashResult{id, count};
  });
}

std::vector<ItemId> Repository::restore(const ItemId& id) {
  return store_.transact([&](StoreTransaction& tx) {
    const Item item = trashableTx(tx, id);
    std::vector<ItemId> restored;
    if (!isTrashed(item)) return restored;
    const std::vector<Item> members = trashMembers(item, tx.listTrashed());
    std::set<ItemId> memberIds;
    for (const Item& member : members) memberIds.insert(member.id);
    const std::set<ItemId> liveNotebooks = liveUntrashedNotebooks(tx);
    for (const Item& member : members) {
      const std::optional<ItemId>& place = placeOf(member);
      // A place survives if it comes back in this same call or is already live. Otherwise it is
      // cleared, so that the item appears at top level and not under a trashed or deleted
      // notebook.
      const bool keep = !place || memberIds.count(*place) || liveNotebooks.count(*place);
      Json patch{{"trashedAt", nullptr}, {"trashId", nullptr}};
      if (!keep) patch[member.type == ItemType::Note ? "notebookId" : "parentId"] = nullptr;
      putMarked(tx, applyUpdate(member, patch, now()));
      restored.push_back(member.id);
    }
    return restored;
  });
}

std::int64_t Repository::deleteForever(const ItemId& id) {
  return store_.transact([&](StoreTransaction& tx) {
    const Item item = trashableTx(tx, id);
    if (!isTrashed(item)) throw AppError("item is not in the trash: " + id);
    // `id` may be a member and not the group's root; then just the part below it goes.
    const std::vector<Item> members = trashMembers(item, tx.listTrashed());
    for (const Item& member : members) removeTx(tx, member.id);
    return static_cast<std::int64_t>(members.size());
  });
}

std::int64_t Repository::emptyTrash() {
  return store_.transact([&](StoreTransaction& tx) {
    const std::vector<Item> trashed = tx.listTrashed();
    for (const Item& item : trashed) removeTx(tx, item.id);
    return static_cast<std::int64_t>(trashed.size());
  });
}

std::int64_t Repository::purgeExpired(std::optional<std::int64_t> at, std::int64_t maxAge) {
  const std::int64_t t = at.value_or(now());
  return store_.transact([&](StoreTransaction& tx) {
    std::int64_t removed = 0;
    for (const TrashGroup& group : trashGroupsTx(tx)) {
      // One recent edit holds back the whole group. With maxAge 500 and freshestAt 1000, the group
      // stays at 1499 and goes at 1500.
      if (t - group.freshestAt < maxAge) continue;
      for (const Item& member : group.members) removeTx(tx, member.id);
      removed += static_cast<std::int64_t>(group.members.size());
    }
    return removed;
  });
}

std::vector<TrashEntry> Repository::listTrash() {
  std::vector<TrashEntry> entries = store_.transact([&](StoreTransaction& tx) {
    const std::set<ItemId> liveNotebooks = liveUntrashedNotebooks(tx);
    std::vector<TrashEntry> out;
    for (const TrashGroup& group : trashGroupsTx(tx)) {
      const Item& root = group.root;
      const std::optional<ItemId>& place = placeOf(root);
      // An edit in the trash can move expiresAt, while trashedAt stays that of the root.
      // restoreParentId is empty when a restore would put the root at top level.
      out.push_back(TrashEntry{
          .type = root.type,
          .id = root.id,
          .title = root.title,
          .preview = root.type == ItemType::Note ? utf8::truncateUtf16(root.body, kPreviewUnits) : std::string(),
          .trashedAt = root.trashedAt.value_or(0),
          .expiresAt = group.freshestAt + kTrashRetentionMs,
          .itemCount = static_cast<std::int64_t>(group.members.size()),
          .restoreParentId = place && liveNotebooks.count(*place) ? place : std::nullopt,
      });
    }
    return out;
  });
  // Latest trashed first; the id settles equal times, so the order is fixed.
  std::sort(entries.begin(), entries.end(), [](const TrashEntry& a, const TrashEntry& b) {
    return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.id < b.id;
  });
  return entries;
}

}  // namespace kn::core
