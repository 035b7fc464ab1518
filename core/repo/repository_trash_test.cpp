/*
 * Exercises trashing, restoring, deleting and purging through a Repository, then the grouping
 * function directly on hand-made items. Several cases build the same Tree, act on one of its items
 * and read the outcome from returned counts, listTrash and freshly fetched items. The clock moves
 * when a test moves it, so steps whose times must differ have an advance between them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/repo/repo_test_support.h"
#include "core/repo/repository.h"
#include "testing/row_name.h"

namespace kn::core {
namespace {

using namespace repo_test;

// A notebook with two sub-notebooks and five notes spread over the three, plus a note
// outside it.
struct Tree {
  Item top, subA, subB, outside;
  std::vector<Item> notes;

  // The members are copies taken at creation. They serve as the expected state, while the current
  // one has to be fetched again by id.
  explicit Tree(Repository& repo) {
    top = repo.createNotebook("top");
    subA = repo.createNotebook("a", top.id);
    subB = repo.createNotebook("b", subA.id);
    // The order fixes the indexes the tests use: notes 0 and 1 lie in top, 2 in a, 3 and 4 in b.
    // So notes[4] stands for the deepest level.
    for (const Item* nb : {&top, &top, &subA, &subB, &subB})
      notes.push_back(repo.createNote({.notebookId = nb->id, .body = "n"}));
    outside = repo.createNote({.body = "outside"});
  }
};

TEST(Trash, ANotebookGoesWithItsSubtreeAndComesBackWhole) {
  RepoHost h;
  Tree tree(*h.repo);
  h.time.advance(1000);
  // Three notebooks and five notes make 8; the outside note is not touched.
  EXPECT_EQ(h.repo->moveToTrash(tree.top.id).count, 8);
  EXPECT_EQ(h.repo->moveToTrash(tree.top.id).count, 0);  // already there

  const std::vector<TrashEntry> trash = h.repo->listTrash();
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0].id, tree.top.id);
  EXPECT_EQ(trash[0].type, ItemType::Notebook);
  EXPECT_EQ(trash[0].itemCount, 8);
  EXPECT_EQ(trash[0].trashedAt, kT0 + 1000);
  EXPECT_EQ(trash[0].expiresAt, kT0 + 1000 + kTrashRetentionMs);
  // The trash count is in groups, not items: eight trashed items give 1. The total of 1 is the
  // outside note.
  EXPECT_EQ(h.repo->counts().trash, 1);
  EXPECT_EQ(h.repo->counts().total, 1);

  // A member restored as a root of its own brings its part: a, b and their three notes;
  // its parent is still in the trash, so a comes back at top level.
  EXPECT_EQ(h.repo->restore(tree.subA.id).size(), 5u);
  EXPECT_EQ(h.repo->get(tree.subA.id)->parentId, std::nullopt);
  EXPECT_EQ(h.repo->get(tree.subB.id)->parentId, tree.subA.id);
  EXPECT_EQ(h.repo->get(tree.notes[4].id)->notebookId, tree.subB.id);
  // Of the 8 items, 5 have left; top and its two direct notes remain under the old mark.
  EXPECT_EQ(h.repo->listTrash()[0].itemCount, 3);
  EXPECT_EQ(h.repo->restore(tree.top.id).size(), 3u);
  EXPECT_TRUE(h.repo->listTrash().empty());
  // Each note came back together with its own notebook, in one restore or the other, so none lost
  // its place.
  for (const Item& note : tree.notes) {
    const Item back = *h.repo->get(note.id);
    EXPECT_FALSE(back.trashedAt || back.trashId);
    EXPECT_EQ(back.notebookId, note.notebookId);
  }
  // Five notes and the outside one; the three notebooks are not part of this total.
  EXPECT_EQ(h.repo->counts().total, 6);
}

TEST(Trash, RestoringWholeGroupKeepsTheTree) {
  RepoHost h;
  Tree tree(*h.repo);
  h.repo->moveToTrash(tree.top.id);
  std::vector<ItemId> restored = h.repo->restore(tree.top.id);
  EXPECT_EQ(restored.size(), 8u);
  EXPECT_EQ(h.repo->get(tree.subB.id)->parentId, tree.subA.id);
  EXPECT_EQ(h.repo->notebookTree().size(), 1u);
  // A restore is a change like any other, so it leaves the entry with something pending.
  EXPECT_TRUE(h.entry(tree.notes[4].id).pending.has_value());
}

TEST(Trash, ANoteTrashedFirstStaysItsOwnGroup) {
  RepoHost h;
  Tree tree(*h.repo);
  const Item& early = tree.notes[0];
  h.repo->moveToTrash(early.id);
  h.time.advance(1000);
  // One less than the full 8, because the early note keeps its own trashId and trashedAt.
  EXPECT_EQ(h.repo->moveToTrash(tree.top.id).count, 7);
  std::vector<TrashEntry> trash = h.repo->listTrash();
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[0].id, tree.top.id);  // the later one first
  EXPECT_EQ(trash[1].id, early.id);
  EXPECT_EQ(trash[1].itemCount, 1);
  EXPECT_EQ(trash[1].restoreParentId, std::nullopt);  // its notebook is in the trash

  // Restoring it while its notebook is trashed puts it at top level.
  h.repo->restore(early.id);
  EXPECT_EQ(h.repo->get(early.id)->notebookId, std::nullopt);

  // Trashed early again, it comes back into the restored notebook.
  h.repo->updateNote(early.id, {.notebookId = std::optional<ItemId>{tree.top.id}});
  h.repo->moveToTrash(early.id);
  // The note is in top's subtree but carries another trashId, so this restore passes it by.
  EXPECT_EQ(h.repo->restore(tree.top.id).size(), 7u);
  EXPECT_TRUE(isTrashed(*h.repo->get(early.id)));
  // With top live again, the entry now names it as the place to return to.
  EXPECT_EQ(h.repo->listTrash()[0].restoreParentId, tree.top.id);
  h.repo->restore(early.id);
  EXPECT_EQ(h.repo->get(early.id)->notebookId, tree.top.id);
}

TEST(Trash, RestoreIntoADeletedParentGoesToTopLevel) {
  RepoHost h;
  const Item parent = h.repo->createNotebook("parent");
  const Item child = h.repo->createNotebook("child", parent.id);
  const Item note = h.repo->createNote({.notebookId = child.id});
  // The order matters: trashed first, child gets its own group. Trashing parent afterwards takes
  // parent alone, so deleting parent for good leaves child and its note in the trash.
  h.repo->moveToTrash(child.id);  // child and note
  h.repo->moveToTrash(parent.id);
  h.repo->deleteForever(parent.id);
  EXPECT_EQ(h.repo->restore(child.id).size(), 2u);
  // The old parent is neither live nor restored in the same call, so the link is cleared.
  EXPECT_EQ(h.repo->get(child.id)->parentId, std::nullopt);
  EXPECT_EQ(h.repo->get(note.id)->notebookId, child.id);  // a member of the group
}

TEST(Trash, DeleteForeverRemovesTheGroup) {
  RepoHost h;
  Tree tree(*h.repo);
  expectError<AppError>([&] { h.repo->deleteForever(tree.top.id); }, "item is not in the trash: " + tree.top.id);
  expectError<NotFoundError>([&] { h.repo->deleteForever("missing"); }, "note or notebook not found: missing");
  const Item tag = h.repo->ensureTag("t");
  // The tag exists, yet it is refused by type with the same error as an unknown id.
  expectError<NotFoundError>([&] { h.repo->moveToTrash(tag.id); }, "note or notebook not found: " + tag.id);
  h.repo->moveToTrash(tree.outside.id);
  h.repo->moveToTrash(tree.top.id);
  EXPECT_EQ(h.repo->deleteForever(tree.top.id), 8);
  // The outside note was trashed by its own call and is a separate group, so it outlasts the
  // deletion.
  EXPECT_EQ(h.repo->listTrash().size(), 1u);
  // The entry can still be read after deletion and carries the deleted flag.
  EXPECT_TRUE(h.entry(tree.subB.id).current.deleted);
  EXPECT_EQ(h.repo->emptyTrash(), 1);
  EXPECT_EQ(h.liveItems(), 1u);  // the tag
}

// Purging: a group goes once its freshest time is 30 days old.
struct PurgeRow {
  const char* name;
  std::int64_t editAfterMs;  // < 0: no edit in the trash
  std::int64_t purgeAtMs;    // after trashing
  std::int64_t removed;
};

class Purge : public ::testing::TestWithParam<PurgeRow> {};

TEST_P(Purge, AtThirtyDays) {
  RepoHost h;
  const Item notebook = h.repo->createNotebook("nb");
  const Item note = h.repo->createNote({.notebookId = notebook.id, .body = "x"});
  h.time.advance(1000);
  const std::int64_t trashedAt = h.time.at;
  h.repo->moveToTrash(notebook.id);
  if (GetParam().editAfterMs >= 0) {
    // Set from trashedAt and not advanced, so that both times in a row count from the moment of
    // trashing.
    h.time.at = trashedAt + GetParam().editAfterMs;
    // The edit goes to the note, not to the root notebook, to show that any member's change renews
    // the group.
    h.repo->updateNote(note.id, {.body = "edited in the trash"});
  }
  // The time is passed in, so the host clock plays no part in the check. A group goes whole or not
  // at all, hence 2 or 0.
  EXPECT_EQ(h.repo->purgeExpired(trashedAt + GetParam().purgeAtMs), GetParam().removed);
  EXPECT_EQ(h.repo->listTrash().size(), GetParam().removed ? 0u : 1u);
}

// The rows come in pairs one millisecond apart. At exactly kTrashRetentionMs the age is no longer
// below the limit and both items go; one millisecond earlier both stay. An edit kDay after
// trashing shifts both sides of the limit by kDay.
INSTANTIATE_TEST_SUITE_P(Rows, Purge,
                         ::testing::Values(PurgeRow{"ExactlyThirtyDays", -1, kTrashRetentionMs, 2},
                                           PurgeRow{"OneMsEarlier", -1, kTrashRetentionMs - 1, 0},
                                           PurgeRow{"EditedADayLaterKeepsADayMore", kDay, kTrashRetentionMs + kDay - 1,
                                                    0},
                                           PurgeRow{"EditedADayLaterGoesADayLater", kDay, kTrashRetentionMs + kDay, 2}),
                         kn::testing::RowName());

TEST(Trash, PurgeUsesTheClockByDefault) {
  RepoHost h;
  const Item note = h.repo->createNote({.body = "x"});
  h.time.advance(1000);
  h.repo->moveToTrash(note.id);
  // Stops one millisecond short of the limit; the next advance lands exactly on it.
  h.time.advance(kTrashRetentionMs - 1);
  EXPECT_EQ(h.repo->purgeExpired(), 0);
  h.time.advance(1);
  EXPECT_EQ(h.repo->purgeExpired(), 1);
  EXPECT_EQ(h.revisions(note.id), 1u);
}

// ---- the grouping rule on its own

Item trashedNotebook(const std::string& id, std::optional<ItemId> parent, const std::string& trashId) {
  Item nb = newNotebook({.parentId = std::move(parent)}, {.id = id, .now = kT0});
  // The marks are set by hand, so a test can combine any parent with any trashId.
  nb.trashedAt = kT0;
  nb.trashId = trashId;
  return nb;
}

// `at` is both the creation time and the trash time, so it decides how fresh the note makes its
// group.
Item trashedNote(const std::string& id, std::optional<ItemId> notebook, const std::string& trashId, std::int64_t at) {
  Item note = newNote({.notebookId = std::move(notebook)}, {.id = id, .now = at});
  note.trashedAt = at;
  note.trashId = trashId;
  return note;
}

TEST(TrashGroups, MembersShareTheTrashIdAndTheSubtree) {
  // The notebooks nest as n, m, k, but k has its own trashId. That cuts the chain: b bears n's
  // mark, yet sits in k and cannot be reached from n.
  const std::vector<Item> trashed = {
      trashedNotebook("n", std::nullopt, "n"), trashedNotebook("m", "n", "n"),
      trashedNotebook("k", "m", "k"),                                            // trashed on its own before n
      trashedNote("a", "m", "n", kT0),         trashedNote("b", "k", "n", kT0),  // b: its notebook is not n's member
      trashedNote("c", "k", "k", kT0 + 5),     trashedNote("d", "n", "d", kT0 + 9)};
  std::vector<TrashGroup> groups = trashGroups(trashed);
  std::vector<std::string> roots;
  for (const TrashGroup& group : groups) roots.push_back(group.root.id);
  // Roots keep the order of the input. m and a fall to n, and c falls to k; b and d are taken in
  // by no other item and stand alone.
  EXPECT_EQ(roots, (std::vector<std::string>{"n", "k", "b", "d"}));
  auto ids = [](const TrashGroup& group) {
    std::vector<std::string> out;
    for (const Item& item : group.members) out.push_back(item.id);
    return out;
  };
  EXPECT_EQ(ids(groups[0]), (std::vector<std::string>{"n", "m", "a"}));
  EXPECT_EQ(ids(groups[1]), (std::vector<std::string>{"k", "c"}));
  // The note c is 5 ms later than its root k, so it sets the time of the group.
  EXPECT_EQ(groups[1].freshestAt, kT0 + 5);
  EXPECT_EQ(groups[3].freshestAt, kT0 + 9);
}

}  // namespace
}  // namespace kn::core
