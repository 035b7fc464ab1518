/*
 * Drives the item store against a SQLite database and checks it from two sides. The store works
 * through a driver whose recorder lists, fails or rewrites its statements, while raw SQL counts
 * rows or damages them behind the store's back. SetUp prepares the database first and opens the
 * store last, so that migrations run inside open. Tests then write through transact or putAll and
 * compare the store's answers with the tables. Expected orders rest on note(n) having the id
 * idFor(n) and, unless a time is passed, updatedAt kT0 + n.
 */
#include "core/store/item_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/store/search_snippet.h"
#include "core/store/store_schema.h"
#include "core/store/store_test_support.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using namespace store_test;

enum class Setup { Fresh, FromVersion1, NumbersAsText };

// Every behaviour on a fresh database, on one migrated from version 1, and over a
// driver that answers numbers as text.
class ItemStoreTest : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam() == Setup::FromVersion1) {
      // Builds the first version's schema and stamps it, so that open below has to migrate from
      // version 1 up to kSchemaVersion, which is 4.
      for (const std::string& sql : migrationStatements(1)) h.raw().execute(sql);
      h.raw().execute("PRAGMA user_version = 1");
    }
    // Set before open, so that the answers read while opening carry their numbers as text too.
    if (GetParam() == Setup::NumbersAsText) h.recorder.rewriteAnswer = rowsWithTextNumbers;
    store = ItemStore::open(h.driver());
  }

  std::vector<ItemId> ids(const std::vector<NoteSummary>& notes) {
    std::vector<ItemId> out;
    for (const auto& n : notes) out.push_back(n.id);
    return out;
  }

  // A full-text row has its item's rid as rowid. For an unknown id the subquery is NULL, which
  // equals nothing, so the count is 0.
  std::int64_t ftsRows(const Item& item) {
    return h.scalar("SELECT count(*) FROM notes_fts WHERE rowid = (SELECT rid FROM items WHERE id = ?)", {item.id});
  }
  std::int64_t tagRows(const Item& item) {
    return h.scalar("SELECT count(*) FROM note_tags WHERE note_id = ?", {item.id});
  }

  // Declared before the store, which keeps a reference to this host's driver: members are
  // destroyed in reverse order, so the store goes first.
  StoreHost h;
  std::unique_ptr<ItemStore> store;
};

TEST_P(ItemStoreTest, PutAndGetKeepTheWholeEntry) {
  Item current = note(1, {.notebookId = idFor(90), .title = "T", .body = "B", .tagIds = {"t2", "t1"}, .pinnedAt = 5});
  // A field the tests do not otherwise use; it has to survive the trip through the stored JSON.
  current.foreign["colour"] = "red";
  Item base = note(1, {.title = "old"});
  Item sent = note(1, {.title = "sent"});
  store->transact([&](StoreTransaction& tx) {
    tx.put(current.id, {current, BaseRecord{7, base}, PendingChange{"change-1", {sent}}});
  });

  auto entry = store->get(current.id);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(sameItem(entry->current, current));
  EXPECT_EQ(entry->current.foreign.value("colour", ""), "red");
  ASSERT_TRUE(entry->base);
  EXPECT_EQ(entry->base->rev, 7);
  EXPECT_TRUE(sameItem(entry->base->item, base));
  ASSERT_TRUE(entry->pending);
  EXPECT_EQ(entry->pending->changeId, "change-1");
  ASSERT_EQ(entry->pending->sent.size(), 1u);
  EXPECT_TRUE(sameItem(entry->pending->sent[0], sent));
  EXPECT_FALSE(store->get(idFor(2)));

  // Rewriting clears what the new entry lacks.
  store->transact([&](StoreTransaction& tx) { tx.put(current.id, {current, std::nullopt, std::nullopt}); });
  entry = store->get(current.id);
  EXPECT_FALSE(entry->base);
  EXPECT_FALSE(entry->pending);
  EXPECT_TRUE(store->listPendingIds().empty());
  // The second put of the same id replaced the row and did not add another.
  EXPECT_EQ(store->list().size(), 1u);
}

