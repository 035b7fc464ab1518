/*
 * Checks the item functions mostly through JSON text. Text is read by parseItem, the item may then
 * go through applyUpdate or makeTombstone, and the result is compared member by member, as compact
 * or canonical text, or as a dump of its foreign fields. Canonical text is sorted by key, so it
 * pins which fields are written; compact text and the foreign dump also pin their order. Rejected
 * input is checked by exception class and exact message. Times are passed in wherever the expected
 * text holds a literal time, because the functions otherwise read the clock.
 */
#include "core/model/item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using Json = nlohmann::ordered_json;

// These two have the full ItemId form. Other tests use ids such as "n" or "b", which works because
// parseItem requires an id to be text but does not check its form.
const ItemId kNoteId = "0a1b2c3d-0000-4000-8000-00000000000a";
const ItemId kBookId = "0a1b2c3d-0000-4000-8000-00000000000b";

// The ordered JSON type keeps the keys as written, which the tests of foreign field order rely on;
// the library's default type would sort them.
Item parseText(const std::string& text) { return parseItem(Json::parse(text)); }

// In the 8-4-4-4-12 layout the hyphens sit at 8, 13, 18 and 23, so index 14 is the version digit
// and index 19 the variant digit, whose top two bits are 10: 8, 9, a or b. The form is asserted
// first so that a short id ends the test before it is indexed.
TEST(ItemId, FreshIdsAreVersion4AndDistinct) {
  std::set<ItemId> seen;
  for (int i = 0; i < 200; ++i) {
    const ItemId id = newItemId();
    ASSERT_TRUE(isItemId(id)) << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so 200 entries mean that no id came twice. Version 4 ids have 122
  // random bits, which makes a chance collision negligible.
  EXPECT_EQ(seen.size(), 200u);
}

// Each rejected text breaks one rule: upper-case digits, a last group of 11 digits, a digit in
// place of the first hyphen at the right total length, and a letter that is not a hex digit.
TEST(ItemId, PatternIsLowerCaseOnly) {
  EXPECT_TRUE(isItemId("0a1b2c3d-0000-4000-8000-00000000000a"));
  EXPECT_FALSE(isItemId("0A1B2C3D-0000-4000-8000-00000000000A"));
  EXPECT_FALSE(isItemId("0a1b2c3d-0000-4000-8000-00000000000"));
  EXPECT_FALSE(isItemId("0a1b2c3d00000-4000-8000-00000000000a"));
  EXPECT_FALSE(isItemId("0a1b2c3d-0000-4000-8000-00000000000g"));
}

// Pins the two kinds of empty field: notebookId and parentId are written as null, while an unset
// trashedAt, trashId or pinnedAt is left out altogether.
TEST(NewItem, DefaultsInCanonicalForm) {
  const NewItemOptions options{.id = "i", .now = 5};
  EXPECT_EQ(canonicalItemJson(newNote({}, options)),
            R"({"body":"","createdAt":5,"deleted":false,"id":"i","notebookId":null,"tagIds":[],)"
            R"("title":"","type":"note","updatedAt":5})");
  EXPECT_EQ(canonicalItemJson(newNotebook({}, options)),
            R"({"createdAt":5,"deleted":false,"id":"i","parentId":null,"title":"","type":"notebook","updatedAt":5})");
  EXPECT_EQ(canonicalItemJson(newTag({}, options)),
            R"({"createdAt":5,"deleted":false,"id":"i","name":"","type":"tag","updatedAt":5})");
  EXPECT_EQ(canonicalItemJson(newResource({.blobId = "b"}, options)),
            R"({"blobId":"b","createdAt":5,"deleted":false,"filename":"","id":"i",)"
            R"("mime":"application/octet-stream","size":0,"type":"resource","updatedAt":5})");
}

TEST(NewItem, FreshIdAndCurrentTimeWithoutOptions) {
  // Read before the note is made, so that it is a lower bound for createdAt. The later equality
  // needs both times to come from one value, since two clock reads could differ by a millisecond.
  const std::int64_t before = currentTimeMs();
  const Item note = newNote({.title = "t"});
  EXPECT_TRUE(isItemId(note.id));
  EXPECT_GE(note.createdAt, before);
  EXPECT_EQ(note.createdAt, note.updatedAt);
  EXPECT_FALSE(note.deleted);
}

// The first case sorts to a, b, b and then loses the repeat. A plain byte-wise string sort would
// pass it but fail the second case, where U+1F600 starts with the unit D83D, which is below FF21.
TEST(NewItem, TagIdsSortedByUtf16AndDeduplicated) {
  EXPECT_EQ(newNote({.tagIds = {"b", "a", "b"}}).tagIds, (std::vector<ItemId>{"a", "b"}));
  // U+FF21 (EF BC A1) sorts after U+1F600 (F0 9F 98 80) by UTF-16 units, before it by bytes.
  EXPECT_EQ(newNote({.tagIds = {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}}).tagIds,
            (std::vector<ItemId>{"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
}

TEST(ItemJson, KeyOrderOfTheStoredForm) {
  // The known keys are deliberately out of order and zz comes before aa. The stored form puts
  // known keys in fixed places but leaves zz, aa and the nested y, x as received.
  Item note = parseText(R"({"zz":1,"id":"n","type":"note","pinnedAt":7,"createdAt":1,"updatedAt":2,"deleted":false,
      "aa":{"y":1,"x":2},"notebookId":null,"title":"T","body":"B","tagIds":["t"],"trashId":"n","trashedAt":6})");
  EXPECT_EQ(compactItemJson(note),
            R"({"id":"n","createdAt":1,"updatedAt":2,"deleted":false,"type":"note","notebookId":null,"title":"T",)"
            R"("body":"B","tagIds":["t"],"zz":1,"aa":{"y":1,"x":2},"trashedAt":6,"trashId":"n","pinnedAt":7})");
  EXPECT_EQ(
      canonicalItemJson(note),
      R"({"aa":{"x":2,"y":1},"body":"B","createdAt":1,"deleted":false,"id":"n","notebookId":null,)"
      R"("pinnedAt":7,"tagIds":["t"],"title":"T","trashId":"n","trashedAt":6,"type":"note","updatedAt":2,"zz":1})");
  // Reading back what was written must give the same text, otherwise foreign fields would change
  // places each time an item is loaded and stored.
  const Item again = parseItem(itemToJson(note));
  EXPECT_EQ(compactItemJson(again), compactItemJson(note));
}

TEST(ItemJson, CanonicalTextIgnoresKeyOrderAndAbsentVersusNullOptionals) {
  // The two texts differ in key order, in tag order, which reading evens out, and in the three
  // null optionals of the second, which reading drops.
  const Item a = parseText(R"({"id":"n","type":"note","createdAt":1,"updatedAt":2,"deleted":false,
      "notebookId":null,"title":"T","body":"B","tagIds":["b","a"],"x":1,"y":2})");
  const Item b = parseText(R"({"y":2,"x":1,"tagIds":["a","b"],"body":"B","title":"T","notebookId":null,
      "pinnedAt":null,"trashedAt":null,"trashId":null,"deleted":false,"updatedAt":2,"createdAt":1,"type":"note","id":"n"})");
  EXPECT_EQ(canonicalItemJson(a), canonicalItemJson(b));
  EXPECT_TRUE(sameItem(a, b));
  EXPECT_NE(compactItemJson(a), compactItemJson(b));  // foreign order is still kept

  // Item is a value type, so changing a copy leaves the first item as it was. One foreign value or
  // one optional that is set is enough to make items differ.
  Item c = a;
  c.foreign["x"] = 3;
  EXPECT_FALSE(sameItem(a, c));
  Item d = a;
  d.pinnedAt = 9;
  EXPECT_FALSE(sameItem(a, d));
}

struct NullOptionalsRow {
  const char* name;
  const char* json;  // one item without any of trashedAt, trashId, pinnedAt
};

class NullOptionals : public ::testing::TestWithParam<NullOptionalsRow> {};

// Null stands for absent on every type, even where the names are not the type's own fields;
// otherwise two devices' copies of one tag would differ and be pushed or kept as a revision.
TEST_P(NullOptionals, ReadAndCompareAsAbsent) {
  const Json plain = Json::parse(GetParam().json);
  const Item expected = parseItem(plain);
  for (const char* key : {"trashedAt", "trashId", "pinnedAt"}) {
    // A new copy for each key, so that every null is tested alone.
    Json withNull = plain;
    withNull[key] = nullptr;
    const Item parsed = parseItem(withNull);
    // This is the field by field comparison, stricter than sameItem: a null left behind among the
    // foreign fields would fail here.
    EXPECT_EQ(parsed, expected) << key;
    EXPECT_EQ(compactItemJson(parsed), compactItemJson(expected)) << key;

    Item built = expected;
    // Puts the null into the item directly, past parseItem, so that the writer has to leave it out
    // by itself.
    built.foreign[key] = nullptr;
    EXPECT_EQ(canonicalItemJson(built), canonicalItemJson(expected)) << key;
    EXPECT_TRUE(sameItem(built, expected)) << key;
    EXPECT_EQ(parseItem(itemToJson(built)), expected) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, NullOptionals,
    ::testing::Values(
        NullOptionalsRow{"Note", R"({"id":"n","type":"note","createdAt":1,"updatedAt":2,"deleted":false,
            "notebookId":null,"title":"T","body":"B","tagIds":[],"x":1})"},
        NullOptionalsRow{"Notebook", R"({"id":"b","type":"notebook","createdAt":1,"updatedAt":2,"deleted":false,
            "parentId":null,"title":"T","x":1})"},
        NullOptionalsRow{"Tag", R"({"id":"t","type":"tag","createdAt":1,"updatedAt":2,"deleted":false,
            "name":"n","x":1})"},
        NullOptionalsRow{"Resource", R"({"id":"r","type":"resource","createdAt":1,"updatedAt":2,"deleted":false,
            "blobId":"b","mime":"m","size":1,"filename":"f","x":1})"},
        NullOptionalsRow{"DeletedTag", R"({"id":"t","type":"tag","createdAt":1,"updatedAt":2,"deleted":true,
            "name":""})"}),
    kn::testing::RowName());

