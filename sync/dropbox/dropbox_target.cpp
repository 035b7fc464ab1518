/*
 * Maps the sync engine's pulls, pushes, blobs and key envelope onto files in a Dropbox folder. A
 * pull lists /items, downloads the listed files in parallel groups and records each valid file's
 * revision pair in the kv cache. A push turns that cached pair into a conditional upload, and when
 * the cache does not fit or the upload is refused it reads the file to decide between success,
 * another attempt and a conflict. The key envelope follows the same read, compare and conditional
 * upload, without a cache.
 */
#include "sync/dropbox/dropbox_target.h"

#include <algorithm>
#include <barrier>
#include <exception>
#include <thread>

#include "bridge/app_error.h"
#include "core/model/item.h"
#include "sync/cloud/cloud_request.h"
#include "sync/dropbox/dropbox_folder_files.h"

namespace kn::sync {
namespace {

using nlohmann::json;

constexpr const char* kCursorPrefix = "dbx1:";
constexpr const char* kKeysPath = "/keys.json";
// Room for a sealed text of the longest allowed length even with every character
// escaped, and for the fields around it.
constexpr std::size_t kItemFileBytes = static_cast<std::size_t>(core::maxItemBlobChars) * 6 + 4096;
// The size limit for downloading keys.json, 1,048,576 bytes.
constexpr std::size_t kKeysFileBytes = 1 << 20;

std::string itemPath(const core::ItemId& id) { return "/items/" + id; }
std::string cacheKey(const core::ItemId& id) { return "item:" + id; }

// Runs before the id becomes part of a path, so a value such as "../keys.json" fails without a
// request.
void checkBlobId(const core::BlobId& blobId) {
  if (!isBlobId(blobId)) throw ProtocolError("bad blobId");
}

PushResult accepted(const core::ItemId& id, std::int64_t rev) { return {id, PushStatus::Accepted, rev, std::nullopt}; }

// The parsed envelope together with the dbxRev it was read at, which putKeyEnvelope needs for its
// conditional update.
struct KeysRead {
  KeysFile file;
  std::string dbxRev;
};

// The bare prefix as cursor makes the next pull list from the start, since there is no Dropbox
// cursor to continue from.
PullPage emptyPage() { return {{}, kCursorPrefix, false}; }

}  // namespace

struct DropboxTarget::ItemRead {
  std::string dbxRev;
  std::optional<ItemFile> file;  // none: the file is not valid
};

DropboxTarget::DropboxTarget(DropboxTargetOptions options)
    : api_(std::move(options.token), std::move(options.fetch), std::move(options.endpoints)),
      kv_(std::move(options.kv)) {}

// Two kinds of absence come back: no ItemRead at all means there is no such file, while an
// ItemRead without `file` means its content was refused. pushOne creates the file in the first
// case and reports a conflict in the second.
std::optional<DropboxTarget::ItemRead> DropboxTarget::readItem(const core::ItemId& id) const {
  std::optional<DownloadedFile> downloaded = api_.download(itemPath(id), kItemFileBytes);
  if (!downloaded) return std::nullopt;
  return ItemRead{std::move(downloaded->dbxRev), readItemFile(downloaded->bytes)};
}

// An unreadable file leaves an older cache entry as it was. Should that entry be stale, the upload
// based on it is refused and pushOne reads the file.
void DropboxTarget::remember(const core::ItemId& id, const ItemRead& read) const {
  if (read.file) kv_.set(cacheKey(id), writeCachedRevision({read.file->rev, read.dbxRev}));
}

// `ids` and `reads` run in parallel: reads[i] belongs to ids[i]. Vanished and unreadable files add
// no entry.
void DropboxTarget::rememberPage(const std::vector<core::ItemId>& ids,
                                 const std::vector<std::optional<ItemRead>>& reads) const {
  KvValues values;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (reads[i] && reads[i]->file) {
      values.emplace_back(cacheKey(ids[i]), writeCachedRevision({reads[i]->file->rev, reads[i]->dbxRev}));
    }
  }
  storeValues(values);
}