// The sync engine acknowledges what it wrote before sending without reading it back: any
// write in between, to any part of the entry, must stop it.
TEST_P(ItemStoreTest, PutIfUnchangedWritesOnlyOverTheEntryItExpects) {
  // Edited differs from the expected entry in current, PushedAgain and PendingReset in pending,
  // BasePulled in the base item, and Acknowledged in both base and pending. Written matches it in
  // full.
  enum class Stored { Written, Edited, PushedAgain, PendingReset, Acknowledged, BasePulled, None };
  struct Case {
    const char* name;
    Stored stored;  // what the row holds when the acknowledgement comes
    bool nextChangesCurrent;
    bool writes;
  };
  const std::vector<Case> cases = {
      {"untouched", Stored::Written, false, true},
      {"current edited", Stored::Edited, false, false},
      {"pushed again", Stored::PushedAgain, false, false},
      {"pending reset", Stored::PendingReset, false, false},
      {"acknowledged", Stored::Acknowledged, false, false},
      {"base replaced", Stored::BasePulled, false, false},
      {"no row", Stored::None, false, false},
      {"next changes current", Stored::Written, true, false},
  };
  for (int n = 0; n < static_cast<int>(cases.size()); ++n) {
    const Case& c = cases[static_cast<std::size_t>(n)];
    SCOPED_TRACE(c.name);
    // Each case has a note and a tag of its own, so all of them can share one database without
    // meeting each other's rows.
    const Item sent = note(n, {.title = "sent", .tagIds = {"t" + std::to_string(n)}});
    const StoreEntry written{sent, BaseRecord{3, note(n, {.title = "old"})}, PendingChange{"change-1", {sent}}};
    const StoreEntry acked{sent, BaseRecord{4, sent}, std::nullopt};
    Item edited = sent;
    edited.body = "edited meanwhile";
    std::optional<StoreEntry> stored;
    switch (c.stored) {
      case Stored::Written:
        stored = written;
        break;
      case Stored::Edited:
        stored = StoreEntry{edited, written.base, written.pending};
        break;
      case Stored::PushedAgain:
        stored = StoreEntry{sent, written.base, PendingChange{"change-2", {sent}}};
        break;
      case Stored::PendingReset:
        stored = StoreEntry{sent, written.base, PendingChange{}};
        break;
      case Stored::Acknowledged:
        stored = acked;
        break;
      case Stored::BasePulled:
        // The revision stays 3 and only the base item differs, so comparing revision numbers alone
        // would miss this change.
        stored = StoreEntry{sent, BaseRecord{3, note(n, {.title = "pulled"})}, written.pending};
        break;
      case Stored::None:
        break;
    }
    StoreEntry next = acked;
    // The row still matches `written` here; what has to stop the write is that the new current
    // differs from the expected one.
    if (c.nextChangesCurrent) next.current.foreign["colour"] = "red";

    if (stored) store->transact([&](StoreTransaction& tx) { tx.put(sent.id, *stored); });
    const bool wrote = store->transact([&](StoreTransaction& tx) { return tx.putIfUnchanged(sent.id, written, next); });
    EXPECT_EQ(wrote, c.writes);
    const std::optional<StoreEntry> after = store->get(sent.id);
    // A refused write must not create the row either. In the case without a row there is then
    // nothing further to compare.
    ASSERT_EQ(after.has_value(), stored.has_value());
    if (!after) continue;
    // An accepted write leaves the acknowledgement, with revision 4 and no pending change; a
    // refused one leaves the row as it was stored.
    const StoreEntry& expected = c.writes ? next : *stored;
    EXPECT_TRUE(after->current == expected.current);
    ASSERT_EQ(after->base.has_value(), expected.base.has_value());
    if (expected.base) {
      EXPECT_EQ(after->base->rev, expected.base->rev);
      EXPECT_TRUE(after->base->item == expected.base->item);
    }
    ASSERT_EQ(after->pending.has_value(), expected.pending.has_value());
    if (expected.pending) {
      EXPECT_EQ(after->pending->changeId, expected.pending->changeId);
    }
    EXPECT_EQ(tagRows(sent), 1) << "tag rows follow current";
  }
}

TEST_P(ItemStoreTest, TombstoneDropsIndexAndTagsTrashKeepsThem) {
  Item a = note(1, {.title = "alpha", .body = "text", .tagIds = {"t1", "t2"}});
  putAll(*store, {a});
  EXPECT_EQ(ftsRows(a), 1);
  EXPECT_EQ(tagRows(a), 2);

  // Trashing keeps the full-text row and both tag rows, so it is the search query that has to
  // leave the note out. The tombstone further down removes those rows.
  Item trashed = applyUpdate(a, {{"trashedAt", kT0 + 100}, {"trashId", a.id}}, kT0 + 100);
  putAll(*store, {trashed});
  EXPECT_EQ(ftsRows(a), 1);
  EXPECT_EQ(tagRows(a), 2);
  EXPECT_EQ(h.scalar("SELECT trashed_at FROM items WHERE id = ?", {a.id}), kT0 + 100);
  EXPECT_TRUE(store->search("alpha").empty()) << "trashed notes are not found";

  putAll(*store, {makeTombstone(trashed, kT0 + 200)});
  EXPECT_EQ(ftsRows(a), 0);
  EXPECT_EQ(tagRows(a), 0);
  // A condition in SQL answers 1 or 0, so one scalar checks that the trash time is cleared and the
  // deleted flag is set.
  EXPECT_EQ(h.scalar("SELECT trashed_at IS NULL AND deleted = 1 FROM items WHERE id = ?", {a.id}), 1);
  EXPECT_TRUE(store->listCurrent(ItemType::Note).empty());
  EXPECT_EQ(h.scalar("SELECT count(*) FROM notes_fts"), 0);
}

TEST_P(ItemStoreTest, DerivedColumnsFollowTheType) {
  Item book = newNotebook({.parentId = idFor(80), .title = "book", .trashedAt = 9, .trashId = idFor(81)},
                          {.id = idFor(81), .now = kT0});
  Item tag = newTag({.name = "work"}, {.id = idFor(82), .now = kT0});
  Item res = newResource({.blobId = std::string(64, 'a'), .filename = "f"}, {.id = idFor(83), .now = kT0});
  // The deleted resource names a different blob, so the set of live blobs below shows whether
  // tombstones are left out.
  putAll(*store, {book, tag, res, makeTombstone(newResource({.blobId = std::string(64, 'b')}, {.id = idFor(84)}))});
  EXPECT_EQ(h.scalar("SELECT parent_id = ? AND trashed_at = 9 AND pinned_at IS NULL FROM items WHERE id = ?",
                     {idFor(80), book.id}),
            1);
  EXPECT_EQ(h.scalar("SELECT parent_id IS NULL AND trashed_at IS NULL FROM items WHERE id = ?", {tag.id}), 1);
  // None of the four stored items is a note, and only notes get a full-text row.
  EXPECT_EQ(h.scalar("SELECT count(*) FROM notes_fts"), 0);
  EXPECT_EQ(store->liveBlobIds(), (std::set<BlobId>{std::string(64, 'a')}));
  EXPECT_EQ(store->listCurrent(ItemType::Tag).size(), 1u);
}

TEST_P(ItemStoreTest, IdMismatchFailsAndRollsBackTheTransaction) {
  Item a = note(1), b = note(2);
  EXPECT_APP_ERROR(store->transact([&](StoreTransaction& tx) {
    tx.put(a.id, fresh(a));
    // The first put has already succeeded when this one throws, so the missing row below shows
    // that the whole transaction was undone, not just the failing call.
    tx.put(a.id, fresh(b));
  }),
                   AppError, "item id mismatch: " + a.id + " != " + b.id);
  EXPECT_FALSE(store->get(a.id));
}