// One input that parseItem must reject, with the class and the exact text of the error.
struct ParseFailure {
  const char* name;
  const char* json;
  bool unsupported;  // UnsupportedFormatError, else MalformedDataError
  const char* message;
};

class ParseItemFailure : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(ParseItemFailure, FailsWithItsMessage) {
  const ParseFailure& row = GetParam();
  const Json value = Json::parse(row.json);
  // The expected class depends on the row, while EXPECT_APP_ERROR takes it as a type written in
  // the code, so the two classes are caught by hand.
  try {
    parseItem(value);
    FAIL() << "parsed " << row.json;
  } catch (const UnsupportedFormatError& error) {
    EXPECT_TRUE(row.unsupported) << error.name();
    EXPECT_STREQ(error.what(), row.message);
  } catch (const MalformedDataError& error) {
    EXPECT_FALSE(row.unsupported) << error.name();
    EXPECT_STREQ(error.what(), row.message);
  }
}

// Macros, because adjacent string literals are joined only at compile time. This one ends with a
// comma; the next two do not, so a row that adds fields after them starts with a comma.
#define COMMON R"("id":"x","createdAt":1,"updatedAt":2,"deleted":false,)"
// Leaves out tagIds, so used alone it is the row for the missing field. Rows that add a second
// notebookId or body rely on the JSON parser letting the later value of a repeated key win.
#define NOTE R"("type":"note","notebookId":null,"title":"","body":"")"
// Leaves out size, which rows either add with a wrong type or leave missing.
#define RESOURCE R"("type":"resource","blobId":"b","mime":"m","filename":"f")"

