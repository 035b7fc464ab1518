/*
 * Checks the repository's rules for notes, tags and notebooks: when an edit keeps a revision, what
 * a write does to an entry's base and pending change, what may be deleted, and how names and trees
 * are ordered. Tests start from a fresh RepoHost, act through its repository and read the result
 * back from there or from the store. Its clock moves when a test advances it, so time limits are
 * hit to the millisecond without waiting. States that a sync would leave, and broken notebook
 * links, are put straight into the store in a transaction.
 */
#include "core/repo/repository.h"

#include <gtest/gtest.h>

#include "core/repo/body_change.h"
#include "core/repo/repo_test_support.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using namespace repo_test;

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// ---- large body changes

struct LargeChangeRow {
  const char* name;
  std::string before;
  std::string after;
  bool large;
};

class LargeBodyChange : public ::testing::TestWithParam<LargeChangeRow> {};

TEST_P(LargeBodyChange, Decides) {
  EXPECT_EQ(isLargeBodyChange(GetParam().before, GetParam().after), GetParam().large);
}

const std::string kLong = repeat("0123456789", 200);  // 2000 units

// The rows pin down the rule: a change is large when the text lost between the common prefix and
// suffix is at least 500 units, or at least 10 units and half of the old body. So 10 of 20 counts,
// 10 of 21 is under half, and 9 of 9 is under ten. Added text does not count, as AppendOnly shows.
// In OverlapLimited the prefix takes all 10 letters and 20 of 30 are lost; a suffix counted over
// the same letters would leave only 10 of 30, which is not large.
INSTANTIATE_TEST_SUITE_P(
    Rows, LargeBodyChange,
    ::testing::Values(
        LargeChangeRow{"BlankBeforeNever", " \n\t", repeat("x", 900), false},
        LargeChangeRow{"BlankAfterAlways", "a", "  ", true},
        LargeChangeRow{"AppendOnly", kLong, kLong + repeat("y", 900), false},
        LargeChangeRow{"Replaced499", kLong, kLong.substr(0, 700) + repeat("y", 499) + kLong.substr(1199), false},
        LargeChangeRow{"Replaced500", kLong, kLong.substr(0, 700) + repeat("y", 500) + kLong.substr(1200), true},
        LargeChangeRow{"Removed600", kLong, kLong.substr(0, 700) + kLong.substr(1300), true},
        LargeChangeRow{"TenOfTwenty", "abcdefghijklmnopqrst", "abcdefghij", true},
        LargeChangeRow{"TenOfTwentyOne", "abcdefghijklmnopqrstu", "abcdefghijk", false},
        LargeChangeRow{"NineOfNine", "abcdefghi", "z", false},
        // Ten Cyrillic letters are 20 bytes but 10 UTF-16 units, of a 20-unit body.
        LargeChangeRow{"CountsUtf16Units", "абвгдежзийклмнопрсту", "абвгдежзий", true},
        // A repeated run: the suffix may not overlap the prefix.
        LargeChangeRow{"OverlapLimited", repeat("a", 30), repeat("a", 10), true}),
    kn::testing::RowName());

// ---- revisions

// One edit of a revision scenario: wait, then save a body (or title) seen as `seenBody`.
struct Edit {
  std::int64_t waitMs;
  std::optional<std::string> body;
  std::optional<std::string> title = {};
  std::optional<std::string> seenBody = {};  // given: the editor saw this body stored
  // The total kept for the note so far, not the number that this edit adds. It has no default, so
  // a row has to spell out the fields before it.
  std::size_t revisionsAfter;
};

struct RevisionRow {
  const char* name;
  std::string initialBody;
  std::vector<Edit> edits;
};

class Revisions : public ::testing::TestWithParam<RevisionRow> {
 protected:
  RepoHost h;
};

