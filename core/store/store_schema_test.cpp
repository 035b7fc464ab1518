/*
 * Opens stores over databases prepared at different schema versions and checks the version,
 * objects and rows that result. Most tests build an old database through raw(), open it with
 * ItemStore::open on driver(), then inspect it with scalar() or raw queries. Statements sent
 * through driver() land in the recorder, which lets a test prove that a migration did not run
 * again; setup through raw() must stay out of it for those checks to hold. The recorder can also
 * make a chosen statement fail or run a hook before a call.
 */
#include "core/store/store_schema.h"

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace kn::core {
namespace {

using namespace store_test;

std::vector<std::string> schemaObjects(StoreHost& h) {
  // Leaves out SQLite's automatic indexes and the shadow tables of the full-text index. notes_fts
  // itself stays, because the second pattern needs at least one more character after that name.
  host::SqlRows rows = h.raw().execute(
      "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'notes_fts_%' ORDER BY name");
  std::vector<std::string> names;
  for (std::size_t r = 0; r < rows.rowCount(); ++r) names.push_back(std::get<std::string>(rows.at(r, 0)));
  return names;
}

std::vector<std::string> ids(const std::vector<NoteSummary>& notes) {
  std::vector<std::string> out;
  for (const NoteSummary& note : notes) out.push_back(note.id);
  return out;
}

// Builds a database as it stood at an earlier version by running the real migration statements,
// outside the transactions migrateSchema uses. Version 0 runs none and leaves the database empty.
// The number is set last, so that opening continues from version + 1.
void createVersion(StoreHost& h, int version) {
  for (int number = 1; number <= version; ++number)
    for (const std::string& sql : migrationStatements(number)) h.raw().execute(sql);
  h.raw().execute("PRAGMA user_version = " + std::to_string(version));
}

TEST(StoreSchema, FreshDatabaseGetsWholeSchemaAtVersion4) {
  StoreHost h;
  ItemStore::open(h.driver());
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
  // items_order and items_notebook_order are absent although migration 3 creates them, because
  // migration 4 drops them again.
  EXPECT_EQ(schemaObjects(h),
            (std::vector<std::string>{"items", "items_list", "items_pending", "items_trashed", "items_type", "kv",
                                      "note_summary", "note_summary_notebook", "note_summary_order", "note_tags",
                                      "note_tags_tag", "notes_fts", "revisions", "revisions_note"}));
  // Opening again migrates nothing.
  const std::size_t before = h.recorder.statements().size();
  ItemStore::open(h.driver());
  // Looks for CREATE and does not expect silence: even an up-to-date database gets a BEGIN
  // IMMEDIATE, a version read and a COMMIT.
  for (std::size_t i = before; i < h.recorder.statements().size(); ++i)
    EXPECT_EQ(h.recorder.statements()[i].find("CREATE"), std::string::npos) << h.recorder.statements()[i];
}

// Every sync run lists the pending ids, usually of a few rows among many: through the
// partial index, never by visiting every item row.
TEST(StoreSchema, PendingIdsAreFoundThroughTheirIndex) {
  StoreHost h;
  auto store = ItemStore::open(h.driver());
  constexpr int kPending = 40;
  store->transact([&](StoreTransaction& tx) {
    // One row with nothing pending, so the listing has something to leave out: 41 items are stored
    // and 40 ids must come back.
    tx.put(idFor(0), {note(0), BaseRecord{1, note(0)}, std::nullopt});
    for (int n = 1; n <= kPending; ++n) {
      // The large body, held twice more in the pending change, makes each row costly to visit, as
      // an unsent edit of a long note would be.
      const Item big = note(n, {.body = std::string(3000, 'x')});
      tx.put(big.id, {big, std::nullopt, PendingChange{"c", {big, big}}});
    }
  });
  const std::size_t before = h.recorder.statements().size();
  EXPECT_EQ(store->listPendingIds().size(), std::size_t{kPending});
  // Exactly one new statement guarantees that back() below is the listing query itself.
  ASSERT_EQ(h.recorder.statements().size(), before + 1);
  host::SqlRows plan = h.raw().execute("EXPLAIN QUERY PLAN " + h.recorder.statements().back());
  // A single plan row means one index walk with no separate sorting step. Column 3 of EXPLAIN
  // QUERY PLAN holds the readable detail.
  ASSERT_EQ(plan.rowCount(), 1u);
  EXPECT_NE(std::get<std::string>(plan.at(0, 3)).find("INDEX items_pending"), std::string::npos)
      << std::get<std::string>(plan.at(0, 3));
}

TEST(StoreSchema, Version1RunsTheLaterMigrationsAndFillsTheNewColumnsFromJson) {
  StoreHost h;
  // At version 1 the items table has no trashed_at or pinned_at column, so the rows below carry
  // those times in their JSON alone and migration 2 has to copy them out.
  createVersion(h, 1);
  const char* insert =
      "INSERT INTO items (id, type, deleted, updated_at, parent_id, current) VALUES (?, ?, ?, 1, NULL, ?)";
  h.raw().execute(insert, {"n1", "note", 0,
                           R"({"id":"n1","type":"note","createdAt":1,"updatedAt":1,"deleted":false,"notebookId":null,)"
                           R"("title":"","body":"","tagIds":[],"trashedAt":50,"pinnedAt":60})"});
  h.raw().execute(insert, {"b1", "notebook", 0,
                           R"({"id":"b1","type":"notebook","createdAt":1,"updatedAt":1,"deleted":false,)"
                           R"("parentId":null,"title":"","trashedAt":70})"});
  // A deleted note that still has a trashedAt in its JSON. Migration 2 picks rows with deleted =
  // 0, so the column must stay NULL here.
  h.raw().execute(insert, {"n2", "note", 1,
                           R"({"id":"n2","type":"note","createdAt":1,"updatedAt":1,"deleted":true,"notebookId":null,)"
                           R"("title":"","body":"","tagIds":[],"trashedAt":80})"});

  auto store = ItemStore::open(h.driver());
  for (const std::string& sql : h.recorder.statements())
    EXPECT_EQ(sql.find("CREATE TABLE items"), std::string::npos) << "migration 1 ran again: " << sql;
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
  EXPECT_EQ(h.scalar("SELECT trashed_at FROM items WHERE id = 'n1'"), 50);
  EXPECT_EQ(h.scalar("SELECT pinned_at FROM items WHERE id = 'n1'"), 60);
  EXPECT_EQ(h.scalar("SELECT trashed_at FROM items WHERE id = 'b1'"), 70);
  EXPECT_EQ(h.scalar("SELECT trashed_at IS NULL FROM items WHERE id = 'n2'"), 1);
  auto trashed = store->listTrashed();
  ASSERT_EQ(trashed.size(), 2u);
  // b1 was trashed at 70 and n1 at 50, so the later one leads; the deleted n2 is not counted.
  EXPECT_EQ(trashed[0].id, "b1");
}

// The summaries and their order indexes are built over the rows already stored: a first
// page read from them right after the migrations holds those rows, pinned first, then newest.
TEST(StoreSchema, Version2RunsOnlyTheLaterMigrationsAndTheListServesTheStoredRows) {
  StoreHost h;
  createVersion(h, 2);
  // pinned_at is filled by hand because migration 2, which would copy it from the JSON, counts as
  // already done at version 2. trashed_at is left NULL, so all four notes are listed.
  const char* insert =
      "INSERT INTO items (id, type, deleted, updated_at, parent_id, current, pinned_at) VALUES (?, 'note', 0, ?, ?, ?, "
      "?)";
  struct Row {
    const char* id;
    std::int64_t updatedAt;
    const char* notebook;
    bool pinned;
  };
  for (const Row& row : {Row{"n1", 10, "b1", false}, Row{"n2", 30, nullptr, false}, Row{"n3", 20, "b1", true},
                         Row{"n4", 40, "b1", false}}) {
    // The same null value serves as JSON null inside the item and as the bound column value, which
    // keeps the two in agreement.
    host::Json notebook = row.notebook ? host::Json(row.notebook) : host::Json();
    host::Json pinned = row.pinned ? host::Json(row.updatedAt) : host::Json();
    const std::string current = host::Json{
        {"id", row.id},
        {"type", "note"},
        {"createdAt", 1},
        {"updatedAt", row.updatedAt},
        {"deleted", false},
        {"notebookId", notebook},
        {"title", row.id},
        {"body", ""},
        {"tagIds", host::Json::array()},
        {"pinnedAt", pinned}}.dump();
    h.raw().execute(insert, {row.id, row.updatedAt, notebook, current, pinned});
  }

  auto store = ItemStore::open(h.driver());
  for (const std::string& sql : h.recorder.statements())
    EXPECT_EQ(sql.find("ALTER TABLE"), std::string::npos) << "migration 2 ran again: " << sql;
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
  // n3 leads as the pinned note despite its time of 20, then n4 at 40 and n2 at 30. The limit of 3
  // cuts off n1 at 10.
  EXPECT_EQ(ids(store->listNotes({.limit = 3})), (std::vector<std::string>{"n3", "n4", "n2"}));
  // Within b1, n2 drops out for having no notebook, and the limit of 2 again cuts off n1.
  EXPECT_EQ(ids(store->listNotes({.notebookId = std::optional<ItemId>("b1"), .limit = 2})),
            (std::vector<std::string>{"n3", "n4"}));
}

TEST(StoreSchema, NewerDatabaseIsRefusedAndLeftUntouched) {
  StoreHost h;
  // One above the latest version, so this number must grow with each new migration, as must the
  // text of the expected error. The check reads the number before any transaction starts, so an
  // empty database is enough.
  h.raw().execute("PRAGMA user_version = 5");
  EXPECT_APP_ERROR(ItemStore::open(h.driver()), AppError, "database schema v5 is newer than this app (v4)");
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 5);
  EXPECT_TRUE(schemaObjects(h).empty());
}

// Two processes opening a new vault together: the other one may finish every migration
// between this one's first look at the version and its first write transaction.
TEST(StoreSchema, MigrationsFinishedByAnotherConnectionMeanwhileAreNotRunAgain) {
  StoreHost h;
  // A second host on the same configuration stands for the other process and has its own bridge
  // and driver.
  host::Host otherProcess(h.t.host.config());
  bridge::HostBridge other(otherProcess.commands());
  other.boot();
  bool raced = false;
  h.recorder.beforeCall = [&](std::string_view command, const host::Request& request) {
    // The hook fires at the first BEGIN IMMEDIATE, when this connection has already read version
    // 0. exchange comes last in the condition, so other calls do not use up the one shot, and it
    // sets raced before the nested open starts.
    if (command == "db_execute" && std::get<host::Json>(request.input).value("sql", "") == "BEGIN IMMEDIATE" &&
        !std::exchange(raced, true))
      ItemStore::open(other.driver());
  };
  // Once inside its transaction this open reads version 4 and just commits. Relying on its earlier
  // reading of 0, it would run migration 1 and fail on the existing items table.
  auto store = ItemStore::open(h.driver());
  EXPECT_TRUE(raced);
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
  putAll(*store, {note(1)});
  EXPECT_EQ(h.scalar("SELECT count(*) FROM note_summary"), 1);
}

TEST(StoreSchema, FailingMigrationRollsBackOnlyItselfAndPassesTheDriverError) {
  StoreHost h;
  createVersion(h, 1);
  // A column that migration 2 is about to add makes its second statement fail.
  h.raw().execute("ALTER TABLE items ADD COLUMN pinned_at INTEGER");
  EXPECT_APP_ERROR(ItemStore::open(h.driver()), AppError, "duplicate column name: pinned_at");
  // Migration 2 had already added trashed_at when its second statement failed, so the missing
  // column shows that the rollback undid that step too, while the rows and tables of version 1
  // remain.
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 1);
  EXPECT_EQ(h.scalar("SELECT count(*) FROM pragma_table_info('items') WHERE name = 'trashed_at'"), 0);
  // No transaction was left open.
  h.raw().execute("BEGIN IMMEDIATE");
  h.raw().execute("ROLLBACK");
}