// The rows also pin the order of the checks. CommonBeforeType has an unknown type and no times,
// and reports "malformed item"; only when the common fields are valid does an unknown type give
// the unsupported error, with a missing type shown as "undefined".
INSTANTIATE_TEST_SUITE_P(
    Table, ParseItemFailure,
    ::testing::Values(
        ParseFailure{"Array", "[]", false, "item is not an object"},
        ParseFailure{"Text", R"("note")", false, "item is not an object"},
        ParseFailure{"Null", "null", false, "item is not an object"},
        ParseFailure{"NoId", R"({"createdAt":1,"updatedAt":2,"deleted":false,"type":"tag","name":""})", false,
                     "malformed item"},
        ParseFailure{"NumericId", R"({"id":1,"createdAt":1,"updatedAt":2,"deleted":false,"type":"tag","name":""})",
                     false, "malformed item"},
        ParseFailure{"TextTime", R"({"id":"x","createdAt":"1","updatedAt":2,"deleted":false,"type":"tag","name":""})",
                     false, "malformed item"},
        ParseFailure{"NoUpdatedAt", R"({"id":"x","createdAt":1,"deleted":false,"type":"tag","name":""})", false,
                     "malformed item"},
        ParseFailure{"NumericDeleted", R"({"id":"x","createdAt":1,"updatedAt":2,"deleted":0,"type":"tag","name":""})",
                     false, "malformed item"},
        ParseFailure{"CommonBeforeType", R"({"id":"x","type":"folder"})", false, "malformed item"},
        ParseFailure{"NoteNumericNotebook", "{" COMMON NOTE R"(,"notebookId":5,"tagIds":[]})", false, "malformed note"},
        ParseFailure{"NoteWithoutTagIds", "{" COMMON NOTE "}", false, "malformed note"},
        ParseFailure{"NoteTextTagIds", "{" COMMON NOTE R"(,"tagIds":"a"})", false, "malformed note"},
        ParseFailure{"NoteNumericTag", "{" COMMON NOTE R"(,"tagIds":["a",1]})", false, "malformed note"},
        ParseFailure{"NoteNullBody", "{" COMMON NOTE R"(,"body":null,"tagIds":[]})", false, "malformed note"},
        ParseFailure{"NoteWithoutNotebookId", "{" COMMON R"("type":"note","title":"","body":"","tagIds":[]})", false,
                     "malformed note"},
        ParseFailure{"NotebookWithoutParent", "{" COMMON R"("type":"notebook","title":""})", false,
                     "malformed notebook"},
        ParseFailure{"NotebookNumericTitle", "{" COMMON R"("type":"notebook","parentId":null,"title":1})", false,
                     "malformed notebook"},
        ParseFailure{"TagNullName", "{" COMMON R"("type":"tag","name":null})", false, "malformed tag"},
        ParseFailure{"ResourceWithoutBlobId", "{" COMMON R"("type":"resource","mime":"m","size":1,"filename":"f"})",
                     false, "malformed resource"},
        ParseFailure{"ResourceTextSize", "{" COMMON RESOURCE R"(,"size":"1"})", false, "malformed resource"},
        ParseFailure{"ResourceWithoutSize", "{" COMMON RESOURCE "}", false, "malformed resource"},
        ParseFailure{"ResourceNullMime",
                     "{" COMMON R"("type":"resource","blobId":"b","mime":null,"size":1,"filename":"f"})", false,
                     "malformed resource"},
        ParseFailure{"FolderType", "{" COMMON R"("type":"folder"})", true, "unknown item type: folder"},
        ParseFailure{"NumericType", "{" COMMON R"("type":7})", true, "unknown item type: 7"},
        ParseFailure{"MissingType", R"({"id":"x","createdAt":1,"updatedAt":2,"deleted":false})", true,
                     "unknown item type: undefined"}),
    kn::testing::RowName());