TEST_P(ItemStoreTest, ABoundedPageCacheLastsOnlyForItsTransaction) {
  const struct {
    const char* name;
    bool fails;
  } cases[] = {{"committed", false}, {"rolled back", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t inside = 0;
    auto body = [&](StoreTransaction& tx) {
      tx.boundPageCache(2048);
      // Read while the transaction is still open. SQLite reports a size in KiB as a negative
      // number, so 2048 comes back as -2048.
      inside = h.scalar("PRAGMA cache_size");
      tx.put(note(1).id, fresh(note(1)));
      if (c.fails) throw AppError("stop");
    };
    if (c.fails) {
      EXPECT_APP_ERROR(store->transact(body), AppError, "stop");
    } else {
      store->transact(body);
    }
    EXPECT_EQ(inside, -2048);
    // The store's own size, -262144, is back after a commit and after a rollback alike.
    EXPECT_EQ(h.scalar("PRAGMA cache_size"), -kStoreCacheKib);
  }
}

TEST_P(ItemStoreTest, ListNotesFiltersAndOrdersPinnedFirst) {
  const ItemId book = idFor(50);
  // Notes 2 and 4 have the same pinnedAt, and their updatedAt puts 4 before 2; the unpinned 6, 3
  // and 1 follow. Note 5 is trashed and shows only on request. Note 7 is a tombstone, so its tag
  // t1 must not bring it back.
  putAll(*store, {
                     note(1, {.notebookId = book, .tagIds = {"t1"}}),
                     note(2, {.tagIds = {"t1", "t2"}, .pinnedAt = kT0}),
                     note(3, {.notebookId = book}),
                     note(4, {.pinnedAt = kT0}),
                     note(5, {.notebookId = book, .tagIds = {"t1"}, .trashedAt = kT0, .trashId = idFor(5)}),
                     note(6, {}),
                     makeTombstone(note(7, {.tagIds = {"t1"}})),
                 });
  struct Row {
    const char* name;
    NoteListOptions options;
    std::vector<ItemId> expected;
  };
  const std::vector<Row> rows = {
      {"all untrashed", {}, {idFor(4), idFor(2), idFor(6), idFor(3), idFor(1)}},
      {"without notebook", {.notebookId = std::optional<ItemId>{}}, {idFor(4), idFor(2), idFor(6)}},
      {"in notebook", {.notebookId = book}, {idFor(3), idFor(1)}},
      {"by tag", {.tagId = "t1"}, {idFor(2), idFor(1)}},
      {"tag and notebook with trash",
       {.notebookId = book, .tagId = "t1", .includeTrashed = true},
       {idFor(5), idFor(1)}},
      {"limited", {.limit = 2}, {idFor(4), idFor(2)}},
  };
  for (const Row& row : rows) EXPECT_EQ(ids(store->listNotes(row.options)), row.expected) << row.name;

  // Only note 2 carries t2. Its summary must still list both of its tags: the filter picks notes
  // and does not trim their tagIds.
  NoteSummary s = store->listNotes({.tagId = "t2"}).at(0);
  EXPECT_EQ(s.tagIds, (std::vector<ItemId>{"t1", "t2"}));
  EXPECT_EQ(s.createdAt, kT0 + 2);
  EXPECT_EQ(s.pinnedAt, kT0);
  EXPECT_FALSE(s.notebookId);
  EXPECT_FALSE(s.trashedAt);
}

// Ties of updatedAt and a storing order unlike the ids' show whether the index walk and
// the sort of the whole list settle ties alike.
TEST_P(ItemStoreTest, AFirstPageIsTheStartOfTheWholeList) {
  const ItemId book = idFor(50);
  std::vector<Item> items;
  // Integer division makes the ties: notes 8 to 11 all get kT0 + 2. They are stored from 11 down
  // to 8, so the order of storing runs against the order of the ids.
  for (int n = 12; n >= 1; --n) {
    NoteFields fields{};
    if (n % 3 == 0) fields.notebookId = book;
    if (n % 5 == 0) fields.pinnedAt = kT0;
    if (n == 7) fields.trashedAt = kT0, fields.trashId = idFor(7);
    items.push_back(note(n, std::move(fields), kT0 - n + n / 4));  // updatedAt kT0 + n / 4
  }
  putAll(*store, items);
  const std::vector<std::pair<const char*, NoteListOptions>> narrowings = {
      {"all", {}},
      {"notebook", {.notebookId = book}},
      {"without notebook", {.notebookId = std::optional<ItemId>{}}},
  };
  for (auto [name, options] : narrowings) {
    const std::vector<ItemId> whole = ids(store->listNotes(options));
    // Tries every limit up to the full length: 11 for all notes, since note 7 is trashed, 4 for
    // the notebook and 7 without one.
    for (std::int64_t limit = 1; limit <= static_cast<std::int64_t>(whole.size()); ++limit) {
      options.limit = limit;
      EXPECT_EQ(ids(store->listNotes(options)), std::vector<ItemId>(whole.begin(), whole.begin() + limit))
          << name << ", limit " << limit;
    }
  }
}

// A first page walks an order index and sorts nothing, so it reads only its own rows;
// the whole list walks the same index; neither reads the items.
TEST_P(ItemStoreTest, ListPlansReadFirstPagesFromTheOrderIndexes) {
  const ItemId book = idFor(50);
  // Two notes are enough, since the test looks at the query plans and not at the lists.
  putAll(*store, {note(1, {.notebookId = book}), note(2, {})});
  struct Row {
    const char* name;
    NoteListOptions options;
    host::Json params;
    const char* uses;
  };
  // The params repeat what the store binds for the same options. An absent limit is bound as -1,
  // which SQLite reads as no limit.
  const std::vector<Row> rows = {
      {"first page of all notes", {.limit = 200}, {200}, "USING INDEX note_summary_order"},
      {"first page of a notebook",
       {.notebookId = book, .limit = 200},
       {book, 200},
       "USING INDEX note_summary_notebook"},
      {"whole notebook", {.notebookId = book}, {book, -1}, "USING INDEX note_summary_notebook"},
      {"all notes", {}, {-1}, "USING INDEX note_summary_order"},
  };
  for (const Row& row : rows) {
    store->listNotes(row.options);
    // The SQL the store has just sent is what gets explained, so the plan belongs to the query in
    // use and not to a copy kept in the test.
    const std::string sql = h.recorder.statements().back();
    std::string plan;
    // SQLite answers one row for each step, with the description in the last column. The steps are
    // joined so that a single search covers the whole plan.
    host::SqlRows steps = h.raw().execute("EXPLAIN QUERY PLAN " + sql, row.params);
    for (std::size_t r = 0; r < steps.rowCount(); ++r)
      plan += std::get<std::string>(steps.at(r, steps.columns.size() - 1)) + "; ";
    EXPECT_NE(plan.find(row.uses), std::string::npos) << row.name << ": " << plan;
    // SQLite calls a separate sort a TEMP B-TREE, so its absence shows that the rows leave the
    // index already in order.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << row.name << ": " << plan;
    EXPECT_EQ(plan.find("items"), std::string::npos) << row.name << " reads the items: " << plan;
  }
}

// Every kind of write leaves the summaries equal to what the notes' JSON gives; writes
// of bookkeeping alone never touch them.
TEST_P(ItemStoreTest, SummariesFollowEveryWriteOfTheNotes) {
  const ItemId book = idFor(50), other = idFor(51);
  Item a = note(1, {.notebookId = book, .title = "a", .body = std::string(300, 'a'), .tagIds = {"t1"}});
  Item b = note(2, {.title = "b", .body = "short"});
  Item c = note(3, {.title = "c", .tagIds = {"t1", "t2"}});
  Item nb = newNotebook({.title = "book"}, {.id = book, .now = kT0});
  // The steps change a, b and c through references, and each starts from what the earlier ones
  // left, so their order matters: the restore, for example, needs the note trashed two steps
  // before.
  std::vector<std::pair<const char*, std::function<void(StoreTransaction&)>>> steps = {
      {"create",
       [&](StoreTransaction& tx) {
         for (const Item& i : {a, b, c, nb}) tx.put(i.id, fresh(i));
       }},
      {"edit title, body and tags",
       [&](StoreTransaction& tx) {
         // The body is 401 characters, one of them two bytes long. The preview checked at the end
         // keeps 200 characters: the ё and 199 of the z.
         a = applyUpdate(a, {{"title", "a2"}, {"body", "ё" + std::string(400, 'z')}, {"tagIds", {"t2"}}}, kT0 + 10);
         tx.put(a.id, fresh(a));
       }},
      {"trash",
       [&](StoreTransaction& tx) {
         b = applyUpdate(b, {{"trashedAt", kT0 + 20}, {"trashId", b.id}}, kT0 + 20);
         tx.put(b.id, fresh(b));
       }},
      {"pin and move",
       [&](StoreTransaction& tx) {
         c = applyUpdate(c, {{"pinnedAt", kT0 + 30}, {"notebookId", other}}, kT0 + 30);
         tx.put(c.id, fresh(c));
       }},
      {"restore",
       [&](StoreTransaction& tx) {
         b = applyUpdate(b, {{"trashedAt", nullptr}, {"trashId", nullptr}}, kT0 + 40);
         tx.put(b.id, fresh(b));
       }},
      {"bookkeeping only",
       [&](StoreTransaction& tx) {
         // Both notes keep the current version they already have; only base and pending change.
         tx.put(a.id, {a, BaseRecord{3, a}, std::nullopt});
         tx.put(b.id, {b, std::nullopt, PendingChange{"change", {b}}});
       }},
      {"delete", [&](StoreTransaction& tx) { tx.put(c.id, fresh(makeTombstone(c, kT0 + 50))); }},
      {"tombstone of a note never seen",
       [&](StoreTransaction& tx) {
         // There is no summary row to remove here, and storing the tombstone must not create one.
         Item gone = makeTombstone(note(4), kT0 + 60);
         tx.put(gone.id, {gone, BaseRecord{9, gone}, std::nullopt});
       }},
      {"untouched notebook and a new note",
       [&](StoreTransaction& tx) {
         tx.put(nb.id, {nb, BaseRecord{2, nb}, std::nullopt});
         Item d = note(5, {.notebookId = book, .pinnedAt = kT0});
         tx.put(d.id, fresh(d));
       }},
  };
  for (auto& [name, step] : steps) {
    const std::size_t before = h.recorder.statements().size();
    store->transact(step);
    EXPECT_EQ(summaryMismatches(h), 0) << name;
    if (std::string_view(name) == "bookkeeping only") {
      // Looks only at the statements recorded since `before`, which are those of this step's
      // transaction.
      const std::vector<std::string> statements = h.recorder.statements();
      for (std::size_t i = before; i < statements.size(); ++i)
        EXPECT_EQ(statements[i].find("note_summary"), std::string::npos) << statements[i];
    }
  }
  // Left are a, b and the new note 5: c was deleted, note 4 came as a tombstone, and a notebook
  // has no summary.
  EXPECT_EQ(h.scalar("SELECT count(*) FROM note_summary"), 3);
  // Note 5 is pinned and comes first. Of the others b was changed last, at kT0 + 40, and a at kT0
  // + 10.
  EXPECT_EQ(ids(store->listNotes()), (std::vector<ItemId>{idFor(5), idFor(2), idFor(1)}));
  NoteSummary edited = store->listNotes({.tagId = "t2"}).at(0);
  EXPECT_EQ(edited.title, "a2");
  EXPECT_EQ(edited.preview, "ё" + std::string(199, 'z'));

  store->wipe();
  EXPECT_EQ(h.scalar("SELECT count(*) FROM note_summary"), 0);
}

TEST_P(ItemStoreTest, SummaryPreviewIsCutInSql) {
  std::string body;
  // A cut by bytes would keep only 100 of these 300 letters, because ё takes two bytes in UTF-8.
  for (int i = 0; i < 300; ++i) body += "ё";
  putAll(*store, {note(1, {.title = "", .body = body})});
  NoteSummary s = store->listNotes().at(0);
  EXPECT_EQ(s.preview.size(), 400u) << "200 characters of two bytes";
  EXPECT_EQ(s.title, "");
}

// The list is built from the rows as the host hands them over; a host that answers a
// table instead must give the same list, and a row the reader rejects its own error.
TEST_P(ItemStoreTest, ListNotesReadsEveryKindOfSummaryRow) {
  putAll(*store, {
                     note(1, {.notebookId = idFor(50), .title = "Жёлтый 🙂", .body = "тело…", .pinnedAt = kT0}),
                     note(2, {.title = "", .body = ""}),
                     note(3, {.title = "quoted", .tagIds = {"a\"b", "ё", ""}}),
                     note(4, {.title = "broken"}),
                 });
  // Writes the letter A and a lone FF byte, which is never valid UTF-8, straight into the summary,
  // something the other titles here do not contain.
  h.raw().execute("UPDATE note_summary SET title = CAST(x'41FF' AS TEXT) WHERE id = ?", {idFor(4)});
  // NoteSummary has no equality operator, so its nine fields go into a tuple that can be compared
  // as a whole.
  auto fields = [](const std::vector<NoteSummary>& notes) {
    std::vector<std::tuple<ItemId, std::optional<ItemId>, std::string, std::string, std::vector<ItemId>, std::int64_t,
                           std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>>
        out;
    for (const NoteSummary& s : notes)
      out.emplace_back(s.id, s.notebookId, s.title, s.preview, s.tagIds, s.createdAt, s.updatedAt, s.pinnedAt,
                       s.trashedAt);
    return out;
  };
  const std::vector<NoteSummary> listed = store->listNotes();
  // Note 1 is pinned; the rest follow by updatedAt, newest first.
  ASSERT_EQ(ids(listed), (std::vector<ItemId>{idFor(1), idFor(4), idFor(3), idFor(2)}));
  EXPECT_EQ(listed[0].title, "Жёлтый 🙂");
  EXPECT_EQ(listed[0].preview, "тело…");
  EXPECT_EQ(listed[0].notebookId, idFor(50));
  EXPECT_EQ(listed[0].pinnedAt, kT0);
  // The bytes EF BF BD are U+FFFD, the replacement character. It stands for the bad byte alone,
  // and the A before it is kept.
  EXPECT_EQ(listed[1].title, "A\xEF\xBF\xBD");
  // The tags went in as a"b, ё and the empty one and come back sorted. The quote and the empty
  // string show that neither is lost or splits a tag on the way.
  EXPECT_EQ(listed[2].tagIds, (std::vector<ItemId>{"", "a\"b", "ё"}));
  EXPECT_EQ(listed[3].title, "");
  EXPECT_TRUE(listed[3].tagIds.empty());
  EXPECT_FALSE(listed[3].notebookId);
  EXPECT_EQ(listed[3].updatedAt, kT0 + 2);

  // A second bridge to the same host and database, whose answers pass through a rewrite that
  // changes nothing. Both stores have to list the same fields, and later raise the same error.
  testing::ScriptedInvoker tables{h.t.host.commands()};
  tables.rewriteAnswer = [](host::Answer a) { return a; };
  bridge::HostBridge tableBridge{tables};
  auto tableStore = ItemStore::open(tableBridge.driver());
  EXPECT_EQ(fields(tableStore->listNotes()), fields(listed));

  h.raw().execute("UPDATE note_summary SET updated_at = 'twelve' WHERE id = ?", {idFor(3)});
  EXPECT_APP_ERROR(store->listNotes(), MalformedDataError, "not a number: twelve");
  EXPECT_APP_ERROR(tableStore->listNotes(), MalformedDataError, "not a number: twelve");
  // Note 1 is the only one in this notebook, so the broken row of note 3 is not read and the call
  // succeeds.
  EXPECT_EQ(store->listNotes({.notebookId = idFor(50)}).size(), 1u);
}

TEST_P(ItemStoreTest, ListTrashedAndCounts) {
  const ItemId b1 = idFor(50), b2 = idFor(51);
  putAll(*store, {
                     newNotebook({.title = "b1"}, {.id = b1}),
                     newNotebook({.title = "b2", .trashedAt = kT0 + 5, .trashId = b2}, {.id = b2}),
                     note(1, {.notebookId = b1, .tagIds = {"t1"}}),
                     note(2, {.notebookId = b1, .tagIds = {"t1", "t2"}}),
                     note(3, {.tagIds = {"t2"}}),
                     note(4, {.notebookId = b1, .tagIds = {"t1"}, .trashedAt = kT0 + 5, .trashId = idFor(4)}),
                     note(5, {.tagIds = {"t3"}, .trashedAt = kT0 + 9, .trashId = idFor(5)}),
                     makeTombstone(note(6, {.notebookId = b1, .tagIds = {"t1"}})),
                 });
  // Notes 1, 2 and 3 are live and untrashed. The tag t3 sits only on the trashed note 5, so it
  // gets no entry at all, not even a zero. The trash counts notes 4 and 5 and the notebook b2, but
  // not the tombstone.
  StoreCounts c = store->counts();
  EXPECT_EQ(c.total, 3);
  EXPECT_EQ(c.byNotebook, (std::map<ItemId, std::int64_t>{{b1, 2}}));
  EXPECT_EQ(c.byTag, (std::map<ItemId, std::int64_t>{{"t1", 2}, {"t2", 2}}));
  EXPECT_EQ(c.trash, 3);

  std::vector<ItemId> trashed;
  for (const Item& item : store->listTrashed()) trashed.push_back(item.id);
  // Note 5 was trashed last, at kT0 + 9. Note 4 and b2 share kT0 + 5, so their ids decide.
  EXPECT_EQ(trashed, (std::vector<ItemId>{idFor(5), idFor(4), b2}));
}

TEST_P(ItemStoreTest, SearchFindsYoSpellingsAndRestoresTheBodysLetters) {
  putAll(*store, {note(1, {.title = "Праздник", .body = "Под окном стоит **Ёлка** в снегу"}),
                  note(2, {.title = "Лес", .body = "растёт елка"}), note(3, {.title = "Другое", .body = "ничего"})});
  auto hits = store->search("ёлка");
  // One body spells the word with Ё and the other with е, and a query with ё has to find both.
  ASSERT_EQ(hits.size(), 2u);
  std::map<ItemId, std::string> snippets;
  for (const auto& hit : hits) snippets[hit.note.id] = hit.snippet;
  // The snippet shows the capital Ё of the body, although the match ignores that difference, and
  // the asterisks around the word are gone.
  EXPECT_EQ(snippets[idFor(1)], "Под окном стоит \x01Ёлка\x02 в снегу");
  EXPECT_EQ(snippets[idFor(2)], "растёт \x01елка\x02");
  EXPECT_EQ(store->search("ЕЛК").size(), 2u) << "prefix, any case";
}

TEST_P(ItemStoreTest, SearchRanksTitleMatchesFirstAndRequiresEveryWord) {
  putAll(*store, {note(1, {.title = "notes", .body = "the garden needs water and more garden care"}),
                  note(2, {.title = "garden", .body = "plan for spring"}),
                  note(3, {.title = "co-operation", .body = "shared work"}),
                  note(4, {.title = "cooking", .body = "no second word"})});
  // Note 1 has the word twice, but in its body; note 2 has it once, in the title, and still has to
  // win.
  auto hits = store->search("garden");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].note.id, idFor(2)) << "the title weighs ten times the body";
  EXPECT_EQ(hits[0].note.title, "garden");

  // The hyphen splits the query into co and op, which begin the two words of co-operation. Cooking
  // matches co, but its note has no word that starts with op.
  hits = store->search("co-op");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].note.id, idFor(3));
  // Note 1 has garden and water, note 2 has garden and spring; neither has all three words.
  EXPECT_TRUE(store->search("garden spring water").empty());
  EXPECT_EQ(store->search("garden", 1).size(), 1u);
}

