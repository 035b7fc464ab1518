#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/crypto/blob_seal.h"
#include "core/repo/blank_text.h"
#include "core/repo/bundle_links.h"
#include "core/repo/repository.h"
#include "core/repo/tag_finder.h"
#include "i18n/format.h"
#include "i18n/texts.h"

namespace kn::core {
namespace {

// Blobs written for one import and the holds that keep them until its end.
struct ImportBlobs {
  std::vector<BlobHold> holds;
  std::set<BlobId> written;  // absent before this import stored them
};

// An attachment to store: a resource of the bundle, or a note body too long to stay one,
// seen where it lies so that a body of tens of megabytes is not copied on its way, or
// read only when it is stored.
struct Attachable {
  std::string key;
  std::span<const std::uint8_t> data;
  std::string mime;
  std::string filename;
  const std::function<host::Bytes()>* read = nullptr;
  std::int64_t size = 0;
};

// The page cache while an import writes: its one transaction writes many times what it
// reads, and a cache of the store's usual size would hold every page it wrote (measured:
// a 24 MiB Evernote export peaked at 86 MiB with it, 62 MiB with 8 MiB).
constexpr int kImportCacheKib = 8192;

// Every blob write waits for its own flushes to the device; a few at a time let the
// file system merge them, which decides the import's time when it has many attachments.
constexpr std::size_t kBlobWriters = 8;

// The plaintext bytes being sealed at once. Each writer holds a sealed copy beside the
// bundle's until it is written, so eight large attachments at once would add eight
// copies (measured: eight of 40 MB peaked at 2.1 times their size, now 1.2).
constexpr std::size_t kSealingBudgetBytes = 67108864;

// Bytes that writers take before their work and give back after it; a writer waits
// while its bytes do not fit beside those taken, unless none are.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}