#undef COMMON
#undef NOTE
#undef RESOURCE

TEST(ParseItem, ForeignFieldsKeptOptionalFieldsFiltered) {
  // A tag has no trashedAt, so even a valid time under that name is a foreign field: it is kept
  // and written back but does not make the tag trashed.
  const Item tag = parseText(R"({"id":"t","colour":"red","type":"tag","createdAt":1,"updatedAt":2,"deleted":false,
      "name":"n","trashedAt":5,"a":[1,{"b":null}]})");
  EXPECT_EQ(tag.foreign.dump(), R"({"colour":"red","trashedAt":5,"a":[1,{"b":null}]})");
  EXPECT_FALSE(tag.trashedAt);
  EXPECT_FALSE(isTrashed(tag));

  const Item notebook = parseText(R"({"id":"b","type":"notebook","createdAt":1,"updatedAt":2,"deleted":false,
      "parentId":"p","title":"T","pinnedAt":3,"trashedAt":4,"trashId":"b"})");
  EXPECT_EQ(notebook.foreign.dump(), R"({"pinnedAt":3})");
  EXPECT_FALSE(notebook.pinnedAt);
  EXPECT_EQ(notebook.trashedAt, 4);
  EXPECT_EQ(notebook.parentId, "p");
  EXPECT_TRUE(isTrashed(notebook));

  // An optional field of the wrong type is dropped, not moved to the foreign fields, and does not
  // fail the read or affect pinnedAt beside it.
  const Item note = parseText(R"({"id":"n","type":"note","createdAt":1,"updatedAt":2,"deleted":false,
      "notebookId":"b","title":"T","body":"B","tagIds":["b","a","b"],"trashedAt":"yesterday","trashId":5,"pinnedAt":8})");
  EXPECT_FALSE(note.trashedAt);
  EXPECT_FALSE(note.trashId);
  EXPECT_EQ(note.pinnedAt, 8);
  EXPECT_TRUE(note.foreign.empty());
  EXPECT_EQ(note.tagIds, (std::vector<ItemId>{"a", "b"}));
  EXPECT_FALSE(isTrashed(note));

  // On a tombstone the optionals go even when their types are right, while an unknown field stays.
  // makeTombstone differs here: it drops foreign fields too.
  const Item deleted = parseText(R"({"id":"n","type":"note","createdAt":1,"updatedAt":2,"deleted":true,
      "notebookId":null,"title":"","body":"","tagIds":[],"trashedAt":3,"trashId":"n","pinnedAt":4,"extra":true})");
  EXPECT_FALSE(deleted.trashedAt);
  EXPECT_FALSE(deleted.trashId);
  EXPECT_FALSE(deleted.pinnedAt);
  EXPECT_EQ(deleted.foreign.dump(), R"({"extra":true})");
  EXPECT_FALSE(isTrashed(deleted));
}

