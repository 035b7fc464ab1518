#include "core/repo/tag_finder.h"

#include <algorithm>

#include "core/import/unicode_case.h"
#include "core/repo/blank_text.h"

namespace kn::core {

std::string tagKey(std::string_view name) { return lowerCaseText(trimText(name)); }

TagFinder::TagFinder(std::vector<Item> tags, std::function<Item(const Item&)> insert)
    : stored_(std::move(tags)), insert_(std::move(insert)) {
  // The store lists in no order; the oldest tag wins so the choice does not depend on it.
  std::sort(stored_.begin(), stored_.end(), [](const Item& a, const Item& b) {
    return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
  });
}

Item TagFinder::find(std::string_view name, std::int64_t now) {
  const std::string key = tagKey(name);
  if (auto it = made_.find(key); it != made_.end()) return it->second;
  for (const Item& tag : stored_)
    if (lowerCaseText(tag.name) == key) return tag;
  Item tag = insert_(newTag({.name = std::string(trimText(name))}, {.now = now}));
  ++created_;
  made_.emplace(key, tag);
  return tag;
}

}  // namespace kn::core