void DropboxTarget::storeValues(const KvValues& values) const {
  if (values.empty()) return;
  if (kv_.setMany) {
    kv_.setMany(values);
  } else {
    for (const auto& [key, value] : values) kv_.set(key, value);
  }
}

// The new cursor leaves this method only after every listed file was read. When a read throws, the
// caller gets no page and can repeat the pull with the cursor it already has.
PullPage DropboxTarget::pull(const PullRequest& request) {
  // A limit of 0 becomes 1 and 5000 becomes 2000.
  const int limit = std::clamp(request.limit, 1, kDropboxMaxPullLimit);
  std::optional<std::string> cursor;
  if (request.cursor) {
    if (!request.cursor->starts_with(kCursorPrefix)) throw ProtocolError("bad cursor");
    // A cursor of just "dbx1:" passes the form check but leaves `cursor` empty, so a new listing
    // starts.
    if (request.cursor->size() > std::string_view(kCursorPrefix).size()) {
      cursor = request.cursor->substr(std::string_view(kCursorPrefix).size());
    }
  }
  std::optional<DropboxAnswer> listing;
  if (cursor) {
    DropboxAnswer answer = api_.call("files/list_folder/continue", DropboxCallKind::Rpc, {{"cursor", *cursor}});
    // A conflict summary starting with "reset" leaves `listing` empty, and the block below lists
    // the folder from the top. Items delivered before then come again.
    if (answer.status == 200) {
      listing = std::move(answer);
    } else if (const std::string summary = DropboxApi::conflictSummary(answer); !summary.starts_with("reset")) {
      throw dropboxConflictError(summary);
    }
  }
  if (!listing) {
    const json arg = {{"path", "/items"}, {"recursive", false}, {"include_deleted", false}, {"limit", limit}};
    DropboxAnswer answer = api_.call("files/list_folder", DropboxCallKind::Rpc, arg);
    if (answer.status == 409) {
      const std::string summary = DropboxApi::conflictSummary(answer);
      // The folder does not exist until a first item is uploaded, so this counts as an empty
      // target and not as an error.
      if (summary.starts_with("path/not_found")) return emptyPage();
      throw dropboxConflictError(summary);
    }
    listing = std::move(answer);
  }

  const std::optional<json> parsed = readJson(listing->body);
  // Points into `parsed`, which has to stay alive and unchanged while the entries are walked.
  const json* entries = parsed && parsed->is_object() && parsed->contains("entries") ? &(*parsed)["entries"] : nullptr;
  std::optional<std::string> nextCursor = parsed ? textField(*parsed, "cursor") : std::nullopt;
  if (!entries || !entries->is_array() || !nextCursor) throw ProtocolError("dropbox: bad list_folder response");
  std::vector<core::ItemId> ids;
  for (const json& entry : *entries) {
    std::optional<std::string> name = textField(entry, "name");
    // Skips folders, deletion entries and files whose name is not an item id, such as a stray
    // notes.txt.
    if (textField(entry, ".tag") == "file" && name && core::isItemId(*name)) ids.push_back(std::move(*name));
  }

  std::vector<std::optional<ItemRead>> reads = readGroups(ids);
  // One write for the page: a store write per file would cost more than its download.
  rememberPage(ids, reads);

  PullPage page;
  page.cursor = kCursorPrefix + *nextCursor;
  // A missing or non-boolean has_more compares unequal to true and ends the paging.
  page.hasMore = parsed->value("has_more", json()) == true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!reads[i]) continue;  // deleted since it was listed
    if (reads[i]->file) {
      // The blob is moved out of `reads`, which is not used after this loop.
      page.items.push_back({ids[i], reads[i]->file->rev, std::move(reads[i]->file->blob)});
    } else {
      // Valid files have a rev of at least 1, so 0 cannot be mistaken for a real revision.
      page.items.push_back({ids[i], 0, std::string()});
    }
  }
  return page;
}

