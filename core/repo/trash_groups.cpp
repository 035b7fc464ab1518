/*
 * Works out which trashed items belong together, from the given list alone. trashMembers collects
 * what hangs below one item under the same trashId; trashGroups does this for each item, keeps the
 * ones not taken in by another as roots, and dates each group with freshestAt.
 */
#include "core/repo/trash_groups.h"

#include <algorithm>
#include <set>

namespace kn::core {

// The root comes first, whether or not `trashed` holds it; the rest follow in list order.
std::vector<Item> trashMembers(const Item& root, const std::vector<Item>& trashed) {
  std::vector<Item> members{root};
  if (root.type != ItemType::Notebook) return members;
  const std::optional<ItemId>& trashId = root.trashId;
  std::set<ItemId> subtree{root.id};
  for (bool grew = true; grew;) {
    grew = false;
    for (const Item& item : trashed) {
      // A notebook with another trashId is not entered, so whatever lies below it is out of reach
      // too.
      if (item.type != ItemType::Notebook || item.trashId != trashId || subtree.count(item.id)) continue;
      if (item.parentId && subtree.count(*item.parentId)) grew = subtree.insert(item.id).second || grew;
    }
  }
  for (const Item& item : trashed) {
    if (item.id == root.id || item.trashId != trashId) continue;
    const bool inSubtree = item.type == ItemType::Notebook ? subtree.count(item.id) > 0
                           : item.type == ItemType::Note   ? item.notebookId && subtree.count(*item.notebookId) > 0
                                                           : false;
    if (inSubtree) members.push_back(item);
  }
  return members;
}

// updatedAt counts as well, so an edit in the trash makes a group fresher. An empty list gives 0.
std::int64_t freshestAt(const std::vector<Item>& members) {
  std::int64_t freshest = 0;
  for (const Item& item : members) freshest = std::max({freshest, item.trashedAt.value_or(0), item.updatedAt});
  return freshest;
}

std::vector<TrashGroup> trashGroups(const std::vector<Item>& trashed) {
  std::vector<std::set<ItemId>> memberIds;
  std::vector<std::vector<Item>> members;
  for (const Item& item : trashed) {
    members.push_back(trashMembers(item, trashed));
    std::set<ItemId> ids;
    for (const Item& member : members.back()) ids.insert(member.id);
    memberIds.push_back(std::move(ids));
  }
  std::vector<TrashGroup> groups;
  for (std::size_t x = 0; x < trashed.size(); ++x) {
    bool root = true;
    // Two items that contain each other both stay roots; without the second test neither would be
    // listed.
    for (std::size_t y = 0; y < trashed.size() && root; ++y)
      if (y != x && memberIds[y].count(trashed[x].id) && !memberIds[x].count(trashed[y].id)) root = false;
    if (root) groups.push_back(TrashGroup{trashed[x], members[x], freshestAt(members[x])});
  }
  return groups;
}

}  // namespace kn::core
