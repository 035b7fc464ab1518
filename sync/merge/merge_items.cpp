/*
 * Merges two versions of an item against a base version, giving one merged item and, for notes
 * whose bodies clash, a conflict copy. mergeItems first settles differing types and deletions,
 * which return early; then it starts from a copy of local and lets the helpers overwrite it field
 * by field. Scalar, foreign, trash and pin fields go through choose, while tags merge as sets and
 * bodies go to mergeText. The conflict copy is built last, because it takes its notebook from the
 * merged note.
 */
#include "sync/merge/merge_items.h"

#include <algorithm>
#include <set>

#include "core/model/canonical_json.h"
#include "host/api/utf8.h"
#include "sync/merge/text_merge.h"

namespace kn::sync {
namespace {

using core::Item;
using core::ItemType;

// Takes effect when the options carry no suffix.
constexpr const char* kDefaultConflictSuffix = " (конфликт)";

// L if both sides agree, the side that changed if only one did, else the winner's.
template <typename T>
const T& choose(const T& local, const T& remote, const T& base, bool localWins) {
  if (local == remote) return local;
  if (local == base) return remote;
  if (remote == base) return local;
  // Only a real clash gets here: the sides differ from each other and both differ from base.
  return localWins ? local : remote;
}

// Ignores both timestamps, so a version that was merely re-stamped does not count as edited. With
// no base the answer is true, which lets a live side survive a deletion.
bool changedSinceBase(const Item& side, const Item* base) {
  if (base == nullptr) return true;
  Item a = side;
  Item b = *base;
  a.createdAt = a.updatedAt = b.createdAt = b.updatedAt = 0;
  return !core::sameItem(a, b);
}

Item withTimes(Item item, std::int64_t createdAt, std::int64_t updatedAt) {
  item.createdAt = createdAt;
  item.updatedAt = updatedAt;
  return item;
}

// A foreign field as its JSON text, none when absent.
std::optional<std::string> foreignText(const Item& item, const std::string& key) {
  const auto found = item.foreign.find(key);
  if (found == item.foreign.end()) return std::nullopt;
  return core::compactJson(*found);
}

void mergeForeign(Item& merged, const Item& local, const Item& remote, const Item& base, bool localWins) {
  const auto utf16Less = [](const std::string& a, const std::string& b) { return utf8::compareUtf16(a, b) < 0; };
  // Keys found only in base need no visit, since merged starts as a copy of local and lacks them
  // already. The sorted set fixes the order in which remote-only keys are appended.
  std::set<std::string, decltype(utf16Less)> keys(utf16Less);
  for (auto it = local.foreign.begin(); it != local.foreign.end(); ++it) keys.insert(it.key());
  for (auto it = remote.foreign.begin(); it != remote.foreign.end(); ++it) keys.insert(it.key());
  for (const std::string& key : keys) {
    const auto l = foreignText(local, key);
    const auto r = foreignText(remote, key);
    // choose returns a reference to l or r, so the address tells which side won. Absence counts as
    // a value: if local still matches base and remote dropped the key, remote wins and the key is
    // erased.
    const bool takeLocal = &choose(l, r, foreignText(base, key), localWins) == &l;
    const Item& from = takeLocal ? local : remote;
    const auto value = from.foreign.find(key);
    if (value == from.foreign.end()) {
      merged.foreign.erase(key);
    } else {
      merged.foreign[key] = *value;
    }
  }
}

// Fields are decided one at a time, so a note can take its title from one side and its notebook
// from the other. Both items must have the same type, which mergeItems has checked.
void mergeScalars(Item& merged, const Item& local, const Item& remote, const Item& base, bool localWins) {
  switch (local.type) {
    case ItemType::Note:
      merged.notebookId = choose(local.notebookId, remote.notebookId, base.notebookId, localWins);
      merged.title = choose(local.title, remote.title, base.title, localWins);
      break;
    case ItemType::Notebook:
      merged.parentId = choose(local.parentId, remote.parentId, base.parentId, localWins);
      merged.title = choose(local.title, remote.title, base.title, localWins);
      break;
    case ItemType::Tag:
      merged.name = choose(local.name, remote.name, base.name, localWins);
      break;
    case ItemType::Resource:
      merged.blobId = choose(local.blobId, remote.blobId, base.blobId, localWins);
      merged.mime = choose(local.mime, remote.mime, base.mime, localWins);
      merged.size = choose(local.size, remote.size, base.size, localWins);
      merged.filename = choose(local.filename, remote.filename, base.filename, localWins);
      break;
  }
}

// The trash pair moves as a whole, so a note is never left trashed under another trash id.
void mergeTrashAndPin(Item& merged, const Item& local, const Item& remote, const Item& base, bool localWins) {
  if (local.type != ItemType::Note && local.type != ItemType::Notebook) return;
  using TrashPair = std::pair<std::optional<std::int64_t>, std::optional<core::ItemId>>;
  const TrashPair l{local.trashedAt, local.trashId};
  const TrashPair r{remote.trashedAt, remote.trashId};
  // The base pair is a temporary, but choose returns only l or r, so the reference stays valid.
  const TrashPair& trash = choose(l, r, TrashPair{base.trashedAt, base.trashId}, localWins);
  merged.trashedAt = trash.first;
  merged.trashId = trash.second;
  if (local.type == ItemType::Note) merged.pinnedAt = choose(local.pinnedAt, remote.pinnedAt, base.pinnedAt, localWins);
}

Item conflictCopy(const Item& merged, const Item& remote, const MergeOptions& options) {
  Item copy;
  copy.id = options.copyId();
  copy.type = ItemType::Note;
  // The times come from the remote version, not the clock, so merging the same version again
  // stamps the copy alike.
  copy.createdAt = copy.updatedAt = remote.updatedAt;
  copy.notebookId = merged.notebookId;
  copy.title = remote.title + options.conflictSuffix.value_or(kDefaultConflictSuffix);
  copy.body = remote.body;
  copy.tagIds = remote.tagIds;
  return copy;
}

}  // namespace

MergeResult mergeItems(const Item* base, const Item& local, const Item& remote, const MergeOptions& options) {
  const std::int64_t updatedAt = std::max(local.updatedAt, remote.updatedAt);
  const std::int64_t createdAt = std::min(local.createdAt, remote.createdAt);
  if (local.type != remote.type) return {remote, std::nullopt};
  if (local.deleted && remote.deleted) return {remote, std::nullopt};
  // An edit beats a deletion: local's deletion stands only if remote is unchanged since base. The
  // remote.deleted branch below mirrors this.
  if (local.deleted) {
    if (changedSinceBase(remote, base)) return {remote, std::nullopt};
    return {withTimes(local, createdAt, updatedAt), std::nullopt};
  }
  if (remote.deleted) {
    if (changedSinceBase(local, base)) return {withTimes(local, createdAt, updatedAt), std::nullopt};
    return {remote, std::nullopt};
  }

  // Without a live base, titles, bodies and tag lists are compared with blank ones. A title set on
  // one side only is then kept, and the tag lists are united.
  const Item b = base != nullptr && !base->deleted ? *base : emptyItemLike(local);
  // The comparison is strict, so with equal times the remote value wins a clash.
  const bool localWins = local.updatedAt > remote.updatedAt;
  MergeResult result{withTimes(local, createdAt, updatedAt), std::nullopt};
  Item& merged = result.merged;
  mergeScalars(merged, local, remote, b, localWins);
  mergeForeign(merged, local, remote, b, localWins);
  mergeTrashAndPin(merged, local, remote, b, localWins);
  if (local.type == ItemType::Note) {
    merged.tagIds = mergeTagIds(b.tagIds, local.tagIds, remote.tagIds);
    TextMerge text = mergeText(b.body, local.body, remote.body);
    merged.body = std::move(text.body);
    if (text.conflict) result.conflictCopy = conflictCopy(merged, remote, options);
  }
  return result;
}

// A base tag survives only if both sides still have it, and a tag added by either side is kept.
// Base {a, b}, local {b, c} and remote {a, b, d} give {b, c, d}: a was removed locally. Duplicates
// collapse.
std::vector<core::ItemId> mergeTagIds(const std::vector<core::ItemId>& base, const std::vector<core::ItemId>& local,
                                      const std::vector<core::ItemId>& remote) {
  const auto contains = [](const std::vector<core::ItemId>& ids, const core::ItemId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<core::ItemId> merged;
  for (const core::ItemId& id : base) {
    if (contains(local, id) && contains(remote, id) && !contains(merged, id)) merged.push_back(id);
  }
  for (const auto* side : {&local, &remote}) {
    for (const core::ItemId& id : *side) {
      if (!contains(base, id) && !contains(merged, id)) merged.push_back(id);
    }
  }
  // Sorting makes the result independent of which side was local.
  std::sort(merged.begin(), merged.end(),
            [](const core::ItemId& a, const core::ItemId& b) { return utf8::compareUtf16(a, b) < 0; });
  return merged;
}

Item emptyItemLike(const Item& item) {
  Item empty = item;
  empty.deleted = false;
  empty.notebookId.reset();
  empty.parentId.reset();
  empty.title.clear();
  empty.body.clear();
  empty.tagIds.clear();
  empty.name.clear();
  empty.blobId.clear();
  empty.mime.clear();
  empty.size = 0;
  empty.filename.clear();
  empty.trashedAt.reset();
  empty.trashId.reset();
  empty.pinnedAt.reset();
  return empty;
}

}  // namespace kn::sync
