/*
 * Carries out the repository's reads and its writes to notes, notebooks and tags on top of the
 * item store. A change to an existing item loads its entry inside a transaction and decides by
 * what it finds there; the building blocks insertTx, updateTx and removeTx then put entries back
 * marked pending. An exception thrown on the way undoes the whole transaction, so a check may come
 * after an earlier write. The two key sets are read and replaced only under keysMutex_.
 */
#include "core/repo/repository.h"

#include <algorithm>
#include <set>

#include "core/repo/blank_text.h"
#include "core/repo/body_change.h"
#include "core/repo/tag_finder.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

// Looks at the text alone: a note with tags, a notebook or a pin still counts as blank.
bool isBlankNote(const Item& note) { return isBlankText(note.title) && isBlankText(note.body); }

}  // namespace

Repository::Repository(ItemStore& store, Blobs& blobs, VaultKeys keys, Clock clock)
    : store_(store), blobs_(blobs), clock_(std::move(clock)), keys_(std::move(keys)) {}

VaultKeys Repository::currentKeys() const {
  std::lock_guard lock(keysMutex_);
  return keys_;
}

// Both key sets change under one lock, so decryptAny cannot pair new current keys with an outdated
// alternative. Passing no altKeys ends a switch.
void Repository::setKeys(const VaultKeys& keys, std::optional<VaultKeys> altKeys) {
  std::lock_guard lock(keysMutex_);
  keys_ = keys;
  altKeys_ = std::move(altKeys);
}

// ---- building blocks

void Repository::putMarked(StoreTransaction& tx, const Item& current) {
  std::optional<StoreEntry> entry = tx.get(current.id);
  StoreEntry next = entry ? std::move(*entry) : StoreEntry{};
  // Stored as given: unlike updateTx this does not refuse a tombstone or go through applyUpdate,
  // so the caller answers for the item's contents.
  next.current = current;
  if (!next.pending) next.pending = PendingChange{};
  tx.put(current.id, next);
}

Item Repository::insertTx(StoreTransaction& tx, const Item& item) {
  // Written without looking for an existing entry, so the id must be new. There is no base,
  // because the server has no version of the item yet.
  tx.put(item.id, StoreEntry{item, std::nullopt, PendingChange{}});
  return item;
}

// Works on any item type and accepts trashed items; callers that need a live note check with
// liveNoteTx first.
Item Repository::updateTx(StoreTransaction& tx, const ItemId& id, const Json& patch) {
  std::optional<StoreEntry> entry = tx.get(id);
  if (!entry || entry->current.deleted) throw NotFoundError("item not found: " + id);
  Item next = applyUpdate(entry->current, patch, now());
  entry->current = next;
  if (!entry->pending) entry->pending = PendingChange{};
  tx.put(id, *entry);
  return next;
}

void Repository::removeTx(StoreTransaction& tx, const ItemId& id) {
  std::optional<StoreEntry> entry = tx.get(id);
  if (!entry || entry->current.deleted) return;
  const std::int64_t t = now();
  // The revision must be taken before the next step, which replaces the text with a tombstone.
  // Both carry the same time.
  if (entry->current.type == ItemType::Note) tx.addRevision({id, t, entry->current});
  entry->current = makeTombstone(entry->current, t);
  if (!entry->pending) entry->pending = PendingChange{};
  tx.put(id, *entry);
}

// Trashed notes pass, since only tombstones and other item types are refused.
Item Repository::liveNoteTx(StoreTransaction& tx, const ItemId& id) {
  std::optional<StoreEntry> entry = tx.get(id);
  if (!entry || entry->current.deleted || entry->current.type != ItemType::Note)
    throw NotFoundError("note not found: " + id);
  return std::move(entry->current);
}

// ---- reads

std::optional<Item> Repository::get(const ItemId& id) {
  std::optional<StoreEntry> entry = store_.get(id);
  if (!entry || entry->current.deleted) return std::nullopt;
  return std::move(entry->current);
}

std::vector<NoteSummary> Repository::listNotes(const NoteListOptions& options) { return store_.listNotes(options); }

std::vector<SearchHit> Repository::search(const std::string& query, std::int64_t limit, const SearchFilter& filter) {
  return store_.search(query, limit, filter);
}

StoreCounts Repository::counts() {
  StoreCounts counts = store_.counts();
  // Counts groups, not items: a group of four trashed items adds one.
  counts.trash = static_cast<std::int64_t>(trashGroups(store_.listTrashed()).size());
  return counts;
}