TEST_P(ItemStoreTest, SearchMarksMatchesAndStripsMarkdownInLongBodies) {
  std::string body = "# Heading\n";
  // Adds 120 words in front of the first match, so the snippet has to begin with a cut.
  for (int i = 0; i < 40; ++i) body += "filler words here ";
  body += "see [the zebra link](http://example.com) and `zebra code` then more filler text follows on";
  putAll(*store, {note(1, {.title = "t", .body = body})});
  auto hits = store->search("zebra");
  ASSERT_EQ(hits.size(), 1u);
  const std::string& s = hits[0].snippet;
  EXPECT_TRUE(s.starts_with("…")) << s;
  // The link keeps its text and loses its brackets and target, and the code loses its backticks,
  // while the match marks stay around the word in both.
  EXPECT_NE(s.find("the \x01zebra\x02 link and \x01zebra\x02 code"), std::string::npos) << s;
  EXPECT_EQ(s.find("]("), std::string::npos) << s;
}

// Past the length where FTS5's own snippet would weigh every match against every other,
// the snippet is cut around the first match; it reads as FTS5's snippet of the same opening.
TEST_P(ItemStoreTest, LongBodiesGetTheSnippetFts5GivesTheirOpening) {
  struct Case {
    const char* name;
    std::string opening;
  };
  std::string deep, tail;
  // Both notes get the same 21 words after the opening, so a snippet that runs past the opening
  // still reads the same in each.
  for (int i = 0; i < 60; ++i) deep += "filler words here ";
  for (int i = 0; i < 3; ++i) tail += " and more words to follow after it";
  const std::vector<Case> cases = {
      {"match_in_the_first_sentence", "one two three four five six seven eight nine kestrel alpha beta gamma delta"},
      {"match_after_a_sentence_end", deep + "end. Под окном **Ёлка** стоит kestrel в снегу, и ещё много слов потом"},
      {"match_mid_sentence_is_centred", deep + "and then a kestrel flew over the wide field where no one saw it"},
      {"matches_close_together", deep + "a kestrel, another kestrel and one more kestrel sat there and waited"},
      {"match_at_the_very_start", "kestrel " + deep},
  };
  // Longer than the limit by itself, so the second note passes it in every case, however short the
  // opening is.
  std::string padding;
  while (padding.size() <= kFtsSnippetMaxChars) padding += " and the rest of a very long body";
  for (const Case& c : cases) {
    // Every case overwrites the same two notes, so the search finds exactly two hits each time and
    // nothing from the case before.
    putAll(*store, {note(1, {.title = "short", .body = c.opening + tail}),
                    note(2, {.title = "long", .body = c.opening + tail + padding})});
    auto hits = store->search("kestrel");
    ASSERT_EQ(hits.size(), 2u) << c.name;
    // Only equality is checked, so it does not matter which of the two notes ranks first.
    EXPECT_EQ(hits[0].snippet, hits[1].snippet) << c.name;
    EXPECT_NE(hits[0].snippet.find("\x01kestrel\x02"), std::string::npos) << c.name << ": " << hits[0].snippet;
  }
}

