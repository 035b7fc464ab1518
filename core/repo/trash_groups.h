#pragma once
// How trashed items form groups: a note trashed alone is a group of its own; a trashed
// notebook takes along the trashed notebooks below it and the trashed notes in them that
// went to the trash in the same act (the same trashId). Pure functions, safe on any thread.

#include <cstdint>
#include <vector>

#include "core/model/item.h"

namespace kn::core {

inline constexpr std::int64_t kTrashRetentionMs = 2592000000;  // 30 days

struct TrashGroup {
  Item root{};
  std::vector<Item> members{};  // the root first, then in the order of `trashed`
  // The latest of max(trashedAt, updatedAt) over the members: the 30 days run from here.
  std::int64_t freshestAt = 0;
};

// The members of `root` taken as a group root, drawn from `trashed` (every trashed item);
// `root` itself always comes first.
std::vector<Item> trashMembers(const Item& root, const std::vector<Item>& trashed);

// One group per root: an item is a root unless another item's members include it while
// its own members do not include that item. In the order of `trashed`.
std::vector<TrashGroup> trashGroups(const std::vector<Item>& trashed);

std::int64_t freshestAt(const std::vector<Item>& members);

}  // namespace kn::core
