/*
 * Creates, changes, parses and serialises the items of the model: notes, notebooks, tags and
 * resources. JSON is the meeting point: itemToJson and parseItem are counterparts, and applyUpdate
 * goes through both, so a patched item meets the same checks as a parsed one. Fields that a type
 * does not know are carried along in foreign and written out again. Changes return a new Item with
 * a raised updatedAt and leave the given one alone. Tag ids are kept sorted and unique, so that
 * equal sets give equal texts.
 */
#include "core/model/item.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "bridge/app_error.h"
#include "core/crypto/crypto_init.h"
#include "core/model/canonical_json.h"
#include "host/api/utf8.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<const char*, 5> kCommonKeys = {"id", "type", "createdAt", "updatedAt", "deleted"};
constexpr std::array<const char*, 3> kOptionalKeys = {"trashedAt", "trashId", "pinnedAt"};

// Lists the keys parseItem must not treat as foreign. It has to stay in step with the fields read
// there: a field missing here would also be copied into foreign, and itemToJson writes foreign
// after the type's fields, so the copy would win. The views point at string literals and stay
// valid.
std::vector<std::string_view> knownKeys(ItemType type) {
  std::vector<std::string_view> keys(kCommonKeys.begin(), kCommonKeys.end());
  switch (type) {
    case ItemType::Note:
      keys.insert(keys.end(), {"notebookId", "title", "body", "tagIds", "trashedAt", "trashId", "pinnedAt"});
      break;
    case ItemType::Notebook:
      keys.insert(keys.end(), {"parentId", "title", "trashedAt", "trashId"});
      break;
    case ItemType::Tag:
      keys.insert(keys.end(), {"name"});
      break;
    case ItemType::Resource:
      keys.insert(keys.end(), {"blobId", "mime", "size", "filename"});
      break;
  }
  return keys;
}

// trashedAt, trashId and pinnedAt given as null mean absent on every type, also where
// they are not the type's own fields and would otherwise be kept as foreign fields.
bool isNullOptional(std::string_view key, const Json& value) {
  return value.is_null() && std::find(kOptionalKeys.begin(), kOptionalKeys.end(), key) != kOptionalKeys.end();
}

// The inverse of itemTypeName; a new type needs an entry in both. An unknown name becomes
// UnsupportedFormatError in parseItem.
std::optional<ItemType> itemTypeFromName(std::string_view name) {
  if (name == "note") return ItemType::Note;
  if (name == "notebook") return ItemType::Notebook;
  if (name == "tag") return ItemType::Tag;
  if (name == "resource") return ItemType::Resource;
  return std::nullopt;
}

std::int64_t resolveNow(std::optional<std::int64_t> now) { return now ? *now : currentTimeMs(); }

// Makes every change newer than the version it replaces even if the clock runs behind: with
// updatedAt 1000 and now 900 the result is 1001, with now 2000 it is 2000. At the int64 maximum
// the value stays put, since adding one would overflow.
std::int64_t bumpedUpdatedAt(const Item& item, std::optional<std::int64_t> now) {
  const std::int64_t next =
      item.updatedAt == std::numeric_limits<std::int64_t>::max() ? item.updatedAt : item.updatedAt + 1;
  return std::max(resolveNow(now), next);
}

// Sorting has to come first because std::unique removes only adjacent duplicates: b, a, b becomes
// a, b.
void normaliseTagIds(std::vector<ItemId>& tagIds) {
  std::sort(tagIds.begin(), tagIds.end(),
            [](const ItemId& a, const ItemId& b) { return utf8::compareUtf16(a, b) < 0; });
  tagIds.erase(std::unique(tagIds.begin(), tagIds.end()), tagIds.end());
}

// Null means the key is absent, which differs from a key holding JSON null. The pointer refers
// into the object and is valid only while that object is left unchanged.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Also false for an absent member, so callers can pass the result of member() unchecked. Only
// floats can be infinite or NaN.
bool isFiniteNumber(const Json* value) {
  return value && value->is_number() && (!value->is_number_float() || std::isfinite(value->get<double>()));
}