  class Share {
   public:
    Share(ByteBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {
      std::unique_lock lock(budget_.mutex_);
      budget_.freed_.wait(lock, [&] { return budget_.taken_ == 0 || budget_.taken_ + bytes_ <= budget_.limit_; });
      budget_.taken_ += bytes_;
    }
    ~Share() {
      {
        std::lock_guard lock(budget_.mutex_);
        budget_.taken_ -= bytes_;
      }
      budget_.freed_.notify_all();
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ByteBudget& budget_;
    std::size_t bytes_;
  };

 private:
  std::size_t limit_;
  std::size_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Runs work(0..count-1) on up to kBlobWriters threads; the first failure stops the
// rest from starting new work and is rethrown once all have stopped.
void forEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&] {
    for (std::size_t i; !failed && (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(count, kBlobWriters); ++t) threads.emplace_back(run);
  run();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

ImportResult Repository::importBundle(ImportBundle bundle, const std::string& rootTitle, i18n::Language language) {
  ImportResult result;
  result.warnings = bundle.warnings;
  result.notes = static_cast<std::int64_t>(bundle.notes.size());
  result.notebooks = static_cast<std::int64_t>(bundle.notebooks.size()) + 1;
  const std::int64_t t = now();
  ImportBlobs blobs;
  try {
    const VaultKeys keys = currentKeys();
    std::vector<Attachable> candidates;
    for (const BundleResource& resource : bundle.resources)
      candidates.push_back({.key = resource.key,
                            .data = resource.data,
                            .mime = resource.mime,
                            .filename = resource.filename,
                            .read = resource.read ? &resource.read : nullptr,
                            .size = resource.byteCount()});
    std::map<std::size_t, std::string> replacedBodies;  // note index → its body now
    for (std::size_t i = 0; i < bundle.notes.size(); ++i) {
      const BundleNote& note = bundle.notes[i];
      const auto size = static_cast<std::int64_t>(note.body.size());
      if (size <= maxImportNoteBodyBytes) continue;
      const i18n::Values about = {{"title", note.title}, {"size", i18n::formatSize(language, size)}};
      if (size > maxImportAttachmentBytes) {
        result.warnings.push_back(i18n::t(language, "import.bodyTooLarge", about));
        replacedBodies.emplace(i, "");
        continue;
      }
      // A fresh id as the key can match no key of the bundle.
      Attachable text{.key = newItemId(),
                      .data = std::span(reinterpret_cast<const std::uint8_t*>(note.body.data()), note.body.size()),
                      .mime = "text/markdown",
                      .filename = (note.title.empty() ? std::string("note") : note.title) + ".md",
                      .size = size};
      i18n::Values named = about;
      named.emplace("filename", text.filename);
      result.warnings.push_back(i18n::t(language, "import.bodyAsAttachment", named));
      replacedBodies.emplace(i, "[" + text.filename + "](:/" + text.key + ")");
      candidates.push_back(std::move(text));
    }
    std::vector<const Attachable*> accepted;
    for (const Attachable& resource : candidates) {
      const std::int64_t size = resource.size;
      if (size > maxImportAttachmentBytes) {
        result.warnings.push_back(i18n::t(language, "import.attachmentTooLarge", {{"filename", resource.filename}}));
        continue;
      }
      if (size > maxAttachmentBytes)
        result.warnings.push_back(i18n::t(language, "import.attachmentNotSynced",
                                          {{"maxBytes", maxAttachmentBytes}, {"filename", resource.filename}}));
      accepted.push_back(&resource);
    }
    std::vector<BlobId> blobIds(accepted.size());
    std::vector<std::int64_t> sizes(accepted.size());
    blobs.holds.resize(accepted.size());
    std::mutex writtenMutex;
    ByteBudget sealing(kSealingBudgetBytes);
    forEachInParallel(accepted.size(), [&](std::size_t i) {
      const Attachable& resource = *accepted[i];
      const ByteBudget::Share share(sealing, static_cast<std::size_t>(resource.size));
      SealedBlob sealed;
      if (resource.read) {
        const host::Bytes plain = (*resource.read)();
        sizes[i] = static_cast<std::int64_t>(plain.size());
        sealed = sealBlob(keys, plain);
      } else {
        sizes[i] = static_cast<std::int64_t>(resource.data.size());
        sealed = sealBlob(keys, resource.data);
      }
      blobs.holds[i] = holdBlob(sealed.blobId);
      blobIds[i] = sealed.blobId;
      if (blobs_.has(sealed.blobId)) return;
      blobs_.put(sealed.blobId, std::move(sealed.data));
      std::lock_guard lock(writtenMutex);
      blobs.written.insert(sealed.blobId);  // two attachments with the same bytes may both write it
    });
    std::vector<Item> resources;
    std::map<std::string, std::string> resourceIds;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      const Attachable& resource = *accepted[i];
      resources.push_back(newResource(
          {.blobId = blobIds[i], .mime = resource.mime, .size = sizes[i], .filename = resource.filename}, {.now = t}));
      resourceIds.emplace(resource.key, resources.back().id);
    }

    std::vector<ItemId> noteIds;
    std::map<std::string, std::string> links;
    for (const BundleNote& note : bundle.notes) {
      noteIds.push_back(newItemId());
      links.emplace(note.key, noteIds.back());
    }
    for (const auto& [key, id] : resourceIds) links.insert_or_assign(key, id);

    const BundleLinkRewriter rewriter(links);
    std::vector<Item> tags = store_.listCurrent(ItemType::Tag);
    store_.transact([&](StoreTransaction& tx) {
      tx.boundPageCache(kImportCacheKib);
      const Item root = insertTx(tx, newNotebook({.title = rootTitle}, {.now = t}));
      result.rootId = root.id;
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
        BundleNote& source = bundle.notes[i];
        std::vector<ItemId> noteTags;
        for (const std::string& key : source.tagKeys)
          if (auto it = tagIds.find(key); it != tagIds.end()) noteTags.push_back(it->second);
        Item note = newNote({.notebookId = mapped(notebookIds, source.notebookKey, root.id),
                             .title = source.title,
                             .body = rewriter.rewrite(replacedBodies.contains(i) ? replacedBodies.at(i) : source.body),
                             .tagIds = std::move(noteTags)},
                            {.id = noteIds[i], .now = t});
        std::string().swap(source.body);  // the note holds it now
        if (source.createdAt) note.createdAt = *source.createdAt;
        if (source.updatedAt) note.updatedAt = *source.updatedAt;
        // Moved in rather than through insertTx, which copies it: a long body is held
        // enough times already while its row is indexed.
        const ItemId id = note.id;
        tx.put(id, StoreEntry{.current = std::move(note), .base = std::nullopt, .pending = PendingChange{}});
      }
    });
    result.resources = static_cast<std::int64_t>(resources.size());
  } catch (...) {
    blobs.holds.clear();
    try {
      removeUnreferencedBlobs({blobs.written.begin(), blobs.written.end()});
    } catch (const std::exception&) {
      // Whatever stays is unreferenced and goes with the next garbage collection.
    }
    throw;
  }
  return result;
}

}  // namespace kn::core