// A 2 MB note in which every word matches: FTS5's snippet would take hours on it.
TEST_P(ItemStoreTest, ANoteFullOfMatchesGetsATwelveWordSnippet) {
  // The word and its space are 8 bytes, so the loop stops at 2,000,000 bytes with 250,000 matches.
  std::string body;
  while (body.size() < 2'000'000) body += "Kestrel ";
  putAll(*store, {note(1, {.title = "t", .body = body})});
  auto hits = store->search("kestrel");
  ASSERT_EQ(hits.size(), 1u);
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += std::string(i ? " " : "") + "\x01Kestrel\x02";
  // The excerpt starts with the first word of the body, so the ellipsis stands only at the end.
  EXPECT_EQ(hits[0].snippet, expected + "…");
}

TEST_P(ItemStoreTest, SearchNarrowsByNotebookAndTag) {
  const ItemId book = idFor(50);
  putAll(*store, {note(1, {.notebookId = book, .body = "apple", .tagIds = {"t1"}}), note(2, {.body = "apple"}),
                  note(3, {.notebookId = book, .body = "apple"})});
  // All three bodies match, so the filters alone decide: notes 1 and 3 by notebook, note 2 by
  // having none, and note 1 when the tag is added.
  EXPECT_EQ(store->search("apple", 100, {.notebookId = book}).size(), 2u);
  auto hits = store->search("apple", 100, {.notebookId = std::optional<ItemId>{}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].note.id, idFor(2));
  hits = store->search("apple", 100, {.notebookId = book, .tagId = "t1"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].note.id, idFor(1));
}

