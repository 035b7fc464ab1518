#pragma once
// The vault's items (notes, notebooks, tags, resources) and the pure functions that create,
// update, delete, compare and validate them; body conventions (attachment links, task
// lines) are in note_body.h. Everything here is a value type or a pure function (apart from
// reading the clock and random bytes) and is safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kn::core {

// Lower-case UUID version 4 text, 8-4-4-4-12 hex digits.
using ItemId = std::string;
// 64 lower-case hex digits: the keyed BLAKE2b hash of an attachment's plaintext.
using BlobId = std::string;

enum class ItemType { Note, Notebook, Tag, Resource };

// "note", "notebook", "tag" or "resource".
const char* itemTypeName(ItemType type);

inline constexpr std::int64_t maxAttachmentBytes = 10485760;        // adding and syncing
inline constexpr std::int64_t maxImportAttachmentBytes = 52428800;  // importing
inline constexpr std::int64_t maxBlobBytes = 10489897;              // largest sealed blob
inline constexpr std::int64_t maxItemBlobChars = 2097152;           // longest pushed sealed item text

// One item. The members that belong to other types than `type` stay at their defaults and
// are neither written nor compared. `trashedAt`/`trashId` exist only on notes and
// notebooks, `pinnedAt` only on notes, and none of them on a tombstone.
struct Item {
  ItemId id{};
  ItemType type = ItemType::Note;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  bool deleted = false;

  std::string title{};  // note, notebook

  // note
  std::optional<ItemId> notebookId{};
  std::string body{};            // Markdown
  std::vector<ItemId> tagIds{};  // sorted by UTF-16 code units, no duplicates

  // notebook
  std::optional<ItemId> parentId{};

  // tag
  std::string name{};

  // resource
  BlobId blobId{};
  std::string mime{};
  std::int64_t size = 0;
  std::string filename{};

  // note and notebook
  std::optional<std::int64_t> trashedAt{};
  std::optional<ItemId> trashId{};
  // note
  std::optional<std::int64_t> pinnedAt{};

  // Fields written by other versions, in the order received. Never holds a known key of
  // `type` (see parseItem).
  nlohmann::ordered_json foreign = nlohmann::ordered_json::object();

  // Field by field, foreign fields in their order: equal items are always sameItem, but
  // sameItem also holds across key orders and absent versus null optionals.
  bool operator==(const Item&) const = default;
};

struct NoteFields {
  std::optional<ItemId> notebookId{};
  std::string title{};
  std::string body{};
  std::vector<ItemId> tagIds{};  // sorted and de-duplicated on creation
  std::optional<std::int64_t> trashedAt{};
  std::optional<ItemId> trashId{};
  std::optional<std::int64_t> pinnedAt{};
};

struct NotebookFields {
  std::optional<ItemId> parentId{};
  std::string title{};
  std::optional<std::int64_t> trashedAt{};
  std::optional<ItemId> trashId{};
};

struct TagFields {
  std::string name{};
};

struct ResourceFields {
  BlobId blobId{};
  std::string mime = "application/octet-stream";
  std::int64_t size = 0;
  std::string filename{};
};

struct NewItemOptions {
  std::optional<ItemId> id{};         // else a fresh ItemId
  std::optional<std::int64_t> now{};  // else the current time
};

// A fresh random ItemId (libsodium randombytes_buf with the version 4 bits). Initialises the
// crypto library when needed; throws AppError if it cannot.
ItemId newItemId();
// True when `text` has the ItemId form (lower case only).
bool isItemId(std::string_view text);
// The current time in ms since the epoch.
std::int64_t currentTimeMs();

// New live items: createdAt = updatedAt = now, deleted false.
Item newNote(NoteFields fields = {}, const NewItemOptions& options = {});
Item newNotebook(NotebookFields fields = {}, const NewItemOptions& options = {});
Item newTag(TagFields fields = {}, const NewItemOptions& options = {});
Item newResource(ResourceFields fields, const NewItemOptions& options = {});

// `item` overlaid by the keys of `patch` (a JSON object in the item's field names, foreign
// keys included). A note's tagIds come out sorted and de-duplicated; trashedAt, trashId and
// pinnedAt given as null are removed; updatedAt = max(now, item.updatedAt + 1). The result
// is validated like parseItem, so a patch value of the wrong type throws its
// MalformedDataError (a non-object patch: "patch is not an object").
Item applyUpdate(const Item& item, const nlohmann::ordered_json& patch, std::optional<std::int64_t> now = {});

// The deleted form: id, type and createdAt kept, every type field blanked, no optional or
// foreign fields, updatedAt = max(now, item.updatedAt + 1).
Item makeTombstone(const Item& item, std::optional<std::int64_t> now = {});

// A live note or notebook with trashedAt set.
bool isTrashed(const Item& item);

// The item as JSON in the order parseItem holds it: id, createdAt, updatedAt, deleted, type,
// the type's fields, foreign fields in the order received (but none named trashedAt, trashId
// or pinnedAt with a null value), then trashedAt, trashId, pinnedAt where present.
nlohmann::ordered_json itemToJson(const Item& item);
// compactJson(itemToJson(item)): the stored form, keys in the item's own order.
std::string compactItemJson(const Item& item);
// canonicalJson(itemToJson(item)): the RFC 8785 text that is sealed and compared.
std::string canonicalItemJson(const Item& item);
// True when both canonical texts are equal.
bool sameItem(const Item& a, const Item& b);

// The validating reader for every item read from storage, a sealed item or a revision.
// Throws MalformedDataError ("item is not an object", "malformed item", "malformed note",
// "malformed notebook", "malformed tag", "malformed resource") or UnsupportedFormatError
// ("unknown item type: {type}"). Unknown fields are kept in order; known optional fields of
// the wrong type, and all of them on a tombstone, are dropped, and so are trashedAt, trashId
// and pinnedAt with a null value on every type. Times and sizes are read as
// integers (a fraction is cut off, values beyond the int64 range saturate).
Item parseItem(const nlohmann::ordered_json& value);

}  // namespace kn::core