std::vector<NotebookNode> Repository::notebookTree() {
  std::map<ItemId, Item> notebooks;
  for (Item& notebook : store_.listCurrent(ItemType::Notebook))
    if (!isTrashed(notebook)) notebooks.emplace(notebook.id, std::move(notebook));

  // Follows the parents upwards. A chain that breaks or loops puts every notebook on it at the
  // top, not just the last one: with a under b and b under a trashed x, both a and b become top
  // level. The remaining notebooks therefore form a proper tree, which is what lets the recursion
  // in build end.
  auto placedAtTop = [&](const Item& notebook) {
    std::set<ItemId> seen{notebook.id};
    for (std::optional<ItemId> parent = notebook.parentId; parent;) {
      auto it = notebooks.find(*parent);
      if (it == notebooks.end() || !seen.insert(*parent).second) return true;
      parent = it->second.parentId;
    }
    // The chain ended at a real root, so only a notebook that is itself that root belongs at the
    // top.
    return !notebook.parentId.has_value();
  };
  // The pointers refer into the notebooks map, which must not change until the tree is built.
  std::map<ItemId, std::vector<const Item*>> children;
  std::vector<const Item*> top;
  for (const auto& [id, notebook] : notebooks) {
    // A notebook without a parent is always placed at the top, so parentId has a value in the
    // other branch.
    if (placedAtTop(notebook))
      top.push_back(&notebook);
    else
      children[*notebook.parentId].push_back(&notebook);
  }
  auto byTitle = [this](const Item* a, const Item* b) {
    const int order = collator_.compare(a->title, b->title);
    // Titles that compare equal fall back to the id, which keeps the order the same from call to
    // call.
    return order != 0 ? order < 0 : a->id < b->id;
  };
  // Takes each level by value, so sorting it leaves the children map alone. Looking up a leaf adds
  // an empty list there, which ends the recursion.
  std::function<std::vector<NotebookNode>(std::vector<const Item*>, int)> build = [&](std::vector<const Item*> level,
                                                                                      int depth) {
    std::sort(level.begin(), level.end(), byTitle);
    std::vector<NotebookNode> nodes;
    for (const Item* notebook : level) nodes.push_back({*notebook, depth, build(children[notebook->id], depth + 1)});
    return nodes;
  };
  return build(top, 0);
}

std::vector<Item> Repository::listTags() {
  std::vector<Item> tags = store_.listCurrent(ItemType::Tag);
  std::sort(tags.begin(), tags.end(), [this](const Item& a, const Item& b) {
    const int order = collator_.compare(a.name, b.name);
    return order != 0 ? order < 0 : a.id < b.id;
  });
  return tags;
}

// ---- notes

Item Repository::createNote(NoteFields fields) {
  const Item note = newNote(std::move(fields), {.now = now()});
  return store_.transact([&](StoreTransaction& tx) { return insertTx(tx, note); });
}

Item Repository::updateNote(const ItemId& id, const NotePatch& patch, const std::optional<SeenText>& seen) {
  return store_.transact([&](StoreTransaction& tx) {
    Item stored = liveNoteTx(tx, id);
    // Leaves before any revision or pending mark is made, so saving unchanged text costs nothing.
    if (patch.matches(stored)) return stored;
    const bool large = patch.body && isLargeBodyChange(stored.body, *patch.body);
    // True only when stored text that the editor never saw would be lost. With seen "a", stored
    // "b" and a patch of "c" it holds; with a patch of "b" it does not, because both sides agree.
    const bool overwrite = seen && ((patch.body && stored.body != seen->body && stored.body != *patch.body) ||
                                    (patch.title && stored.title != seen->title && stored.title != *patch.title));
    const std::int64_t t = now();
    bool keep = large || overwrite;
    if (!keep) {
      const std::optional<std::int64_t> last = tx.lastRevisionAt(id);
      // Strictly more than the interval: a revision 600000 ms old does not lead to a new one, one
      // 600001 ms old does.
      keep = !last || t - *last > kRevisionIntervalMs;
    }
    // Must come before updateTx, since it saves the text about to be replaced. A blank note is not
    // kept even for a large change or an overwrite.
    if (keep && !isBlankNote(stored)) tx.addRevision({id, t, stored});
    return updateTx(tx, id, patch.toJson());
  });
}

Item Repository::restoreNoteVersion(const ItemId& id, const std::string& title, const std::string& body) {
  return store_.transact([&](StoreTransaction& tx) {
    Item stored = liveNoteTx(tx, id);
    if (stored.title == title && stored.body == body) return stored;
    // Kept regardless of the revision interval and even when blank, unlike in updateNote, so that
    // a restore can itself be undone.
    tx.addRevision({id, now(), stored});
    return updateTx(tx, id, Json{{"title", title}, {"body", body}});
  });
}

Item Repository::setPinned(const ItemId& id, bool pinned) {
  return store_.transact([&](StoreTransaction& tx) {
    Item stored = liveNoteTx(tx, id);
    // Pinning a pinned note again keeps its first pinnedAt, so its time does not move.
    if (stored.pinnedAt.has_value() == pinned) return stored;
    return updateTx(tx, id, Json{{"pinnedAt", pinned ? Json(now()) : Json(nullptr)}});
  });
}

void Repository::deleteNote(const ItemId& id) {
  // This read only picks the route. The removal below checks the entry again inside its own
  // transaction, and the trash route is taken outside any transaction of this method.
  std::optional<StoreEntry> entry = store_.get(id);
  if (entry && !entry->current.deleted &&
      (entry->current.type == ItemType::Note || entry->current.type == ItemType::Notebook)) {
    moveToTrash(id);
    return;
  }
  store_.transact([&](StoreTransaction& tx) { removeTx(tx, id); });
}