bool isText(const Json* value) { return value && value->is_string(); }
bool isNullOrText(const Json* value) { return value && (value->is_null() || value->is_string()); }

// Times and sizes are integers here; a value written with a fraction or beyond the int64
// range by another writer is cut to the nearest representable integer toward zero.
std::int64_t toInt64(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // nlohmann reports unsigned numbers as integers too, so they are excluded here and clamped in
  // the next branch.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  // Truncation goes toward zero on both sides: 1.9 gives 1 and -1.9 gives -1.
  const double d = std::trunc(value.get<double>());
  // As a double this literal is 2^63, the first value that no longer fits, so >= is needed. The
  // lower bound -2^63 is exact.
  if (d >= 9223372036854775807.0) return kMax;
  if (d <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(d);
}

// Dereferences without a check; callers must have tested the member with isText first, as those of
// nullableText must with isNullOrText.
std::string text(const Json* value) { return value->get<std::string>(); }

std::optional<ItemId> nullableText(const Json* value) {
  if (value->is_null()) return std::nullopt;
  return value->get<std::string>();
}

// Used for the error message only: an absent type reads "undefined", a string appears without
// quotes, and anything else as JSON, such as 7 or null.
std::string typeAsText(const Json* type) {
  if (!type) return "undefined";
  if (type->is_string()) return type->get<std::string>();
  return compactJson(*type);
}

}  // namespace

const char* itemTypeName(ItemType type) {
  switch (type) {
    case ItemType::Note:
      return "note";
    case ItemType::Notebook:
      return "notebook";
    case ItemType::Tag:
      return "tag";
    case ItemType::Resource:
      return "resource";
  }
  // Reached only if the enum holds a value outside its named cases.
  return "note";
}

// Produces a random (version 4) UUID in lower case. The crypto library is initialised before its
// random generator is used.
ItemId newItemId() {
  initCrypto();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Puts the version 4 into the high half of byte 6 (0xFF becomes 0x4F); the next line sets the
  // top bits of byte 8 to 10, the variant (0xFF becomes 0xBF).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  ItemId id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Two digits per byte put these dashes at text positions 8, 13, 18 and 23, the places isItemId
    // checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0xF]);
  }
  return id;
}

// Checks the shape only: upper-case digits are refused, while the version and variant bits are not
// looked at.
bool isItemId(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// This is wall-clock time and can jump backwards; bumpedUpdatedAt makes up for that when items
// change.
std::int64_t currentTimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

Item newItem(ItemType type, const NewItemOptions& options) {
  Item item;
  item.id = options.id ? *options.id : newItemId();
  item.type = type;
  // One reading of the clock serves both fields, so a new item starts with equal times.
  item.createdAt = item.updatedAt = resolveNow(options.now);
  return item;
}

}  // namespace

Item newNote(NoteFields fields, const NewItemOptions& options) {
  Item item = newItem(ItemType::Note, options);
  item.notebookId = std::move(fields.notebookId);
  item.title = std::move(fields.title);
  item.body = std::move(fields.body);
  item.tagIds = std::move(fields.tagIds);
  // parseItem normalises in the same way, so a new note and its parsed copy hold the same list.
  normaliseTagIds(item.tagIds);
  item.trashedAt = fields.trashedAt;
  item.trashId = std::move(fields.trashId);
  item.pinnedAt = fields.pinnedAt;
  return item;
}

Item newNotebook(NotebookFields fields, const NewItemOptions& options) {
  Item item = newItem(ItemType::Notebook, options);
  item.parentId = std::move(fields.parentId);
  item.title = std::move(fields.title);
  item.trashedAt = fields.trashedAt;
  item.trashId = std::move(fields.trashId);
  return item;
}

Item newTag(TagFields fields, const NewItemOptions& options) {
  Item item = newItem(ItemType::Tag, options);
  item.name = std::move(fields.name);
  return item;
}

Item newResource(ResourceFields fields, const NewItemOptions& options) {
  Item item = newItem(ItemType::Resource, options);
  item.blobId = std::move(fields.blobId);
  item.mime = std::move(fields.mime);
  item.size = fields.size;
  item.filename = std::move(fields.filename);
  return item;
}