// With 9 ids and 4 slots the groups start at 0, 4 and 8: slot 0 reads files 0, 4 and 8, while
// slots 1 to 3 find no file in the last group. Each slot writes only its own indexes of `reads`
// and `failures`, so these need no lock.
std::vector<std::optional<DropboxTarget::ItemRead>> DropboxTarget::readGroups(
    const std::vector<core::ItemId>& ids) const {
  std::vector<std::optional<ItemRead>> reads(ids.size());
  if (ids.empty()) return reads;
  std::vector<std::exception_ptr> failures(ids.size());
  bool stop = false;  // written only by the barrier's completion, while every slot waits
  // The groups' ends: once a group failed, no slot starts the next.
  std::barrier groupEnd(kDropboxPullParallel, [&]() noexcept {
    // Runs once per group, before any slot is released. All slots therefore see the same `stop`
    // and leave the loop in the same round; if one left earlier, the others would wait for it
    // forever.
    stop = stop || std::any_of(failures.begin(), failures.end(), [](const std::exception_ptr& e) { return bool(e); });
  });
  // Slot k reads the k-th file of every group. The slots live for the whole page rather
  // than a thread per file: a page has hundreds of files.
  const auto slot = [&](std::size_t k) {
    for (std::size_t start = 0; start < ids.size() && !stop; start += kDropboxPullParallel) {
      if (const std::size_t i = start + k; i < ids.size()) {
        try {
          reads[i] = readItem(ids[i]);
        } catch (...) {
          // An exception leaving a thread's function would terminate the program, so it is kept
          // for the calling thread.
          failures[i] = std::current_exception();
        }
      }
      // Also reached by a slot without a file in this group, because the barrier waits for all
      // four.
      groupEnd.arrive_and_wait();
    }
  };
  std::vector<std::jthread> others;
  for (std::size_t k = 1; k < kDropboxPullParallel; ++k) others.emplace_back(slot, k);
  slot(0);
  // Destroying the jthreads joins them, so `failures` and `reads` are complete before they are
  // looked at.
  others.clear();
  for (const std::exception_ptr& failure : failures) {
    // With several failures in one group, the first in listing order is raised.
    if (failure) std::rethrow_exception(failure);
  }
  return reads;
}

std::vector<PushResult> DropboxTarget::push(const std::vector<PushChange>& changes) {
  std::vector<PushResult> results;
  results.reserve(changes.size());
  // The new revisions reach the item cache in one write, also when a later change fails.
  KvValues written;
  try {
    for (const PushChange& change : changes) results.push_back(pushOne(change, written));
  } catch (...) {
    storeValues(written);
    throw;
  }
  storeValues(written);
  return results;
}

PushResult DropboxTarget::pushOne(const PushChange& change, KvValues& written) {
  if (!core::isItemId(change.id)) throw ProtocolError("bad item id");
  if (change.blob.size() > static_cast<std::size_t>(core::maxItemBlobChars)) throw ProtocolError("blob too large");
  // Writers number revisions themselves: a change based on rev 4 is stored as rev 5, and one based
  // on 0 creates rev 1.
  const std::int64_t rev = change.baseRev + 1;
  const host::Bytes file = writeItemFile({rev, change.changeId, change.blob});
  std::optional<UploadMode> mode;
  if (change.baseRev == 0) {
    mode = UploadMode::add();
  } else if (const std::optional<std::string> value = kv_.get(cacheKey(change.id))) {
    const std::optional<CachedRevision> cached = readCachedRevision(*value);
    // With baseRev 4, a cached "4:015f" allows an update on 015f without a download. Any other
    // cached rev leaves `mode` empty and the loop reads the file first.
    if (cached && cached->rev == change.baseRev) mode = UploadMode::update(cached->dbxRev);
  }
  for (int attempt = 0; attempt < kDropboxWriteAttempts; ++attempt) {
    if (!mode) {
      std::optional<ItemRead> read = readItem(change.id);
      if (read) remember(change.id, *read);
      if (!read) {
        // The file is gone, or was never there, so it is created, even for a baseRev above 0.
        mode = UploadMode::add();
      } else if (read->file && read->file->changeId == change.changeId) {
        return accepted(change.id, read->file->rev);  // stored by an attempt whose answer was lost
      } else if (read->file && read->file->rev == change.baseRev) {
        mode = UploadMode::update(read->dbxRev);
      } else {
        RemoteVersion current =
            read->file ? RemoteVersion{read->file->rev, std::move(read->file->blob)} : RemoteVersion{0, std::string()};
        return {change.id, PushStatus::Conflict, 0, std::move(current)};
      }
    }
    const UploadOutcome outcome = api_.upload(itemPath(change.id), file, *mode);
    if (outcome.ok) {
      written.emplace_back(cacheKey(change.id), writeCachedRevision({rev, outcome.dbxRev}));
      return accepted(change.id, rev);
    }
    // Forgets the refused condition, so the next round reads the file and decides afresh.
    mode.reset();
  }
  throw NetworkError("dropbox: too much contention on " + change.id);
}