TEST_P(ItemStoreTest, SeparatorOnlyQueriesTouchNoDatabase) {
  putAll(*store, {note(1, {.body = "word"})});
  for (const char* query : {"\"*:", "", "   ", "- + ^ ( ) '", "_ . ,"}) {
    const std::size_t before = h.recorder.statements().size();
    EXPECT_TRUE(store->search(query).empty()) << query;
    // An unchanged count means that the search sent no statement to the driver.
    EXPECT_EQ(h.recorder.statements().size(), before) << query;
  }
  // Not even the queue: it answers inside a transaction body too.
  store->transact([&](StoreTransaction&) { EXPECT_TRUE(store->search("**").empty()); });
}

TEST_P(ItemStoreTest, KeyValuesAndCursor) {
  EXPECT_FALSE(store->getKv("missing"));
  store->setKv("a", "1");
  EXPECT_EQ(store->getKv("a"), "1");
  store->setKv("a", "2");
  EXPECT_EQ(store->getKv("a"), "2");
  store->setKv("a", std::nullopt);
  EXPECT_FALSE(store->getKv("a"));
  // The null removed the row itself; a NULL value left behind would read the same through getKv.
  EXPECT_EQ(h.scalar("SELECT count(*) FROM kv"), 0);

  EXPECT_FALSE(store->getCursor());
  store->transact([](StoreTransaction& tx) { tx.setCursor("c1"); });
  EXPECT_EQ(store->getCursor(), "c1");
  store->transact([](StoreTransaction& tx) {
    tx.setCursor(std::nullopt);
    // A NULL cursor reads like a missing one, here before the commit too. The count below shows
    // that its row is nevertheless kept.
    EXPECT_FALSE(tx.getCursor());
  });
  EXPECT_EQ(h.scalar("SELECT count(*) FROM kv WHERE key = 'cursor' AND value IS NULL"), 1);
}