TEST_P(Revisions, KeptByTheRules) {
  const Item note = h.repo->createNote({.body = GetParam().initialBody});
  int step = 0;
  for (const Edit& edit : GetParam().edits) {
    h.time.advance(edit.waitMs);
    std::optional<SeenText> seen;
    // The title seen is given as empty, whatever is stored. That matches as long as a row leaves
    // the title alone; TitleOverwrite relies on the mismatch, since by its second edit the stored
    // title is "one".
    if (edit.seenBody) seen = SeenText{"", *edit.seenBody};
    h.repo->updateNote(note.id, NotePatch{.title = edit.title, .body = edit.body}, seen);
    EXPECT_EQ(h.revisions(note.id), edit.revisionsAfter) << "after edit " << step;
    ++step;
  }
}

// The ten minutes count from the last kept revision, not from the last edit. In
// ExactlyTenMinutesIsNotOlder the first edit keeps "start"; at exactly ten minutes nothing is
// added; one millisecond later the revision is older than ten minutes and a second is kept. A
// large change or an overwrite does not wait: LargeChangeAtOnce drops 600 units after one second,
// and in the overwrite row the editor saw "theirs" while "mine 12" was stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, Revisions,
    ::testing::Values(
        RevisionRow{"BlankNoteKeepsNoneThenFirstEditKeepsOne", "", {{0, "a", {}, {}, 0}, {1000, "ab", {}, {}, 1}}},
        RevisionRow{
            "FiveMinutesThenElevenMore",
            "start",
            {{0, "start 1", {}, {}, 1}, {5 * kMinute, "start 12", {}, {}, 1}, {11 * kMinute, "start 123", {}, {}, 2}}},
        RevisionRow{"ExactlyTenMinutesIsNotOlder",
                    "start",
                    {{0, "start 1", {}, {}, 1}, {10 * kMinute, "start 12", {}, {}, 1}, {1, "start 123", {}, {}, 2}}},
        RevisionRow{"LargeChangeAtOnce",
                    kLong,
                    {{0, kLong + "!", {}, {}, 1}, {1000, kLong.substr(0, 100) + kLong.substr(700) + "!", {}, {}, 2}}},
        RevisionRow{"OverwriteOfAChangeMadeElsewhere",
                    "mine",
                    {{0, "mine 1", {}, {}, 1},
                     {1000, "mine 12", {}, "mine 1", 1},  // saw what is stored: no overwrite
                     {1000, "mine 123", {}, "theirs", 2}}},
        RevisionRow{"TitleOverwrite", "text", {{0, {}, "one", {}, 1}, {1000, {}, "two", std::string("text"), 2}}}),
    kn::testing::RowName());

TEST(Repository, AnUnchangedPatchWritesNothing) {
  RepoHost h;
  const Item tag = h.repo->ensureTag("t");
  const Item note = h.repo->createNote({.title = "T", .body = "B", .tagIds = {tag.id}});
  // Moves the clock so that a write, if one happened, would show in updatedAt.
  h.time.advance(kDay);
  // Each field is given but equals what is stored. The notebookId holds an empty optional, which
  // asks for no notebook and is not the same as leaving the field out, and the doubled tag id
  // counts once.
  const Item same = h.repo->updateNote(
      note.id,
      NotePatch{.title = "T", .body = "B", .notebookId = std::optional<ItemId>{}, .tagIds = {{tag.id, tag.id}}});
  EXPECT_EQ(same.updatedAt, note.updatedAt);
  EXPECT_EQ(h.entry(note.id).current.updatedAt, note.updatedAt);
  EXPECT_EQ(h.revisions(note.id), 0u);
}