// The patch is shallow: each of its keys replaces the whole old value, so a new tagIds array
// supplants the old one and is not merged with it. A value of the wrong type makes parseItem
// throw, and the given item stays as it was.
Item applyUpdate(const Item& item, const nlohmann::ordered_json& patch, std::optional<std::int64_t> now) {
  if (!patch.is_object()) throw MalformedDataError("patch is not an object");
  Json merged = itemToJson(item);
  for (auto it = patch.begin(); it != patch.end(); ++it) merged[it.key()] = it.value();
  // Set after the patch has been merged, so an updatedAt inside the patch has no effect.
  merged["updatedAt"] = bumpedUpdatedAt(item, now);
  // parseItem drops the optional fields the patch set to null.
  return parseItem(merged);
}

// Keeps only identity, type and times; content, trash state and foreign fields are left behind.
// itemToJson still writes the type's own fields at their defaults, so the text of a tombstone has
// the members parseItem demands.
Item makeTombstone(const Item& item, std::optional<std::int64_t> now) {
  Item tombstone;
  tombstone.id = item.id;
  tombstone.type = item.type;
  tombstone.createdAt = item.createdAt;
  tombstone.updatedAt = bumpedUpdatedAt(item, now);
  tombstone.deleted = true;
  return tombstone;
}

// A tombstone does not count as trashed, even if trashedAt is set.
bool isTrashed(const Item& item) {
  return !item.deleted && (item.type == ItemType::Note || item.type == ItemType::Notebook) &&
         item.trashedAt.has_value();
}

// The order of insertion is the key order of compactItemJson, so moving a line changes those
// texts. The canonical form sorts its keys and is not affected.
nlohmann::ordered_json itemToJson(const Item& item) {
  const auto nullable = [](const std::optional<ItemId>& value) { return value ? Json(*value) : Json(nullptr); };
  Json json = Json::object();
  json["id"] = item.id;
  json["createdAt"] = item.createdAt;
  json["updatedAt"] = item.updatedAt;
  json["deleted"] = item.deleted;
  json["type"] = itemTypeName(item.type);
  switch (item.type) {
    case ItemType::Note:
      json["notebookId"] = nullable(item.notebookId);
      json["title"] = item.title;
      json["body"] = item.body;
      json["tagIds"] = item.tagIds;
      break;
    case ItemType::Notebook:
      json["parentId"] = nullable(item.parentId);
      json["title"] = item.title;
      break;
    case ItemType::Tag:
      json["name"] = item.name;
      break;
    case ItemType::Resource:
      json["blobId"] = item.blobId;
      json["mime"] = item.mime;
      json["size"] = item.size;
      json["filename"] = item.filename;
      break;
  }
  for (auto it = item.foreign.begin(); it != item.foreign.end(); ++it) {
    // The filter is repeated here because foreign can be filled by other means than parseItem,
    // which already leaves such nulls out.
    if (!isNullOptional(it.key(), it.value())) json[it.key()] = it.value();
  }
  const bool trashable = item.type == ItemType::Note || item.type == ItemType::Notebook;
  // Unset optional fields are left out instead of being written as null, so an item has one text
  // for "not trashed".
  if (trashable && item.trashedAt) json["trashedAt"] = *item.trashedAt;
  if (trashable && item.trashId) json["trashId"] = *item.trashId;
  if (item.type == ItemType::Note && item.pinnedAt) json["pinnedAt"] = *item.pinnedAt;
  return json;
}

std::string compactItemJson(const Item& item) { return compactJson(itemToJson(item)); }

std::string canonicalItemJson(const Item& item) { return canonicalJson(itemToJson(item)); }

// Equal fields give equal texts; comparing them first spares the two serialisations in
// the common case (the sync engine compares versions it copied itself).
bool sameItem(const Item& a, const Item& b) { return a == b || canonicalItemJson(a) == canonicalItemJson(b); }