// JSON text cannot express infinity or NaN, so they are set on the parsed value. An optional time
// is then dropped like any value of the wrong type, but the required updatedAt fails the read.
TEST(ParseItem, NonFiniteNumbersAreNotNumbers) {
  Json value = itemToJson(newNote({}, {.id = "n", .now = 1}));
  value["pinnedAt"] = std::numeric_limits<double>::infinity();
  value["trashedAt"] = std::nan("");
  const Item note = parseItem(value);
  EXPECT_FALSE(note.pinnedAt);
  EXPECT_FALSE(note.trashedAt);
  value["updatedAt"] = std::nan("");
  EXPECT_APP_ERROR(parseItem(value), MalformedDataError, "malformed item");
}

TEST(ParseItem, TimesAndSizesAreIntegers) {
  // Fractions are cut towards zero, so -2.5 gives -2 and not -3. 1e300 has to be clamped before
  // conversion, as casting a double beyond the int64 range is undefined in C++.
  const Item resource = parseText(R"({"id":"r","type":"resource","createdAt":1.9,"updatedAt":-2.5,"deleted":false,
      "blobId":"b","mime":"m","size":1e300,"filename":"f"})");
  EXPECT_EQ(resource.createdAt, 1);
  EXPECT_EQ(resource.updatedAt, -2);
  EXPECT_EQ(resource.size, std::numeric_limits<std::int64_t>::max());
}

