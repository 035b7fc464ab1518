#pragma once
// Find-or-create of tags by name within one operation: names are matched trimmed and
// lower-cased (full Unicode case mapping, any script); a tag created earlier in the same
// operation wins over the stored ones. Use one finder per operation, on one thread.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/item.h"

namespace kn::core {

// The key a tag name is matched by: trimmed, then lower-cased.
std::string tagKey(std::string_view name);

class TagFinder {
 public:
  // `tags`: the live tags, read before the operation's transaction. `insert` stores a
  // new tag and answers it.
  TagFinder(std::vector<Item> tags, std::function<Item(const Item&)> insert);

  // The tag for a non-blank `name`: made earlier in this operation, else the first
  // stored tag whose lower-cased name equals the key, else a new tag named `name` trimmed.
  Item find(std::string_view name, std::int64_t now);
  std::int64_t created() const { return created_; }

 private:
  std::vector<Item> stored_;
  std::function<Item(const Item&)> insert_;
  std::map<std::string, Item> made_;
  std::int64_t created_ = 0;
};

}  // namespace kn::core