TEST(Repository, WritesKeepTheBaseAndTheExistingPendingChange) {
  RepoHost h;
  const Item note = h.repo->createNote({.body = "x"});
  StoreEntry created = h.entry(note.id);
  EXPECT_FALSE(created.base.has_value());
  ASSERT_TRUE(created.pending.has_value());
  EXPECT_FALSE(created.pending->changeId.has_value());

  // As if pushed once and acknowledged earlier.
  h.store->transact([&](StoreTransaction& tx) {
    // Entry as after a push: the server has revision 7 and change "c-1" has been sent. The edit
    // below must replace the current note alone; the base still has to say "x", and the change id
    // and the sent copy must survive.
    tx.put(note.id, StoreEntry{note, BaseRecord{7, note}, PendingChange{"c-1", {note}}});
  });
  h.time.advance(1000);
  h.repo->updateNote(note.id, NotePatch{.body = "y"});
  StoreEntry updated = h.entry(note.id);
  EXPECT_EQ(updated.current.body, "y");
  ASSERT_TRUE(updated.base.has_value());
  EXPECT_EQ(updated.base->rev, 7);
  EXPECT_EQ(updated.base->item.body, "x");
  ASSERT_TRUE(updated.pending.has_value());
  EXPECT_EQ(updated.pending->changeId, "c-1");
  EXPECT_EQ(updated.pending->sent.size(), 1u);

  // Acknowledged (no pending): the next write makes a fresh pending change.
  h.store->transact([&](StoreTransaction& tx) {
    tx.put(note.id, StoreEntry{updated.current, BaseRecord{8, updated.current}, std::nullopt});
  });
  // With no pending change to carry on, the write has to start one without an id or sent copies,
  // while base revision 8 stays.
  h.repo->setPinned(note.id, true);
  StoreEntry pinned = h.entry(note.id);
  ASSERT_TRUE(pinned.pending.has_value());
  EXPECT_FALSE(pinned.pending->changeId.has_value());
  EXPECT_TRUE(pinned.pending->sent.empty());
  EXPECT_EQ(pinned.base->rev, 8);
}

TEST(Repository, NoteOperationsRefuseWhatIsNotALiveNote) {
  RepoHost h;
  const Item tag = h.repo->ensureTag("t");
  const Item gone = h.repo->createNote({.body = "x"});
  h.repo->moveToTrash(gone.id);
  h.repo->deleteForever(gone.id);
  // An unknown id, an item of another type and a note deleted forever are refused with the same
  // message. The last one still has an entry in the store, so finding an entry is not enough to
  // accept it.
  for (const ItemId& id : {ItemId("missing"), tag.id, gone.id}) {
    expectError<NotFoundError>([&] { h.repo->updateNote(id, NotePatch{.body = "b"}); }, "note not found: " + id);
    expectError<NotFoundError>([&] { h.repo->setPinned(id, true); }, "note not found: " + id);
    expectError<NotFoundError>([&] { h.repo->restoreNoteVersion(id, "a", "b"); }, "note not found: " + id);
  }
  expectError<NotFoundError>([&] { h.repo->renameNotebook("missing", "x"); }, "item not found: missing");
}

TEST(Repository, PinningAndRestoringVersions) {
  RepoHost h;
  const Item note = h.repo->createNote({.title = "v1", .body = "one"});
  h.time.advance(1000);
  const Item pinned = h.repo->setPinned(note.id, true);
  EXPECT_EQ(pinned.pinnedAt, h.time.at.load());
  EXPECT_EQ(h.repo->setPinned(note.id, true).updatedAt, pinned.updatedAt);  // already pinned: unchanged
  EXPECT_FALSE(h.repo->setPinned(note.id, false).pinnedAt.has_value());

  // Counted here because the check below is about what the restore adds, whatever the earlier
  // steps have kept.
  const std::size_t before = h.revisions(note.id);
  EXPECT_EQ(h.repo->restoreNoteVersion(note.id, "v1", "one").title, "v1");  // the same: nothing kept
  EXPECT_EQ(h.revisions(note.id), before);
  const Item restored = h.repo->restoreNoteVersion(note.id, "v0", "zero");
  EXPECT_EQ(restored.body, "zero");
  const auto revisions = h.store->listRevisions(note.id);
  ASSERT_EQ(revisions.size(), before + 1);
  EXPECT_EQ(revisions.back().note.body, "one");  // the version being left
}