TEST_P(ItemStoreTest, RevisionsOldestFirstAndSurviveDeletion) {
  Item a = note(1, {.title = "v1"});
  store->transact([&](StoreTransaction& tx) {
    EXPECT_FALSE(tx.lastRevisionAt(a.id));
    tx.put(a.id, fresh(a));
    // The later savedAt is added first. listRevisions below keeps the order of adding, so 20 comes
    // before 10, while lastRevisionAt answers the largest time, 20.
    tx.addRevision({a.id, kT0 + 20, a});
    tx.addRevision({a.id, kT0 + 10, applyUpdate(a, {{"title", "v2"}}, kT0 + 5)});
    EXPECT_EQ(tx.lastRevisionAt(a.id), kT0 + 20);
  });
  // Storing the tombstone leaves the revisions alone, so the texts of a deleted note can still be
  // listed.
  putAll(*store, {makeTombstone(a)});
  auto revisions = store->listRevisions(a.id);
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].savedAt, kT0 + 20);
  EXPECT_EQ(revisions[0].note.title, "v1");
  EXPECT_EQ(revisions[1].note.title, "v2");
  EXPECT_TRUE(store->listRevisions(idFor(2)).empty());
}

TEST_P(ItemStoreTest, ResetSyncStateMakesLiveItemsNewAndForgetsTombstones) {
  std::vector<Item> items;
  store->transact([&](StoreTransaction& tx) {
    for (int n = 1; n <= 5; ++n) {
      Item item = n <= 3 ? note(n) : makeTombstone(note(n));
      // Every item starts with a base, and the even ones with a change already pushed. So live
      // notes 1 and 3 have to gain a pending change, live note 2 has to lose its change id, and
      // tombstone 4 its whole pending change.
      tx.put(item.id, {item, BaseRecord{n, item}, n % 2 ? std::optional<PendingChange>() : PendingChange{"c", {item}}});
    }
  });
  for (const char* key : {"cursor", "blobs.pendingDelete", "blobs.unreadableSeen", "dbx:cursor", "dbx:resetPending"})
    store->setKv(key, "x");

  // Counts the live notes 1 to 3; the two tombstones do not become pending.
  EXPECT_EQ(store->resetSyncState(), 3);
  for (int n = 1; n <= 5; ++n) {
    auto entry = store->get(idFor(n));
    EXPECT_FALSE(entry->base) << n;
    if (n <= 3) {
      ASSERT_TRUE(entry->pending) << n;
      EXPECT_FALSE(entry->pending->changeId);
      EXPECT_TRUE(entry->pending->sent.empty());
    } else {
      EXPECT_FALSE(entry->pending) << n;
    }
  }
  // Four of the five keys are gone, both dbx: keys among them. blobs.unreadableSeen stays, so the
  // blobs. prefix alone does not condemn a key.
  EXPECT_EQ(h.scalar("SELECT count(*) FROM kv"), 1);
  EXPECT_EQ(store->getKv("blobs.unreadableSeen"), "x");
}