bool Repository::deleteIfEmpty(const ItemId& id, const NotePlace& place) {
  return store_.transact([&](StoreTransaction& tx) {
    std::optional<StoreEntry> entry = tx.get(id);
    if (!entry || entry->current.deleted || entry->current.type != ItemType::Note) return false;
    const Item& note = entry->current;
    if (!isBlankNote(note) || isTrashed(note) || note.pinnedAt) return false;
    // The note holds its tags sorted and without duplicates, so the place is brought to the same
    // form first: b, a, b matches a note holding a, b.
    if (note.notebookId != place.notebookId || note.tagIds != normalisedTagIds(place.tagIds)) return false;
    // The base is the version known from the server. If it is a live note with text, the blank
    // local copy must not delete it; a blank or deleted base does not stand in the way.
    if (entry->base) {
      const Item& server = entry->base->item;
      if (!server.deleted && server.type == ItemType::Note && !isBlankNote(server)) return false;
    }
    removeTx(tx, id);
    return true;
  });
}

// ---- notebooks

Item Repository::createNotebook(const std::string& title, const std::optional<ItemId>& parentId) {
  return store_.transact([&](StoreTransaction& tx) {
    // Checked in the transaction that inserts, so the parent cannot be deleted in between. A
    // trashed parent is accepted.
    if (parentId) {
      std::optional<StoreEntry> parent = tx.get(*parentId);
      if (!parent || parent->current.deleted || parent->current.type != ItemType::Notebook)
        throw NotFoundError("notebook not found: " + *parentId);
    }
    return insertTx(tx, newNotebook({.parentId = parentId, .title = title}, {.now = now()}));
  });
}

Item Repository::renameNotebook(const ItemId& id, const std::string& title) {
  return store_.transact([&](StoreTransaction& tx) { return updateTx(tx, id, Json{{"title", title}}); });
}

Item Repository::moveNotebook(const ItemId& id, const std::optional<ItemId>& parentId) {
  return store_.transact([&](StoreTransaction& tx) {
    int steps = 0;
    // Walks from the new parent up to its root, and meeting the moved notebook means the move
    // would close a loop. With c under b under a, moving a under c visits c, b, then a and is
    // refused. The step limit stops the walk in a loop that does not contain the notebook. Every
    // ancestor must be a live notebook, not only the direct parent; no parent skips the walk and
    // moves to the top.
    for (std::optional<ItemId> at = parentId; at;) {
      if (*at == id || ++steps > kNotebookWalkLimit) throw AppError("cannot move a notebook into itself");
      std::optional<StoreEntry> entry = tx.get(*at);
      if (!entry || entry->current.deleted || entry->current.type != ItemType::Notebook)
        throw NotFoundError("notebook not found: " + *at);
      at = entry->current.parentId;
    }
    return updateTx(tx, id, Json{{"parentId", parentId ? Json(*parentId) : Json(nullptr)}});
  });
}

// ---- tags

Item Repository::ensureTag(const std::string& name) {
  if (isBlankText(name)) throw AppError("empty tag name");
  std::vector<Item> tags = store_.listCurrent(ItemType::Tag);
  return store_.transact([&](StoreTransaction& tx) {
    // A tag the finder has to create goes through insertTx, so it belongs to this transaction.
    TagFinder finder(std::move(tags), [&](const Item& tag) { return insertTx(tx, tag); });
    return finder.find(name, now());
  });
}

Item Repository::renameTag(const ItemId& id, const std::string& name) {
  return store_.transact([&](StoreTransaction& tx) {
    return updateTx(tx, id, Json{{"name", std::string(trimText(name))}});
  });
}

void Repository::deleteTag(const ItemId& id) {
  store_.transact([&](StoreTransaction& tx) {
    for (const Item& note : tx.listCurrent(ItemType::Note)) {
      // Notes without the tag are skipped, so they are not marked pending for nothing.
      if (std::find(note.tagIds.begin(), note.tagIds.end(), id) == note.tagIds.end()) continue;
      std::vector<ItemId> rest;
      std::copy_if(note.tagIds.begin(), note.tagIds.end(), std::back_inserter(rest),
                   [&](const ItemId& tagId) { return tagId != id; });
      updateTx(tx, note.id, Json{{"tagIds", rest}});
    }
    removeTx(tx, id);
  });
}

Item Repository::setNoteTags(const ItemId& noteId, const std::vector<std::string>& names) {
  std::vector<Item> tags = store_.listCurrent(ItemType::Tag);
  return store_.transact([&](StoreTransaction& tx) {
    TagFinder finder(std::move(tags), [&](const Item& tag) { return insertTx(tx, tag); });
    std::vector<ItemId> ids;
    for (const std::string& name : names)
      if (!isBlankText(name)) ids.push_back(finder.find(name, now()).id);
    // Called for its check alone: updateTx would accept any live item. If it throws, tags created
    // above are rolled back too.
    liveNoteTx(tx, noteId);
    // Replaces the whole tag list; with no non-blank names the note ends up without tags.
    return updateTx(tx, noteId, Json{{"tagIds", ids}});
  });
}

}  // namespace kn::core
