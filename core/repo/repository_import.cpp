#include "core/crypto/blob_seal.h"
#include "core/repo/blank_text.h"
#include "core/repo/bundle_links.h"
#include "core/repo/repository.h"
#include "core/repo/tag_finder.h"

namespace kn::core {
namespace {

// Blobs written for one import and the holds that keep them until its end.
struct ImportBlobs {
  std::vector<BlobHold> holds;
  std::vector<BlobId> written;  // absent before this import stored them
};

}  // namespace

ImportResult Repository::importBundle(const ImportBundle& bundle, const std::string& rootTitle) {
  ImportResult result;
  result.warnings = bundle.warnings;
  result.notes = static_cast<std::int64_t>(bundle.notes.size());
  result.notebooks = static_cast<std::int64_t>(bundle.notebooks.size()) + 1;
  const std::int64_t t = now();
  ImportBlobs blobs;
  try {
    const VaultKeys keys = currentKeys();
    std::vector<Item> resources;
    std::map<std::string, std::string> resourceIds;
    for (const BundleResource& resource : bundle.resources) {
      const auto size = static_cast<std::int64_t>(resource.data.size());
      if (size > maxImportAttachmentBytes) {
        result.warnings.push_back("attachment too large, skipped: " + resource.filename);
        continue;
      }
      if (size > maxAttachmentBytes)
        result.warnings.push_back("attachment over " + std::to_string(maxAttachmentBytes) +
                                  " bytes stays on this device only (not synced): " + resource.filename);
      SealedBlob sealed = sealBlob(keys, resource.data);
      blobs.holds.push_back(holdBlob(sealed.blobId));
      if (!blobs_.has(sealed.blobId)) {
        blobs_.put(sealed.blobId, std::move(sealed.data));
        blobs.written.push_back(sealed.blobId);
      }
      resources.push_back(newResource(
          {.blobId = sealed.blobId, .mime = resource.mime, .size = size, .filename = resource.filename}, {.now = t}));
      resourceIds.emplace(resource.key, resources.back().id);
    }

    std::vector<ItemId> noteIds;
    std::map<std::string, std::string> links;
    for (const BundleNote& note : bundle.notes) {
      noteIds.push_back(newItemId());
      links.emplace(note.key, noteIds.back());
    }
    for (const auto& [key, id] : resourceIds) links.insert_or_assign(key, id);

    std::vector<Item> tags = store_.listCurrent(ItemType::Tag);
    store_.transact([&](StoreTransaction& tx) {
      const Item root = insertTx(tx, newNotebook({.title = rootTitle}, {.now = t}));
      std::map<std::string, ItemId> notebookIds;
      std::vector<ItemId> newNotebookIds;
      for (const BundleNotebook& notebook : bundle.notebooks) {
        newNotebookIds.push_back(newItemId());
        notebookIds.emplace(notebook.key, newNotebookIds.back());
      }
      auto mapped = [](const std::map<std::string, ItemId>& ids, const std::optional<std::string>& key,
                       const ItemId& fallback) {
        if (key)
          if (auto it = ids.find(*key); it != ids.end()) return it->second;
        return fallback;
      };
      for (std::size_t i = 0; i < bundle.notebooks.size(); ++i) {
        const BundleNotebook& notebook = bundle.notebooks[i];
        insertTx(tx,
                 newNotebook({.parentId = mapped(notebookIds, notebook.parentKey, root.id), .title = notebook.title},
                             {.id = newNotebookIds[i], .now = t}));
      }

      TagFinder finder(std::move(tags), [&](const Item& tag) { return insertTx(tx, tag); });
      std::map<std::string, ItemId> tagIds;
      for (const BundleTag& tag : bundle.tags)
        if (!isBlankText(tag.name)) tagIds.emplace(tag.key, finder.find(tag.name, t).id);
      result.tags = finder.created();

      for (const Item& resource : resources) insertTx(tx, resource);

      for (std::size_t i = 0; i < bundle.notes.size(); ++i) {
        const BundleNote& source = bundle.notes[i];
        std::vector<ItemId> noteTags;
        for (const std::string& key : source.tagKeys)
          if (auto it = tagIds.find(key); it != tagIds.end()) noteTags.push_back(it->second);
        Item note = newNote({.notebookId = mapped(notebookIds, source.notebookKey, root.id),
                             .title = source.title,
                             .body = rewriteBundleLinks(source.body, links),
                             .tagIds = std::move(noteTags)},
                            {.id = noteIds[i], .now = t});
        if (source.createdAt) note.createdAt = *source.createdAt;
        if (source.updatedAt) note.updatedAt = *source.updatedAt;
        insertTx(tx, note);
      }
    });
    result.resources = static_cast<std::int64_t>(resources.size());
  } catch (...) {
    blobs.holds.clear();
    try {
      removeUnreferencedBlobs(blobs.written);
    } catch (const std::exception&) {
      // Whatever stays is unreferenced and goes with the next garbage collection.
    }
    throw;
  }
  return result;
}

}  // namespace kn::core
