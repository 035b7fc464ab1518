/*
 * Turns notebooks, notes and attachments into a tree of Markdown files and packs it as a zip, all
 * in memory. Notebook folders are named first, then the attachments that notes refer to are loaded
 * and named, and the notes come last, because rewriting their links needs both the folder depth
 * and the final attachment names. Name registries, one per folder, keep paths from clashing.
 * Attachments that can't be had are counted and the export goes on.
 */
#include "core/export/markdown_export.h"

#include <algorithm>

#include "bridge/host_bridge.h"
#include "core/import/media_types.h"
#include "core/import/notebook_parents.h"
#include "core/import/unicode_case.h"
#include "core/import/utc_time.h"
#include "core/import/zip_archive.h"
#include "core/repo/repository.h"
#include "core/store/item_store.h"
#include "host/api/utf8.h"

namespace kn::core {
namespace {

constexpr std::int64_t kMaxTime = 8640000000000000;
constexpr const char* kResources = "_resources";

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool isRefChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool opensRef(char c) { return c == '(' || c == '"' || c == '\'' || c == '<' || isTrimmed(c); }

struct Reference {
  std::size_t begin = 0;  // the ":" of ":/"
  std::size_t end = 0;
  std::string_view id;
};

// The ids are views into `body`, which must outlive the result. In "(:/ab)" the match begins at 1
// and ends at 5, and the id is "ab".
std::vector<Reference> references(std::string_view body) {
  std::vector<Reference> refs;
  for (std::size_t at = body.find(":/"); at != std::string_view::npos; at = body.find(":/", at + 1)) {
    if (at > 0 && !opensRef(body[at - 1])) continue;
    std::size_t end = at + 2;
    while (end < body.size() && isRefChar(body[end])) ++end;
    if (end == at + 2) continue;
    refs.push_back({at, end, body.substr(at + 2, end - at - 2)});
    // The next search starts at at + 1, which is then the first character after this id.
    at = end - 1;
  }
  return refs;
}

// A quoted JSON string is also valid YAML, so quotes, colons or line breaks in a title can't break
// the front matter. Invalid UTF-8 is replaced, where the default would throw.
std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A note with a time outside the range is still exported, without that line in its front matter.
bool exportableTime(std::int64_t ms) { return ms >= -kMaxTime && ms <= kMaxTime; }

// Parentheses are escaped too, since a bare ")" could end a Markdown link early: "plan (2).png"
// becomes "plan%20%282%29.png".
std::string uriName(const std::string& name) {
  std::string out;
  for (char c : bridge::encodeUriComponent(name)) {
    if (c == '(') {
      out += "%28";
    } else if (c == ')') {
      out += "%29";
    } else {
      out += c;
    }
  }
  return out;
}

// The id settles equal times, so the numbers given to clashing names don't depend on the input
// order.
bool byCreatedThenId(const Item* a, const Item* b) {
  return a->createdAt != b->createdAt ? a->createdAt < b->createdAt : a->id < b->id;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// Names are compared in lower case, because some file systems treat "Plan.md" and "plan.md" as one
// file. The first "Plan" with ".md" gives "Plan.md", the next "Plan (2).md".
std::string NameRegistry::unique(const std::string& base, const std::string& extension) {
  const std::string key = lowerCaseText(base + extension);
  int n = 1;
  if (auto it = nextNumber_.find(key); it != nextNumber_.end()) n = it->second;
  std::string candidate;
  while (true) {
    candidate = n == 1 ? base + extension : base + " (" + std::to_string(n) + ")" + extension;
    if (!used_.contains(lowerCaseText(candidate))) break;
    ++n;
  }
  used_.insert(lowerCaseText(candidate));
  // Just a starting point that saves retries; used_ decides, as a title may itself read "Plan
  // (2)".
  nextNumber_[key] = n + 1;
  return candidate;
}

std::string safeFileName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : utf8::lossy(text)) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so characters of several bytes stay whole.
    const bool refused = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    out += refused ? '_' : c;
  }
  out = trimmed(out);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // The cut can fall just after a space, hence the second trim.
  if (utf8::utf16Length(out) > 100) out = trimmed(utf8::truncateUtf16(out, 100));
  // A title of dots alone, such as "..", ends up here too and can't become a path step.
  return out.empty() ? "Untitled" : out;
}