void DropboxTarget::putBlob(const core::BlobId& blobId, std::span<const std::uint8_t> bytes) {
  checkBlobId(blobId);
  if (bytes.size() > static_cast<std::size_t>(core::maxBlobBytes)) throw ProtocolError("blob too large");
  // A refusal means a file of that name exists, and the name is the content's hash.
  api_.upload("/blobs/" + blobId, host::Bytes(bytes.begin(), bytes.end()), UploadMode::add());
}

std::optional<core::Bytes> DropboxTarget::getBlob(const core::BlobId& blobId) {
  checkBlobId(blobId);
  std::optional<DownloadedFile> downloaded =
      api_.download("/blobs/" + blobId, static_cast<std::size_t>(core::maxBlobBytes));
  if (!downloaded) return std::nullopt;
  return std::move(downloaded->bytes);
}

namespace {

std::optional<KeysRead> readKeys(const DropboxApi& api) {
  std::optional<DownloadedFile> downloaded = api.download(kKeysPath, kKeysFileBytes);
  if (!downloaded) return std::nullopt;
  std::optional<KeysFile> file = readKeysFile(downloaded->bytes);
  if (!file) throw ProtocolError("dropbox: unreadable keys.json");
  return KeysRead{std::move(*file), std::move(downloaded->dbxRev)};
}

}  // namespace

std::optional<core::KeyEnvelopeRecord> DropboxTarget::getKeyEnvelope() {
  std::optional<KeysRead> read = readKeys(api_);
  if (!read) return std::nullopt;
  return core::KeyEnvelopeRecord{std::move(read->file.envelope), read->file.version};
}

// Expected version 0 tries to create the file straight away. Any other value reads first and gives
// up without an upload when the stored version differs; the update on the dbxRev then catches a
// writer that came in after the read.
core::KeyEnvelopePut DropboxTarget::putKeyEnvelope(const std::string& envelope, std::int64_t expectedVersion) {
  const std::int64_t version = expectedVersion + 1;
  const host::Bytes file = writeKeysFile({envelope, version});
  std::optional<UploadMode> mode;
  if (expectedVersion == 0) mode = UploadMode::add();
  for (int attempt = 0; attempt < kDropboxWriteAttempts; ++attempt) {
    if (!mode) {
      const std::optional<KeysRead> read = readKeys(api_);
      if (!read) return {false, 0};
      if (read->file.version != expectedVersion) return {false, read->file.version};
      mode = UploadMode::update(read->dbxRev);
    }
    if (api_.upload(kKeysPath, file, *mode).ok) return {true, version};
    mode.reset();
    if (expectedVersion == 0) {
      // Someone created the file first: open theirs, unless it vanished again.
      const std::optional<KeysRead> read = readKeys(api_);
      if (read) return {false, read->file.version};
      mode = UploadMode::add();
    }
  }
  throw NetworkError("dropbox: too much contention on keys.json");
}

}  // namespace kn::sync