// Common fields are checked before the type, so a broken item of unknown type is reported as
// malformed. An otherwise sound item with an unknown type gets the separate
// UnsupportedFormatError, which lets callers tell the two apart.
Item parseItem(const nlohmann::ordered_json& value) {
  if (!value.is_object()) throw MalformedDataError("item is not an object");
  const Json* id = member(value, "id");
  const Json* createdAt = member(value, "createdAt");
  const Json* updatedAt = member(value, "updatedAt");
  const Json* deleted = member(value, "deleted");
  if (!isText(id) || !isFiniteNumber(createdAt) || !isFiniteNumber(updatedAt) || !deleted || !deleted->is_boolean()) {
    throw MalformedDataError("malformed item");
  }
  const Json* typeValue = member(value, "type");
  const std::optional<ItemType> type =
      isText(typeValue) ? itemTypeFromName(typeValue->get_ref<const std::string&>()) : std::nullopt;
  if (!type) throw UnsupportedFormatError("unknown item type: " + typeAsText(typeValue));

  Item item;
  item.id = text(id);
  item.type = *type;
  item.createdAt = toInt64(*createdAt);
  item.updatedAt = toInt64(*updatedAt);
  item.deleted = deleted->get<bool>();

  switch (*type) {
    case ItemType::Note: {
      const Json* notebookId = member(value, "notebookId");
      const Json* title = member(value, "title");
      const Json* body = member(value, "body");
      const Json* tagIds = member(value, "tagIds");
      // An empty array passes, a missing one does not, and a single element that is no string
      // rejects the note.
      const bool tagsOk = tagIds && tagIds->is_array() &&
                          std::all_of(tagIds->begin(), tagIds->end(), [](const Json& t) { return t.is_string(); });
      if (!isNullOrText(notebookId) || !isText(title) || !isText(body) || !tagsOk) {
        throw MalformedDataError("malformed note");
      }
      item.notebookId = nullableText(notebookId);
      item.title = text(title);
      item.body = text(body);
      for (const Json& tag : *tagIds) item.tagIds.push_back(tag.get<std::string>());
      normaliseTagIds(item.tagIds);
      break;
    }
    case ItemType::Notebook: {
      const Json* parentId = member(value, "parentId");
      const Json* title = member(value, "title");
      if (!isNullOrText(parentId) || !isText(title)) throw MalformedDataError("malformed notebook");
      item.parentId = nullableText(parentId);
      item.title = text(title);
      break;
    }
    case ItemType::Tag: {
      const Json* name = member(value, "name");
      if (!isText(name)) throw MalformedDataError("malformed tag");
      item.name = text(name);
      break;
    }
    case ItemType::Resource: {
      const Json* blobId = member(value, "blobId");
      const Json* mime = member(value, "mime");
      const Json* size = member(value, "size");
      const Json* filename = member(value, "filename");
      if (!isText(blobId) || !isText(mime) || !isFiniteNumber(size) || !isText(filename)) {
        throw MalformedDataError("malformed resource");
      }
      item.blobId = text(blobId);
      item.mime = text(mime);
      item.size = toInt64(*size);
      item.filename = text(filename);
      break;
    }
  }

  const std::vector<std::string_view> known = knownKeys(*type);
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Example: a "color" on a tag is kept and written back, while "pinnedAt": null on a tag is
    // dropped. A non-null pinnedAt on a tag is kept as foreign.
    if (std::find(known.begin(), known.end(), it.key()) == known.end() && !isNullOptional(it.key(), it.value())) {
      item.foreign[it.key()] = it.value();
    }
  }

  // On a deleted item these fields are dropped altogether: they are not read here, and being known
  // keys of the type they did not go into foreign either.
  if (!item.deleted && (*type == ItemType::Note || *type == ItemType::Notebook)) {
    const Json* trashedAt = member(value, "trashedAt");
    const Json* trashId = member(value, "trashId");
    // Optional fields are read leniently: a trashedAt that is no number counts as absent and does
    // not reject the item.
    if (isFiniteNumber(trashedAt)) item.trashedAt = toInt64(*trashedAt);
    if (isText(trashId)) item.trashId = text(trashId);
    if (*type == ItemType::Note) {
      const Json* pinnedAt = member(value, "pinnedAt");
      if (isFiniteNumber(pinnedAt)) item.pinnedAt = toInt64(*pinnedAt);
    }
  }
  return item;
}

}  // namespace kn::core
