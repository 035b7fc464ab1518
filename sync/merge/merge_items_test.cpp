/*
 * Checks mergeItems rule by rule on three versions of one item: scalars, tags, the trash pair,
 * foreign fields, deletions, differing types and bodies. Versions starts all three from one item,
 * a test edits some of them, and merge() passes them on with a counting copyId callback. Remote is
 * the newer side by default, so a test that needs local to win raises its updatedAt first.
 * mergeTagIds and emptyItemLike are also called directly.
 */
#include "sync/merge/merge_items.h"

#include <string>

#include <gtest/gtest.h>

#include "sync/merge/conflict_copy_id.h"
#include "sync/merge/conflict_suffix.h"
#include "testing/row_name.h"

namespace kn::sync {
namespace {

using core::Item;

const core::ItemId kNoteId = "11111111-1111-4111-8111-111111111111";
const core::ItemId kNotebookA = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const core::ItemId kNotebookB = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
const core::ItemId kCopyId = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";

// The three versions of one note, all at the base's content until a test edits them.
struct Versions {
  Item base;
  Item local;
  Item remote;
  int copyIdCalls = 0;

  // A base at 1000 gives local 1010 and remote 1020, so a field edited on both sides goes to
  // remote as the newer side, not through the tie rule.
  explicit Versions(Item start) : base(start), local(start), remote(start) {
    local.updatedAt = base.updatedAt + 10;
    remote.updatedAt = base.updatedAt + 20;
  }