TEST(Repository, DeletingANoteForeverKeepsItsLastVersion) {
  RepoHost h;
  const Item note = h.repo->createNote({.body = "keep me"});
  h.repo->deleteNote(note.id);
  EXPECT_TRUE(isTrashed(*h.repo->get(note.id)));
  h.repo->deleteNote(note.id);  // already in the trash: nothing happens
  EXPECT_TRUE(h.repo->get(note.id).has_value());
  h.repo->deleteForever(note.id);
  EXPECT_FALSE(h.repo->get(note.id).has_value());
  // The entry outlives the deletion as a deleted marker, which get() hides and the store still
  // returns.
  EXPECT_TRUE(h.entry(note.id).current.deleted);
  const auto revisions = h.store->listRevisions(note.id);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].note.body, "keep me");

  const Item tag = h.repo->ensureTag("gone");
  h.repo->deleteNote(tag.id);  // not trashable: removed at once
  EXPECT_FALSE(h.repo->get(tag.id).has_value());
  h.repo->deleteNote("missing");  // ignored
}

// ---- deleteIfEmpty

struct EmptyRow {
  const char* name;
  // Runs between creating the note and deleteIfEmpty, and makes the one difference that the row is
  // about.
  std::function<void(RepoHost&, const Item& note, const Item& notebook, const Item& tag)> change;
  bool removed;
};

class DeleteIfEmpty : public ::testing::TestWithParam<EmptyRow> {};

TEST_P(DeleteIfEmpty, OnlyAnUntouchedBlankNote) {
  RepoHost h;
  const Item notebook = h.repo->createNotebook("nb");
  const Item tag = h.repo->ensureTag("t");
  const Item note = h.repo->createNote({.notebookId = notebook.id, .title = " ", .tagIds = {tag.id}});
  GetParam().change(h, note, notebook, tag);
  // The second argument is the notebook and tags that the note was created with; a note that no
  // longer matches them counts as touched. The tag is listed twice to show that repeats make no
  // difference.
  EXPECT_EQ(h.repo->deleteIfEmpty(note.id, {notebook.id, {tag.id, tag.id}}), GetParam().removed);
  // A note that is kept must still be found, and that includes the trashed one, which get()
  // returns as well.
  EXPECT_EQ(h.repo->get(note.id).has_value(), !GetParam().removed);
}

void nothing(RepoHost&, const Item&, const Item&, const Item&) {}