MarkdownExport buildMarkdownExport(const ExportInput& input, const ProgressFn& progress) {
  std::vector<const Item*> notebooks, notes;
  for (const Item& item : input.notebooks)
    if (!item.deleted) notebooks.push_back(&item);
  for (const Item& item : input.notes)
    if (!item.deleted) notes.push_back(&item);
  std::map<std::string, const Item*> resources, tags;
  for (const Item& item : input.resources)
    if (!item.deleted) resources.emplace(item.id, &item);
  for (const Item& item : input.tags)
    if (!item.deleted) tags.emplace(item.id, &item);

  // Parents outside the export and parent cycles put a notebook at the top level.
  std::vector<BundleNotebook> tree;
  for (const Item* notebook : notebooks) tree.push_back({notebook->id, notebook->parentId, notebook->title});
  std::vector<std::string> ignoredWarnings;
  // The walks below depend on this: a cycle would keep depthOf running without end, and an unknown
  // parent would make at() throw.
  fixNotebookParents(tree, ignoredWarnings);
  std::map<std::string, std::optional<std::string>> parents;
  for (const BundleNotebook& notebook : tree) parents.emplace(notebook.key, notebook.parentKey);
  auto depthOf = [&](const std::string& id) {
    int depth = 0;
    for (auto parent = parents.at(id); parent; parent = parents.at(*parent)) ++depth;
    return depth;
  };

  std::map<std::string, NameRegistry> registries;
  // Reserves the attachment folder, so a top-level notebook titled "_Resources" becomes
  // "_Resources (2)".
  registries[""].unique(kResources, "");
  NameRegistry resourceNames;

  std::vector<const Item*> folderOrder = notebooks;
  std::sort(folderOrder.begin(), folderOrder.end(), byCreatedThenId);
  std::map<std::string, int> depths;
  for (const Item* notebook : folderOrder) depths.emplace(notebook->id, depthOf(notebook->id));
  // Parents must come before their children, as folders.at below needs the parent's path. The
  // stable sort keeps the order by creation within a depth.
  std::stable_sort(folderOrder.begin(), folderOrder.end(),
                   [&](const Item* a, const Item* b) { return depths.at(a->id) < depths.at(b->id); });
  std::map<std::string, std::string> folders;  // notebook id → path
  for (const Item* notebook : folderOrder) {
    const auto& parent = parents.at(notebook->id);
    const std::string parentPath = parent ? folders.at(*parent) : "";
    const std::string name = registries[parentPath].unique(safeFileName(notebook->title), "");
    folders.emplace(notebook->id, parentPath.empty() ? name : parentPath + "/" + name);
  }

  std::vector<const Item*> referenced;
  std::set<std::string> seen;
  for (const Item* note : notes)
    for (const Reference& ref : references(note->body)) {
      auto it = resources.find(std::string(ref.id));
      // Takes an attachment once, at its first mention; one that no note mentions is not exported.
      if (it != resources.end() && seen.insert(it->first).second) referenced.push_back(it->second);
    }

  const auto total = static_cast<std::int64_t>(referenced.size() + notes.size());
  std::int64_t done = 0;
  auto step = [&] {
    // Skipped attachments are counted as well, so `done` still reaches `total`.
    ++done;
    if (progress) progress(done, total);
  };
  if (progress) progress(0, total);

  MarkdownExport out;
  std::vector<ExportFile>& files = out.files;
  std::map<std::string, std::string> attachmentNames;  // resource id → name in _resources
  for (const Item* resource : referenced) {
    std::optional<Bytes> data;
    try {
      // Without a callback, data stays empty and the attachment counts as not on the device.
      if (input.getResourceData) data = input.getResourceData(*resource);
      if (!data) ++out.skipped.notOnDevice;
    } catch (const std::exception&) {
      data.reset();
      ++out.skipped.unreadable;
    }
    if (data) {
      std::string name = safeFileName(resource->filename.empty() ? resource->id : resource->filename);
      if (resource->filename.empty())
        if (const std::string extension = extensionForMime(resource->mime); !extension.empty()) name += "." + extension;
      const auto dot = name.rfind('.');
      // The number goes before the extension, as in "photo (2).jpg". A name whose last dot comes
      // first, such as ".env", is kept whole.
      const bool split = dot != std::string::npos && dot != 0;
      name = resourceNames.unique(split ? name.substr(0, dot) : name, split ? name.substr(dot) : "");
      // Skipped attachments get no entry, so links to them stay in the note as they were.
      attachmentNames.emplace(resource->id, name);
      files.push_back({std::string(kResources) + "/" + name, std::move(*data)});
    }
    step();
  }

  std::vector<const Item*> noteOrder = notes;
  std::sort(noteOrder.begin(), noteOrder.end(), byCreatedThenId);
  for (const Item* note : noteOrder) {
    std::string folder;
    // A note whose notebook is not in the export goes to the top level.
    if (note->notebookId)
      if (auto it = folders.find(*note->notebookId); it != folders.end()) folder = it->second;
    const std::string name = registries[folder].unique(safeFileName(note->title), ".md");
    // "Work/Plans" has one slash and so two levels, which makes the links start with
    // "../../_resources/".
    const std::size_t levels = folder.empty() ? 0 : 1 + std::count(folder.begin(), folder.end(), '/');

    std::string up;
    for (std::size_t i = 0; i < levels; ++i) up += "../";
    std::string body;
    // Start of the part of the body not yet written out; text between replaced references is
    // copied unchanged.
    std::size_t copied = 0;
    for (const Reference& ref : references(note->body)) {
      auto it = attachmentNames.find(std::string(ref.id));
      if (it == attachmentNames.end()) continue;
      body.append(note->body, copied, ref.begin - copied);
      body += up + kResources + "/" + uriName(it->second);
      copied = ref.end;
    }
    body.append(note->body, copied);

    std::vector<std::string> tagNames;
    for (const ItemId& id : note->tagIds)
      if (auto it = tags.find(id); it != tags.end()) tagNames.push_back(it->second->name);
    // Sorting puts equal names side by side, which std::unique needs to drop tags that share a
    // name.
    std::sort(tagNames.begin(), tagNames.end(),
              [](const std::string& a, const std::string& b) { return utf8::compareUtf16(a, b) < 0; });
    tagNames.erase(std::unique(tagNames.begin(), tagNames.end()), tagNames.end());

    std::string text = "---\ntitle: " + jsonString(note->title) + "\n";
    if (exportableTime(note->createdAt)) text += "created: " + isoUtcText(note->createdAt) + "\n";
    if (exportableTime(note->updatedAt)) text += "updated: " + isoUtcText(note->updatedAt) + "\n";
    if (!tagNames.empty()) {
      text += "tags:\n";
      for (const std::string& tag : tagNames) text += "  - " + jsonString(tag) + "\n";
    }
    text += "---\n\n" + body;
    files.push_back({folder.empty() ? name : folder + "/" + name, toBytes(text)});
    step();
  }
  return out;
}

MarkdownZip exportMarkdownZip(ItemStore& store, Repository& repo, const ProgressFn& progress) {
  ExportInput input;
  // A note in a trashed notebook that is not trashed itself is still exported, at the top level.
  for (Item& item : store.listCurrent(ItemType::Notebook))
    if (!isTrashed(item)) input.notebooks.push_back(std::move(item));
  for (Item& item : store.listCurrent(ItemType::Note))
    if (!isTrashed(item)) input.notes.push_back(std::move(item));
  input.tags = store.listCurrent(ItemType::Tag);
  input.resources = store.listCurrent(ItemType::Resource);
  input.getResourceData = [&repo](const Item& resource) -> std::optional<Bytes> {
    auto found = repo.getAttachmentData(resource.id);
    // Reported as empty rather than thrown, so it counts as not on the device and not as
    // unreadable.
    if (!found || !found->data) return std::nullopt;
    return std::move(*found->data);
  };
  MarkdownExport built = buildMarkdownExport(input, progress);
  std::vector<ZipFile> entries;
  entries.reserve(built.files.size());
  for (ExportFile& file : built.files) entries.push_back({std::move(file.path), std::move(file.data)});
  return {writeZip(entries), built.skipped};
}

}  // namespace kn::core