// The note is built anew for each test, so a test may change it. Its size and colour are not note
// fields and therefore land among the foreign fields, in that text order: colour, then size.
class ApplyUpdate : public ::testing::Test {
 protected:
  const std::int64_t now = 1'700'000'000'000;
  Item note = parseText(R"({"id":")" + kNoteId + R"(","type":"note","createdAt":100,"updatedAt":200,
      "deleted":false,"notebookId":")" +
                        kBookId + R"(","title":"T","body":"B","tagIds":["t1"],
      "colour":"red","pinnedAt":150,"size":3})");
};

TEST_F(ApplyUpdate, UpdatedAtNeverGoesBack) {
  EXPECT_EQ(applyUpdate(note, {{"title", "x"}}, now).updatedAt, now);
  // With the item ahead of the clock, max(now, updatedAt + 1) takes the second value, 3,600,001 ms
  // after now. At the int64 maximum the added 1 would overflow, so the time stays where it is.
  note.updatedAt = now + 3'600'000;  // an hour in the future
  EXPECT_EQ(applyUpdate(note, {{"title", "x"}}, now).updatedAt, now + 3'600'001);
  note.updatedAt = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(applyUpdate(note, Json::object(), now).updatedAt, std::numeric_limits<std::int64_t>::max());
}

TEST_F(ApplyUpdate, NullClearsOptionalsButNotNullableFields) {
  const Item unpinned = applyUpdate(note, {{"pinnedAt", nullptr}}, now);
  EXPECT_FALSE(unpinned.pinnedAt);
  EXPECT_EQ(itemToJson(unpinned).count("pinnedAt"), 0u);

  const Item unfiled = applyUpdate(note, {{"notebookId", nullptr}}, now);
  EXPECT_FALSE(unfiled.notebookId);
  // Asserted before the lookup below, because operator[] on a non-const JSON object adds a missing
  // key as null and the null check would then pass wrongly. The key must stay, since parseItem
  // rejects a note without notebookId.
  ASSERT_EQ(itemToJson(unfiled).count("notebookId"), 1u);
  EXPECT_TRUE(itemToJson(unfiled)["notebookId"].is_null());
  EXPECT_EQ(unfiled.pinnedAt, 150);
}

TEST_F(ApplyUpdate, NullRemovesOptionalNamesKeptAsForeignFields) {
  const Item notebook = parseText(R"({"id":"b","type":"notebook","createdAt":1,"updatedAt":2,"deleted":false,
      "parentId":null,"title":"T","pinnedAt":3,"keep":null})");
  // Only the names trashedAt, trashId and pinnedAt are removed by null, here even though pinnedAt
  // is foreign to a notebook. Under other names null is an ordinary value and is kept.
  const Item updated = applyUpdate(notebook, {{"pinnedAt", nullptr}, {"other", nullptr}}, now);
  EXPECT_EQ(updated.foreign.dump(), R"({"keep":null,"other":null})");
}

TEST_F(ApplyUpdate, OverlaysFieldsAndKeepsTheRest) {
  const Item trashed = applyUpdate(note, {{"trashedAt", now}, {"trashId", kBookId}}, now);
  EXPECT_TRUE(isTrashed(trashed));
  EXPECT_EQ(trashed.trashId, kBookId);
  EXPECT_EQ(trashed.title, "T");
  EXPECT_EQ(trashed.createdAt, 100);

  // Restoring clears both keys, as a patch changes only what it names: with trashedAt alone, the
  // old trashId would remain.
  const Item restored = applyUpdate(trashed, {{"trashedAt", nullptr}, {"trashId", nullptr}}, now + 1);
  EXPECT_FALSE(isTrashed(restored));
  EXPECT_FALSE(restored.trashId);

  const Item tagged = applyUpdate(note, {{"tagIds", {"z", "a", "z"}}}, now);
  EXPECT_EQ(tagged.tagIds, (std::vector<ItemId>{"a", "z"}));
}