TEST_P(ItemStoreTest, WipeEmptiesEverythingAndStaysUsable) {
  Item a = note(1, {.body = "word", .tagIds = {"t"}});
  putAll(*store, {a});
  store->transact([&](StoreTransaction& tx) { tx.addRevision({a.id, 1, a}); });
  store->setKv("k", "v");
  store->wipe();
  for (const char* table : {"items", "note_tags", "revisions", "kv", "notes_fts"})
    EXPECT_EQ(h.scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  // The version is still 4, so the emptied database counts as migrated and can be used without
  // opening it again.
  EXPECT_EQ(h.scalar("PRAGMA user_version"), kSchemaVersion);
  putAll(*store, {a});
  // Finding the word again shows that the full-text index still takes new rows after the wipe.
  EXPECT_EQ(store->search("word").size(), 1u);
}

TEST_P(ItemStoreTest, FailingBodyLeavesNoTraceAndFinishesItsHandle) {
  // Holds a copy of the handle beyond the body. The copy shares the original's state, so it has to
  // be refused as soon as the body has ended.
  std::optional<StoreTransaction> kept;
  EXPECT_THROW(store->transact([&](StoreTransaction& tx) {
    kept = tx;
    tx.put(idFor(1), fresh(note(1, {.body = "word"})));
    tx.addRevision({idFor(1), 1, note(1)});
    tx.setKv("k", "v");
    // Not an AppError, to show that an exception of any type rolls back and reaches the caller
    // unchanged.
    throw std::runtime_error("body failed");
  }),
               std::runtime_error);
  EXPECT_FALSE(store->get(idFor(1)));
  EXPECT_FALSE(store->getKv("k"));
  EXPECT_TRUE(store->listRevisions(idFor(1)).empty());
  EXPECT_EQ(h.scalar("SELECT count(*) FROM notes_fts"), 0);
  EXPECT_APP_ERROR(kept->get(idFor(1)), AppError, "transaction is already finished");

  // The same check after a body that returns: a commit has to close the handle just as a rollback
  // does.
  int answer = store->transact([&](StoreTransaction& tx) {
    kept = tx;
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_APP_ERROR(kept->put(idFor(1), fresh(note(1))), AppError, "transaction is already finished");
  EXPECT_APP_ERROR(kept->setKv("k", "v"), AppError, "transaction is already finished");
  EXPECT_FALSE(store->get(idFor(1)));
}

TEST_P(ItemStoreTest, StoreCallInsideABodyFailsAtOnceInsteadOfDeadlocking) {
  std::string refused;
  store->transact([&](StoreTransaction& tx) {
    tx.setKv("k", "v");
    // The refusal comes before the queue is touched, so a body that catches it still holds its
    // lock and its open transaction.
    try {
      store->get(idFor(1));
    } catch (const AppError& e) {
      refused = e.what();
    }
    // A nested transaction is refused like a plain read, before any BEGIN is sent.
    EXPECT_APP_ERROR(store->transact([](StoreTransaction&) {}), AppError,
                     "item store called from inside its own transaction; use the transaction handle");
    EXPECT_APP_ERROR(store->counts(), AppError,
                     "item store called from inside its own transaction; use the transaction handle");
    tx.setKv("k2", "v2");  // the body goes on
  });
  EXPECT_EQ(refused, "item store called from inside its own transaction; use the transaction handle");
  EXPECT_EQ(store->getKv("k"), "v");
  EXPECT_EQ(store->getKv("k2"), "v2");
}

TEST_P(ItemStoreTest, OtherThreadsWaitForTheBodyAndNeverSeeItsWrites) {
  // Starts with a value the store never holds, so the empty result at the end proves that the
  // reader ran and found no key.
  std::optional<std::string> seen = "unset";
  std::thread reader;
  EXPECT_THROW(store->transact([&](StoreTransaction& tx) {
    tx.setKv("k", "uncommitted");
    // This thread is not the holder, so its call is not refused but waits until the body has ended
    // and its write has been rolled back.
    reader = std::thread([&] { seen = store->getKv("k"); });
    // Gives the reader every chance to run now if the queue let it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    throw std::runtime_error("roll back");
  }),
               std::runtime_error);
  // The join comes before `seen` is read, since until then the other thread may still be writing
  // it.
  reader.join();
  EXPECT_EQ(seen, std::nullopt);
}

TEST_P(ItemStoreTest, DriverFailuresPassOnAndTheNextJobRunsNormally) {
  h.recorder.failStatements("COMMIT", "database is locked");
  EXPECT_APP_ERROR(putAll(*store, {note(1)}), AppError, "database is locked");
  h.recorder.failStatements("");
  // The put had already run when COMMIT failed, so the missing note shows that the rollback took
  // place.
  EXPECT_FALSE(store->get(idFor(1)));
  putAll(*store, {note(2)});
  EXPECT_TRUE(store->get(idFor(2)));

  // Only statements containing this text fail, so the reset has already begun its transaction when
  // the error comes.
  h.recorder.failStatements("WHERE pending IS NOT NULL", "disk I/O error");
  EXPECT_APP_ERROR(store->resetSyncState(), StorageIoError, "disk I/O error");
  h.recorder.failStatements("");
  // The failed reset left the note and its pending change in place, and the reset below then runs
  // as if nothing had happened.
  EXPECT_TRUE(store->get(idFor(2))->pending);
  EXPECT_EQ(store->resetSyncState(), 1);
}

TEST_P(ItemStoreTest, MalformedStoredItemRaisesTheReadersError) {
  putAll(*store, {note(1)});
  // Still valid JSON, but without a field every note needs, so the error names the note.
  h.raw().execute("UPDATE items SET current = json_remove(current, '$.title') WHERE id = ?", {idFor(1)});
  EXPECT_APP_ERROR(store->get(idFor(1)), MalformedDataError, "malformed note");
  // Not JSON at all, so not even the type can be read, and the error speaks only of an item.
  h.raw().execute("UPDATE items SET current = 'not json' WHERE id = ?", {idFor(1)});
  EXPECT_APP_ERROR(store->listCurrent(ItemType::Note), MalformedDataError, "malformed item");
}

INSTANTIATE_TEST_SUITE_P(Setups, ItemStoreTest,
                         ::testing::Values(Setup::Fresh, Setup::FromVersion1, Setup::NumbersAsText),
                         [](const auto& row) {
                           // These names become the ending of each test's name, for which gtest
                           // accepts only unique names without spaces or punctuation.
                           switch (row.param) {
                             case Setup::Fresh:
                               return "Fresh";
                             case Setup::FromVersion1:
                               return "FromVersion1";
                             default:
                               return "NumbersAsText";
                           }
                         });

}  // namespace
}  // namespace kn::core
