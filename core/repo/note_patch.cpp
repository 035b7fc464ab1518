/*
 * Handles partial note edits, where a field that is set means a change and an unset one means
 * "leave alone". Patches can be combined, reduced by what was saved, compared with a note and
 * written as JSON.
 */
#include "core/repo/note_patch.h"

#include <algorithm>

#include "host/api/utf8.h"

namespace kn::core {

std::vector<ItemId> normalisedTagIds(std::vector<ItemId> ids) {
  std::sort(ids.begin(), ids.end(), [](const ItemId& a, const ItemId& b) { return utf8::compareUtf16(a, b) < 0; });
  // unique drops only neighbouring duplicates, so the sort must come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A notebookId or pinnedAt that is set but holds an empty value still counts as a change: it
// clears the field.
bool NotePatch::empty() const { return !title && !body && !notebookId && !tagIds && !pinnedAt; }

nlohmann::ordered_json NotePatch::toJson() const {
  nlohmann::ordered_json patch = nlohmann::ordered_json::object();
  if (title) patch["title"] = *title;
  if (body) patch["body"] = *body;
  // An unset field leaves the key out, while a set but empty one writes null.
  if (notebookId) patch["notebookId"] = *notebookId ? nlohmann::ordered_json(**notebookId) : nullptr;
  if (tagIds) patch["tagIds"] = *tagIds;
  if (pinnedAt) patch["pinnedAt"] = *pinnedAt ? nlohmann::ordered_json(**pinnedAt) : nullptr;
  return patch;
}

// Tag ids are normalised first, so their order and repeats in the patch do not matter. The note's
// own list is compared as it stands.
bool NotePatch::matches(const Item& note) const {
  return (!title || *title == note.title) && (!body || *body == note.body) &&
         (!notebookId || *notebookId == note.notebookId) && (!tagIds || normalisedTagIds(*tagIds) == note.tagIds) &&
         (!pinnedAt || *pinnedAt == note.pinnedAt);
}

void NotePatch::merge(const NotePatch& later) {
  if (later.title) title = later.title;
  if (later.body) body = later.body;
  if (later.notebookId) notebookId = later.notebookId;
  if (later.tagIds) tagIds = later.tagIds;
  if (later.pinnedAt) pinnedAt = later.pinnedAt;
}

// Only the presence of a field in `saved` counts; the values are not compared.
void NotePatch::removeFields(const NotePatch& saved) {
  if (saved.title) title.reset();
  if (saved.body) body.reset();
  if (saved.notebookId) notebookId.reset();
  if (saved.tagIds) tagIds.reset();
  if (saved.pinnedAt) pinnedAt.reset();
}

}  // namespace kn::core