TEST(StoreSchema, MigrationFailureFromTheDriverIsPassedOn) {
  StoreHost h;
  // This is the third statement of migration 1, so a table and an index already exist inside the
  // transaction when it fails. The rollback must remove both and leave version 0.
  h.recorder.failStatements("CREATE INDEX items_pending", "disk is full");
  EXPECT_APP_ERROR(ItemStore::open(h.driver()), AppError, "disk is full");
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 0);
  EXPECT_TRUE(schemaObjects(h).empty());
  h.recorder.failStatements("");
  // The retry starts again from migration 1, whose CREATE TABLE would fail if anything of the
  // first attempt had survived.
  ItemStore::open(h.driver());
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
}

// A vault made at any earlier version ends with the same pending index and with a
// summary row for each of its live notes, read from the item JSON it already holds.
TEST(StoreSchema, EveryEarlierVersionEndsWithTheNarrowPendingIndexAndFilledSummaries) {
  for (int start = 0; start <= 3; ++start) {
    SCOPED_TRACE("from version " + std::to_string(start));
    StoreHost h;
    createVersion(h, start);
    // Version 0 has no items table yet, so no rows can be stored for it.
    if (start >= 1) {
      const char* insert =
          "INSERT INTO items (id, type, deleted, updated_at, parent_id, current, pending) VALUES (?, ?, ?, ?, ?, ?, ?)";
      auto current = [](const char* id, const char* type, bool deleted, host::Json extra) {
        host::Json item = {{"id", id}, {"type", type}, {"createdAt", 3}, {"updatedAt", 4}, {"deleted", deleted}};
        // Merges the type's own fields over the common ones. The deleted n3 passes none, as its
        // JSON is not read for a summary.
        item.update(extra);
        return item.dump();
      };
      // The body is longer than the 200 characters a preview keeps. The pending text holds no
      // items, but it is not NULL, and that alone puts the row in the pending index.
      h.raw().execute(insert, {"n1", "note", 0, 4, "b1",
                               current("n1", "note", false,
                                       {{"notebookId", "b1"},
                                        {"title", "first"},
                                        {"body", std::string(250, 'x')},
                                        {"tagIds", {"t1", "t2"}},
                                        {"pinnedAt", 9}}),
                               R"({"changeId":null,"sent":[]})"});
      h.raw().execute(insert, {"n2", "note", 0, 4, nullptr,
                               current("n2", "note", false,
                                       {{"notebookId", nullptr},
                                        {"title", "trashed"},
                                        {"body", "b"},
                                        {"tagIds", host::Json::array()},
                                        {"trashedAt", 8}}),
                               nullptr});
      h.raw().execute(insert,
                      {"n3", "note", 1, 4, nullptr, current("n3", "note", true, host::Json::object()), nullptr});
      h.raw().execute(insert, {"b1", "notebook", 0, 4, nullptr,
                               current("b1", "notebook", false, {{"parentId", nullptr}, {"title", "book"}}), nullptr});
      // From version 2 on, the step that copies these times out of the JSON is already behind, so
      // the columns are set here to match. Starting from version 1, migration 2 fills them itself.
      if (start >= 2) h.raw().execute("UPDATE items SET pinned_at = 9 WHERE id = 'n1'");
      if (start >= 2) h.raw().execute("UPDATE items SET trashed_at = 8 WHERE id = 'n2'");
    }

    auto store = ItemStore::open(h.driver());
    EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
    // The index has the same name in every version, so its stored SQL is compared: the older one
    // covered the pending column, the newer one covers id.
    host::SqlRows index = h.raw().execute("SELECT sql FROM sqlite_master WHERE name = 'items_pending'");
    ASSERT_EQ(index.rowCount(), 1u);
    EXPECT_EQ(std::get<std::string>(index.at(0, 0)),
              "CREATE INDEX items_pending ON items (id) WHERE pending IS NOT NULL");
    EXPECT_EQ(summaryMismatches(h), 0);
    if (start == 0) continue;
    // n1 and the trashed n2 get a row. The deleted n3 and the notebook b1 do not.
    EXPECT_EQ(h.scalar("SELECT count(*) FROM note_summary"), 2);
    EXPECT_EQ(store->listPendingIds(), (std::vector<ItemId>{"n1"}));
    std::vector<NoteSummary> listed = store->listNotes({.includeTrashed = true});
    ASSERT_EQ(listed.size(), 2u);
    // Both notes were updated at 4, so it is the pin that puts n1 first.
    const NoteSummary& n1 = listed[0];
    EXPECT_EQ(n1.id, "n1");
    EXPECT_EQ(n1.notebookId, std::optional<ItemId>("b1"));
    EXPECT_EQ(n1.title, "first");
    EXPECT_EQ(n1.preview, std::string(200, 'x'));
    EXPECT_EQ(n1.tagIds, (std::vector<ItemId>{"t1", "t2"}));
    EXPECT_EQ(n1.createdAt, 3);
    EXPECT_EQ(n1.pinnedAt, std::optional<std::int64_t>(9));
    EXPECT_EQ(listed[1].trashedAt, std::optional<std::int64_t>(8));
    // Without includeTrashed the trashed n2 disappears, although its summary row exists.
    EXPECT_EQ(ids(store->listNotes()), (std::vector<std::string>{"n1"}));
  }
}

}  // namespace
}  // namespace kn::core