void withBase(RepoHost& h, const Item& note, const std::string& serverBody) {
  Item server = note;
  server.body = serverBody;
  // Leaves the current note blank and puts the text into the base alone, with nothing pending.
  // Deleting such a note would also lose what the server holds, so a base with text has to stop
  // it, while a base of just "\n" does not.
  h.store->transact([&](StoreTransaction& tx) {
    tx.put(note.id, StoreEntry{note, BaseRecord{1, server}, std::nullopt});
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteIfEmpty,
    ::testing::Values(
        EmptyRow{"Untouched", nothing, true},
        EmptyRow{"HasText",
                 [](RepoHost& h, const Item& n, const Item&, const Item&) { h.repo->updateNote(n.id, {.body = "x"}); },
                 false},
        EmptyRow{"Moved",
                 [](RepoHost& h, const Item& n, const Item&, const Item&) {
                   // Sets the field to "no notebook"; an empty outer optional would leave the note
                   // where it is.
                   h.repo->updateNote(n.id, {.notebookId = std::optional<ItemId>{}});
                 },
                 false},
        EmptyRow{"Untagged",
                 [](RepoHost& h, const Item& n, const Item&, const Item&) { h.repo->setNoteTags(n.id, {}); }, false},
        EmptyRow{"Pinned", [](RepoHost& h, const Item& n, const Item&, const Item&) { h.repo->setPinned(n.id, true); },
                 false},
        EmptyRow{"Trashed", [](RepoHost& h, const Item& n, const Item&, const Item&) { h.repo->moveToTrash(n.id); },
                 false},
        EmptyRow{"ServerCopyHasText",
                 [](RepoHost& h, const Item& n, const Item&, const Item&) { withBase(h, n, "server text"); }, false},
        EmptyRow{"ServerCopyBlank", [](RepoHost& h, const Item& n, const Item&, const Item&) { withBase(h, n, "\n"); },
                 true}),
    kn::testing::RowName());

// ---- tags

TEST(Repository, TagNamesFoldCaseAndSpaceInAnyScript) {
  RepoHost h;
  const Item note = h.repo->createNote({.body = "x"});
  // Six names give two tags: "work " folds into "Work", "РАБОТА" into "Работа", and the empty and
  // blank names are skipped. The spelling that comes first is the one stored.
  const Item tagged = h.repo->setNoteTags(note.id, {"Work", "work ", "", "  ", "Работа", "РАБОТА"});
  const std::vector<Item> tags = h.repo->listTags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "Work");
  EXPECT_EQ(tags[1].name, "Работа");
  EXPECT_EQ(tagged.tagIds.size(), 2u);

  EXPECT_EQ(h.repo->ensureTag("  wORK ").id, tags[0].id);
  EXPECT_EQ(h.repo->ensureTag("работа").id, tags[1].id);
  EXPECT_EQ(h.repo->ensureTag(" New ").name, "New");
  // A blank name is an error here, whereas setNoteTags passes over it.
  expectError<AppError>([&] { h.repo->ensureTag(" \t "); }, "empty tag name");
  EXPECT_EQ(h.repo->renameTag(tags[0].id, " Job ").name, "Job");
}

TEST(Repository, SetNoteTagsOnAMissingNoteCreatesNoTag) {
  RepoHost h;
  expectError<NotFoundError>([&] { h.repo->setNoteTags("missing", {"fresh"}); }, "note not found: missing");
  // The name "fresh" was new, so a tag left here would mean that the failed call had written part
  // of its work.
  EXPECT_TRUE(h.repo->listTags().empty());
}

TEST(Repository, DeletingATagTakesItOffTrashedNotesToo) {
  RepoHost h;
  const Item note = h.repo->createNote({.body = "a"});
  const Item trashed = h.repo->createNote({.body = "b"});
  h.repo->setNoteTags(note.id, {"t", "u"});
  h.repo->setNoteTags(trashed.id, {"t"});
  h.repo->moveToTrash(trashed.id);
  // The tag exists by now, so this looks up its id and creates nothing.
  const ItemId t = h.repo->ensureTag("t").id;
  h.repo->deleteTag(t);
  EXPECT_EQ(h.repo->get(note.id)->tagIds, std::vector<ItemId>{h.repo->ensureTag("u").id});
  EXPECT_TRUE(h.repo->get(trashed.id)->tagIds.empty());
  EXPECT_TRUE(isTrashed(*h.repo->get(trashed.id)));
  EXPECT_FALSE(h.repo->get(t).has_value());
}

// ---- notebooks

TEST(Repository, NotebookMovesRefuseCycles) {
  RepoHost h;
  const Item a = h.repo->createNotebook("a");
  const Item b = h.repo->createNotebook("b", a.id);
  const Item c = h.repo->createNotebook("c", b.id);
  // c lies below b, which lies below a, so this move would close a loop. The check has to follow
  // the whole chain of parents, as c's own parent is b and not a.
  expectError<AppError>([&] { h.repo->moveNotebook(a.id, c.id); }, "cannot move a notebook into itself");
  expectError<AppError>([&] { h.repo->moveNotebook(a.id, a.id); }, "cannot move a notebook into itself");
  expectError<NotFoundError>([&] { h.repo->moveNotebook(a.id, "missing"); }, "notebook not found: missing");
  expectError<NotFoundError>([&] { h.repo->createNotebook("x", "missing"); }, "notebook not found: missing");
  EXPECT_EQ(h.repo->get(a.id)->parentId, std::nullopt);

  EXPECT_EQ(h.repo->moveNotebook(c.id, std::nullopt).parentId, std::nullopt);
  // The same move that was refused above. With c at the top level the chain becomes c, a, b and
  // has no loop.
  EXPECT_EQ(h.repo->moveNotebook(a.id, c.id).parentId, c.id);  // c no longer below a
}

TEST(Repository, NotebookTreeSortsByTheLanguageAndLiftsOrphans) {
  RepoHost h;
  const Item root = h.repo->createNotebook("Root");
  for (const char* title : {"ель", "Ёж", "Жук", "banana", "Apple", "cherry"}) h.repo->createNotebook(title, root.id);
  const Item trashedParent = h.repo->createNotebook("trashed");
  const Item orphan = h.repo->createNotebook("orphan", trashedParent.id);
  // Only the parent goes: a note-less subtree member trashed alone earlier stays put.
  h.store->transact([&](StoreTransaction& tx) {
    // Trashes the parent by hand in the store, so that its child stays live under a trashed
    // notebook.
    Item trashed = applyUpdate(trashedParent, {{"trashedAt", kT0}, {"trashId", trashedParent.id}}, kT0);
    tx.put(trashed.id, StoreEntry{trashed, std::nullopt, PendingChange{}});
    // x and y point at each other.
    Item x = newNotebook({.parentId = "00000000-0000-4000-8000-00000000000y", .title = "x"},
                         {.id = "00000000-0000-4000-8000-00000000000x"});
    // The ids are fixed by hand because x has to name y as its parent before y exists.
    Item y = newNotebook({.parentId = x.id, .title = "y"}, {.id = "00000000-0000-4000-8000-00000000000y"});
    tx.put(x.id, StoreEntry{x, std::nullopt, PendingChange{}});
    tx.put(y.id, StoreEntry{y, std::nullopt, PendingChange{}});
  });

  auto titles = [](const std::vector<NotebookNode>& nodes) {
    std::vector<std::string> out;
    for (const NotebookNode& node : nodes) out.push_back(node.notebook.title);
    return out;
  };
  // Russian puts Cyrillic first and sorts ё with е, not after я as its code does.
  h.repo->setLanguage(i18n::Language::Ru);
  std::vector<NotebookNode> tree = h.repo->notebookTree();
  // The trashed notebook is missing and its child moves up to the top level. x and y have no way
  // up to a root, so a walk from the roots alone would lose them; both are listed at the top
  // instead.
  EXPECT_EQ(titles(tree), (std::vector<std::string>{"orphan", "Root", "x", "y"}));
  ASSERT_EQ(tree.size(), 4u);
  const NotebookNode& rootNode = tree[1];
  EXPECT_EQ(rootNode.depth, 0);
  // "Ёж" comes before "ель" because ё counts as е, which leaves ж against л to decide.
  EXPECT_EQ(titles(rootNode.children), (std::vector<std::string>{"Ёж", "ель", "Жук", "Apple", "banana", "cherry"}));
  for (const NotebookNode& child : rootNode.children) EXPECT_EQ(child.depth, 1);
  EXPECT_EQ(tree[0].notebook.id, orphan.id);
}

TEST(Repository, TagsSortCaseInsensitively) {
  RepoHost h;
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) h.repo->ensureTag(name);
  std::vector<std::string> names;
  for (const Item& tag : h.repo->listTags()) names.push_back(tag.name);
  // Plain byte order would put the capitals first: Alpha, Delta, beta, gamma.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
}

}  // namespace
}  // namespace kn::core