TEST_F(ApplyUpdate, ForeignFieldsKeepTheirPlaceAndNewOnesFollow) {
  // colour is replaced where it stands and later is appended, although the patch lists them the
  // other way round. body is a known field, so it never enters the foreign ones.
  const Item updated = applyUpdate(note, {{"later", 1}, {"colour", "blue"}, {"body", "new"}}, now);
  EXPECT_EQ(updated.foreign.dump(), R"({"colour":"blue","size":3,"later":1})");
  EXPECT_EQ(updated.body, "new");
}

TEST_F(ApplyUpdate, PatchValuesAreValidated) {
  // The wrong value is found when the merged item is validated, hence a message about the note; a
  // patch that is not an object has its own message.
  EXPECT_APP_ERROR(applyUpdate(note, {{"title", 5}}, now), MalformedDataError, "malformed note");
  EXPECT_APP_ERROR(applyUpdate(note, Json::array({1}), now), MalformedDataError, "patch is not an object");
}

TEST(Tombstone, BlanksEveryFieldAndDropsExtras) {
  Item note = parseText(R"({"id":"n","type":"note","createdAt":100,"updatedAt":200,"deleted":false,
      "notebookId":"b","title":"T","body":"B","tagIds":["t"],"colour":"red","pinnedAt":1,"trashedAt":2,"trashId":"n"})");
  // The given time is earlier than the item's 200, so the result is max(150, 201) = 201 and the
  // tombstone stays newer than the item it replaces. With 999 the given time wins.
  const Item tomb = makeTombstone(note, 150);
  EXPECT_EQ(canonicalItemJson(tomb),
            R"({"body":"","createdAt":100,"deleted":true,"id":"n","notebookId":null,"tagIds":[],"title":"",)"
            R"("type":"note","updatedAt":201})");
  EXPECT_EQ(makeTombstone(note, 999).updatedAt, 999);

  // No time is given, so the clock sets createdAt and the expected text is built from the item.
  // mime must come out empty, not as the default of ResourceFields.
  const Item resource = newResource({.blobId = "b", .mime = "image/png", .size = 5, .filename = "f"}, {.id = "r"});
  EXPECT_EQ(canonicalItemJson(makeTombstone(resource, resource.updatedAt)),
            R"({"blobId":"","createdAt":)" + std::to_string(resource.createdAt) +
                R"(,"deleted":true,"filename":"","id":"r","mime":"","size":0,"type":"resource","updatedAt":)" +
                std::to_string(resource.updatedAt + 1) + "}");

  const Item notebook =
      newNotebook({.parentId = "p", .title = "T", .trashedAt = 3, .trashId = "x"}, {.id = "b", .now = 1});
  EXPECT_EQ(canonicalItemJson(makeTombstone(notebook, 10)),
            R"({"createdAt":1,"deleted":true,"id":"b","parentId":null,"title":"","type":"notebook","updatedAt":10})");
  const Item tag = newTag({.name = "n"}, {.id = "t", .now = 1});
  EXPECT_EQ(canonicalItemJson(makeTombstone(tag, 10)),
            R"({"createdAt":1,"deleted":true,"id":"t","name":"","type":"tag","updatedAt":10})");
  // Blanked means empty text and not a missing key, so a tombstone still passes the checks of the
  // reader.
  EXPECT_NO_THROW(parseItem(itemToJson(makeTombstone(tag, 10))));
}

TEST(IsTrashed, OnlyLiveNotesAndNotebooks) {
  Item note = newNote({.trashedAt = 5, .trashId = "n"});
  EXPECT_TRUE(isTrashed(note));
  note.deleted = true;
  EXPECT_FALSE(isTrashed(note));
  // Presence decides, not the value: a time of 0 counts as trashed, while a trashId without
  // trashedAt does not.
  EXPECT_TRUE(isTrashed(newNotebook({.trashedAt = 0})));
  EXPECT_FALSE(isTrashed(newNotebook({.trashId = "x"})));
  Item tag = newTag({});
  tag.trashedAt = 5;  // not a field of tags: never written, never trashed
  EXPECT_FALSE(isTrashed(tag));
  EXPECT_EQ(itemToJson(tag).count("trashedAt"), 0u);
}

}  // namespace
}  // namespace kn::core