  MergeResult merge(bool withBase = true, std::optional<std::string> suffix = std::nullopt) {
    MergeOptions options;
    options.copyId = [this] {
      ++copyIdCalls;
      return kCopyId;
    };
    options.conflictSuffix = std::move(suffix);
    return mergeItems(withBase ? &base : nullptr, local, remote, options);
  }
};

Item baseNote() {
  return core::newNote({.notebookId = kNotebookA, .title = "Title", .body = "one\ntwo\nthree\nfour", .tagIds = {"a"}},
                       {.id = kNoteId, .now = 1000});
}

TEST(MergeItems, EditsOfDifferentFieldsCombine) {
  Versions v(baseNote());
  v.local.title = "Local title";
  v.local.createdAt = 900;
  v.remote.notebookId = kNotebookB;
  const MergeResult result = v.merge();
  EXPECT_EQ(result.merged.title, "Local title");
  EXPECT_EQ(result.merged.notebookId, kNotebookB);
  EXPECT_EQ(result.merged.updatedAt, v.remote.updatedAt);
  EXPECT_EQ(result.merged.createdAt, 900);
  EXPECT_FALSE(result.conflictCopy);
  EXPECT_EQ(v.copyIdCalls, 0);
}

// One scalar field of one item type, reached through `set` and `get` so that one loop can test
// them all. `get` turns the value into text, an absent id into "null", so results compare as
// strings.
struct ScalarCase {
  const char* name;
  Item start;
  std::function<void(Item&, const std::string&)> set;
  std::function<std::string(const Item&)> get;
};

// The size row stores the length of the text it is given: "local-value" becomes 11 and
// "remote-value-longer" 19. The two texts must differ in length, or that row could not tell the
// sides apart.
std::vector<ScalarCase> scalarCases() {
  Item resource =
      core::newResource({.blobId = std::string(64, 'a'), .size = 3, .filename = "a.txt"}, {.id = kNoteId, .now = 1000});
  return {
      {"noteTitle", baseNote(), [](Item& i, const std::string& s) { i.title = s; },
       [](const Item& i) { return i.title; }},
      {"noteNotebook", baseNote(), [](Item& i, const std::string& s) { i.notebookId = s; },
       [](const Item& i) { return i.notebookId.value_or("null"); }},
      {"notebookParent", core::newNotebook({.title = "nb"}, {.id = kNoteId, .now = 1000}),
       [](Item& i, const std::string& s) { i.parentId = s; },
       [](const Item& i) { return i.parentId.value_or("null"); }},
      {"tagName", core::newTag({.name = "tag"}, {.id = kNoteId, .now = 1000}),
       [](Item& i, const std::string& s) { i.name = s; }, [](const Item& i) { return i.name; }},
      {"resourceMime", resource, [](Item& i, const std::string& s) { i.mime = s; },
       [](const Item& i) { return i.mime; }},
      {"resourceSize", resource, [](Item& i, const std::string& s) { i.size = static_cast<std::int64_t>(s.size()); },
       [](const Item& i) { return std::string(static_cast<std::size_t>(i.size), 'x'); }},
  };
}

TEST(MergeItems, SameScalarFieldGoesToTheNewerSideAndToRemoteOnATie) {
  struct Timing {
    std::int64_t local, remote;
    bool localWins;
  };
  for (const ScalarCase& c : scalarCases()) {
    for (const Timing t : {Timing{2000, 1500, true}, Timing{1500, 2000, false}, Timing{2000, 2000, false}}) {
      SCOPED_TRACE(std::string(c.name) + " local " + std::to_string(t.local) + " remote " + std::to_string(t.remote));
      Versions v(c.start);
      c.set(v.local, "local-value");
      c.set(v.remote, "remote-value-longer");
      v.local.updatedAt = t.local;
      v.remote.updatedAt = t.remote;
      const MergeResult result = v.merge();
      EXPECT_EQ(c.get(result.merged), c.get(t.localWins ? v.local : v.remote));
      // The field only one side changed is taken whichever side is newer.
      Versions one(c.start);
      // Remote still equals the base here, so local's value must survive even at 1500 against
      // 2000.
      c.set(one.local, "local-value");
      one.local.updatedAt = t.local;
      one.remote.updatedAt = t.remote;
      EXPECT_EQ(c.get(one.merge().merged), c.get(one.local));
    }
  }
}

TEST(MergeItems, WithoutBaseEmptyFieldsTakeTheOtherSide) {
  Versions v(baseNote());
  // An empty field matches the empty base used when none is given and so counts as unchanged:
  // remote's title and notebook fill local's gaps. In the other direction remote's empty body does
  // not wipe local's, though remote is newer by 10.
  v.local.title = "";
  v.local.notebookId.reset();
  v.remote.title = "Remote";
  v.remote.body = "";
  const MergeResult result = v.merge(/*withBase=*/false);
  EXPECT_EQ(result.merged.title, "Remote");
  EXPECT_EQ(result.merged.notebookId, kNotebookA);
  EXPECT_EQ(result.merged.body, v.local.body);
  EXPECT_FALSE(result.conflictCopy);

  Versions titles(baseNote());
  titles.local.title = "Mine";
  titles.remote.title = "Theirs";
  titles.local.updatedAt = titles.remote.updatedAt + 1;
  EXPECT_EQ(titles.merge(false).merged.title, "Mine");
}

TEST(MergeItems, TagAdditionsCombineAndRemovalsWin) {
  Versions v(baseNote());
  // Local adds c and remote drops a, which turns {a, b} into {b, c}. Tag a goes although local
  // still lists it, since local only kept what the base had.
  v.base.tagIds = {"a", "b"};
  v.local.tagIds = {"a", "b", "c"};
  v.remote.tagIds = {"b"};
  EXPECT_EQ(v.merge().merged.tagIds, (std::vector<core::ItemId>{"b", "c"}));

  EXPECT_EQ(mergeTagIds({}, {"z", "b"}, {"a", "b"}), (std::vector<core::ItemId>{"a", "b", "z"}));
  EXPECT_EQ(mergeTagIds({"a", "b"}, {"b"}, {"a"}), (std::vector<core::ItemId>{}));
  // Sorted by UTF-16 code units: U+1F600 (surrogates D83D DE00) before U+FF21, unlike
  // code point or UTF-8 byte order.
  EXPECT_EQ(mergeTagIds({}, {"\xEF\xBC\xA1"}, {"\xF0\x9F\x98\x80"}),
            (std::vector<core::ItemId>{"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}));
}

TEST(MergeItems, TrashPairMovesWholeAndPinHasItsOwnChoice) {
  Versions v(baseNote());
  v.local.trashedAt = 5000;
  v.local.trashId = kNoteId;
  v.remote.pinnedAt = 6000;
  MergeResult result = v.merge();
  EXPECT_EQ(result.merged.trashedAt, 5000);
  EXPECT_EQ(result.merged.trashId, kNoteId);
  EXPECT_EQ(result.merged.pinnedAt, 6000);

  // Both trashed: the newer side's pair, never a mix of the two.
  Versions both(baseNote());
  both.local.trashedAt = 5000;
  both.local.trashId = kNoteId;
  both.remote.trashedAt = 4000;
  both.remote.trashId = kNotebookA;
  both.local.updatedAt = both.remote.updatedAt + 1;
  result = both.merge();
  EXPECT_EQ(result.merged.trashedAt, 5000);
  EXPECT_EQ(result.merged.trashId, kNoteId);
  // With equal times the pair comes from remote although its trashedAt of 4000 is the earlier one:
  // the choice goes by updatedAt, not by the trash time.
  both.local.updatedAt = both.remote.updatedAt;
  result = both.merge();
  EXPECT_EQ(result.merged.trashedAt, 4000);
  EXPECT_EQ(result.merged.trashId, kNotebookA);

  // A restore on one side against an untouched trash on the other removes the fields.
  Versions restore(baseNote());
  // All three versions start trashed and pinned, so each reset below is a change against the base.
  // Were the base without these fields, a missing value would count as unchanged and the other
  // side's would return.
  restore.base.trashedAt = restore.local.trashedAt = restore.remote.trashedAt = 3000;
  restore.base.trashId = restore.local.trashId = restore.remote.trashId = kNoteId;
  restore.base.pinnedAt = restore.local.pinnedAt = restore.remote.pinnedAt = 2000;
  restore.local.trashedAt.reset();
  restore.local.trashId.reset();
  restore.remote.pinnedAt.reset();
  result = restore.merge();
  EXPECT_FALSE(result.merged.trashedAt);
  EXPECT_FALSE(result.merged.trashId);
  EXPECT_FALSE(result.merged.pinnedAt);
  EXPECT_EQ(core::compactItemJson(result.merged).find("trashedAt"), std::string::npos);
}

TEST(MergeItems, ForeignFieldsMergeByTheirJsonText) {
  Versions v(baseNote());
  // By key: `kept` is equal everywhere; local removed `dropped` and remote left it alone, so it
  // goes; both sides changed `both`, and remote is newer by 10; `added` is new on remote only.
  v.base.foreign = {{"kept", 1}, {"dropped", {{"x", 1}}}, {"both", "b"}};
  v.local.foreign = {{"kept", 1}, {"both", "local"}};
  v.remote.foreign = {{"kept", 1}, {"dropped", {{"x", 1}}}, {"both", "remote"}, {"added", true}};
  const MergeResult result = v.merge();
  const nlohmann::ordered_json expected = {{"kept", 1}, {"both", "remote"}, {"added", true}};
  EXPECT_EQ(result.merged.foreign, expected);

  // Without a base, B carries local's foreign fields: remote's value of a shared key wins.
  Versions noBase(baseNote());
  noBase.local.foreign = {{"shared", 1}};
  noBase.remote.foreign = {{"shared", 2}};
  // Local is newer by 5 and still loses, because its value 1 equals the base's and so counts as
  // unchanged.
  noBase.local.updatedAt = noBase.remote.updatedAt + 5;
  EXPECT_EQ(noBase.merge(false).merged.foreign["shared"], 2);
}

struct DeletionRow {
  const char* name;
  bool localDeleted;
  bool remoteDeleted;
  bool otherSideEdited;  // content change, not just a newer updatedAt
  bool withBase;
  // Remote expects the received item together with its updatedAt. LocalWithMergedTimes expects
  // local's content, live or tombstone, with the later updatedAt and a createdAt of 800.
  enum { Remote, LocalWithMergedTimes } expect;
};

class Deletions : public ::testing::TestWithParam<DeletionRow> {};

TEST_P(Deletions, FollowTheirRules) {
  const DeletionRow& row = GetParam();
  Versions v(baseNote());
  v.local.createdAt = 800;
  if (row.localDeleted) v.local = core::makeTombstone(v.local, v.local.updatedAt);
  if (row.remoteDeleted) v.remote = core::makeTombstone(v.remote, v.remote.updatedAt);
  // A reference, so that the edit below reaches the version under test. When both are deleted it
  // names remote, and the check of `deleted` keeps a body edit out of the tombstone.
  Item& other = row.localDeleted ? v.remote : v.local;
  if (row.otherSideEdited && !other.deleted) other.body += "\nedited";
  if (!row.localDeleted) v.local.updatedAt = v.remote.updatedAt + 100;  // the deletion stands even when older

  const MergeResult result = v.merge(row.withBase);
  EXPECT_FALSE(result.conflictCopy);
  if (row.expect == DeletionRow::Remote) {
    EXPECT_TRUE(core::sameItem(result.merged, v.remote)) << core::compactItemJson(result.merged);
    EXPECT_EQ(result.merged.updatedAt, v.remote.updatedAt);
  } else {
    // In the row where remote was only touched, local's tombstone is 10 older than remote; it
    // still stands, but takes over remote's updatedAt.
    Item expected = v.local;
    expected.updatedAt = std::max(v.local.updatedAt, v.remote.updatedAt);
    expected.createdAt = 800;
    EXPECT_TRUE(core::sameItem(result.merged, expected)) << core::compactItemJson(result.merged);
  }
}

// A content edit revives a deleted item, a newer updatedAt alone does not. Without a base the live
// remote is compared with empty content, so its unedited title and body count as an edit and it
// revives.
INSTANTIATE_TEST_SUITE_P(
    MergeItems, Deletions,
    ::testing::Values(
        DeletionRow{"localDeletedRemoteEditedRevives", true, false, true, true, DeletionRow::Remote},
        DeletionRow{"localDeletedRemoteTouchedStays", true, false, false, true, DeletionRow::LocalWithMergedTimes},
        DeletionRow{"localDeletedWithoutBaseRevives", true, false, false, false, DeletionRow::Remote},
        DeletionRow{"remoteDeletedLocalEditedRevives", false, true, true, true, DeletionRow::LocalWithMergedTimes},
        DeletionRow{"remoteDeletedLocalTouchedStays", false, true, false, true, DeletionRow::Remote},
        DeletionRow{"bothDeletedGivesRemoteTombstone", true, true, false, true, DeletionRow::Remote}),
    kn::testing::RowName());

TEST(MergeItems, DifferentTypesUnderOneIdTakeTheRemoteItem) {
  Versions v(baseNote());
  // Remote is made at 500, older than local, so the result cannot come from the newer-side rule.
  v.remote = core::newTag({.name = "now a tag"}, {.id = kNoteId, .now = 500});
  const MergeResult result = v.merge();
  EXPECT_TRUE(core::sameItem(result.merged, v.remote));
}

TEST(MergeItems, OverlappingBodyEditsKeepLocalAndCopyRemote) {
  Versions v(baseNote());
  // Both sides insert a line after "one", at the same place in the base, so nothing tells which
  // should come first and the merge has to report a conflict.
  v.local.body = "one\nlocal line\ntwo\nthree\nfour";
  v.remote.body = "one\nremote line\ntwo\nthree\nfour";
  v.remote.title = "Remote title";
  v.remote.tagIds = {"a", "r"};
  v.remote.pinnedAt = 7000;
  v.remote.foreign = {{"colour", "red"}};
  v.local.notebookId = kNotebookB;

  const MergeResult result = v.merge(true, " (conflict)");
  EXPECT_EQ(result.merged.body, v.local.body);
  EXPECT_EQ(v.copyIdCalls, 1);
  ASSERT_TRUE(result.conflictCopy);
  const Item& copy = *result.conflictCopy;
  EXPECT_EQ(copy.id, kCopyId);
  EXPECT_EQ(copy.type, core::ItemType::Note);
  EXPECT_FALSE(copy.deleted);
  EXPECT_EQ(copy.createdAt, v.remote.updatedAt);
  EXPECT_EQ(copy.updatedAt, v.remote.updatedAt);
  EXPECT_EQ(copy.notebookId, kNotebookB);  // the merged notebook
  EXPECT_EQ(copy.title, "Remote title (conflict)");
  EXPECT_EQ(copy.body, v.remote.body);
  EXPECT_EQ(copy.tagIds, v.remote.tagIds);
  EXPECT_FALSE(copy.pinnedAt);
  EXPECT_TRUE(copy.foreign.empty());

  // No suffix is given now, so the default is appended. This second merge raises copyIdCalls to 2,
  // which is why the count is checked above.
  EXPECT_EQ(v.merge().conflictCopy->title, "Remote title (конфликт)");
}

TEST(MergeItems, NonOverlappingBodyEditsMergeWithoutCopy) {
  Versions v(baseNote());
  v.local.body = "ONE\ntwo\nthree\nfour";
  v.remote.body = "one\ntwo\nthree\nFOUR";
  const MergeResult result = v.merge();
  EXPECT_EQ(result.merged.body, "ONE\ntwo\nthree\nFOUR");
  EXPECT_FALSE(result.conflictCopy);
  EXPECT_EQ(v.copyIdCalls, 0);
}

// Two devices with different local edits meet the same remote version: one copy id, so
// the server ends up with one copy; only notebook and suffix language may differ.
TEST(MergeItems, ConflictCopyIsTheSameNoteOnEveryDevice) {
  Versions first(baseNote());
  first.remote.body = "remote\nbody";
  // Copied after the remote body is set, so both devices hold the same base and remote and differ
  // only in the local edits that follow.
  Versions second = first;
  first.local.body = "first device";
  first.local.notebookId = kNotebookB;
  second.local.body = "second device";

  const auto mergeOn = [](Versions& v, i18n::Language language) {
    MergeOptions options;
    // Derives the id from each device's own versions; a fixed id such as kCopyId would make the
    // two equal whatever the inputs.
    options.copyId = [&v] { return conflictCopyId(v.local, v.remote); };
    options.conflictSuffix = conflictSuffix(language);
    return mergeItems(&v.base, v.local, v.remote, options);
  };
  const MergeResult a = mergeOn(first, i18n::Language::En);
  const MergeResult b = mergeOn(second, i18n::Language::Ru);
  ASSERT_TRUE(a.conflictCopy && b.conflictCopy);
  EXPECT_EQ(a.conflictCopy->id, b.conflictCopy->id);
  EXPECT_EQ(a.conflictCopy->body, b.conflictCopy->body);
  EXPECT_EQ(a.conflictCopy->title, "Title (conflict)");
  EXPECT_EQ(b.conflictCopy->title, "Title (конфликт)");
  EXPECT_EQ(a.conflictCopy->notebookId, kNotebookB);
  EXPECT_EQ(b.conflictCopy->notebookId, kNotebookA);
}

TEST(MergeItems, EmptyItemLikeKeepsForeignFieldsAndEmptiesContent) {
  // The fields that have to be cleared get a value first, or a fresh note could pass these checks
  // without any work being done. `deleted` is set to show that the result comes out live.
  Item note = baseNote();
  note.deleted = true;
  note.trashedAt = 1;
  note.trashId = kNoteId;
  note.pinnedAt = 2;
  note.foreign = {{"colour", "red"}};
  const Item empty = emptyItemLike(note);
  EXPECT_FALSE(empty.deleted);
  EXPECT_EQ(empty.id, note.id);
  EXPECT_EQ(empty.foreign, note.foreign);
  EXPECT_FALSE(empty.notebookId || empty.trashedAt || empty.trashId || empty.pinnedAt);
  EXPECT_TRUE(empty.title.empty() && empty.body.empty() && empty.tagIds.empty());
}

}  // namespace
}  // namespace kn::sync
