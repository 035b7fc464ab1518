#include "core/store/store_schema.h"

#include <gtest/gtest.h>

#include "core/store/store_test_support.h"

namespace kn::core {
namespace {

using namespace store_test;

std::vector<std::string> schemaObjects(StoreHost& h) {
  host::SqlRows rows = h.raw().execute(
      "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'notes_fts_%' ORDER BY name");
  std::vector<std::string> names;
  for (std::size_t r = 0; r < rows.rowCount(); ++r) names.push_back(std::get<std::string>(rows.at(r, 0)));
  return names;
}

void createVersion(StoreHost& h, int version) {
  for (int number = 1; number <= version; ++number)
    for (const std::string& sql : migrationStatements(number)) h.raw().execute(sql);
  h.raw().execute("PRAGMA user_version = " + std::to_string(version));
}

TEST(StoreSchema, FreshDatabaseGetsWholeSchemaAtVersion3) {
  StoreHost h;
  ItemStore::open(h.driver());
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 3);
  EXPECT_EQ(schemaObjects(h),
            (std::vector<std::string>{"items", "items_list", "items_notebook_order", "items_order", "items_pending",
                                      "items_trashed", "items_type", "kv", "note_tags", "note_tags_tag", "notes_fts",
                                      "revisions", "revisions_note"}));
  // Opening again migrates nothing.
  const std::size_t before = h.recorder.statementCount();
  ItemStore::open(h.driver());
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
    tx.put(idFor(0), {note(0), BaseRecord{1, note(0)}, std::nullopt});
    for (int n = 1; n <= kPending; ++n) {
      const Item big = note(n, {.body = std::string(3000, 'x')});
      tx.put(big.id, {big, std::nullopt, PendingChange{"c", {big, big}}});
    }
  });
  const std::size_t before = h.recorder.statementCount();
  EXPECT_EQ(store->listPendingIds().size(), std::size_t{kPending});
  ASSERT_EQ(h.recorder.statementCount(), before + 1);
  host::SqlRows plan = h.raw().execute("EXPLAIN QUERY PLAN " + h.recorder.statements().back());
  ASSERT_EQ(plan.rowCount(), 1u);
  EXPECT_NE(std::get<std::string>(plan.at(0, 3)).find("INDEX items_pending"), std::string::npos)
      << std::get<std::string>(plan.at(0, 3));
}

TEST(StoreSchema, Version1RunsTheLaterMigrationsAndFillsTheNewColumnsFromJson) {
  StoreHost h;
  createVersion(h, 1);
  const char* insert =
      "INSERT INTO items (id, type, deleted, updated_at, parent_id, current) VALUES (?, ?, ?, 1, NULL, ?)";
  h.raw().execute(insert, {"n1", "note", 0,
                           R"({"id":"n1","type":"note","createdAt":1,"updatedAt":1,"deleted":false,"notebookId":null,)"
                           R"("title":"","body":"","tagIds":[],"trashedAt":50,"pinnedAt":60})"});
  h.raw().execute(insert, {"b1", "notebook", 0,
                           R"({"id":"b1","type":"notebook","createdAt":1,"updatedAt":1,"deleted":false,)"
                           R"("parentId":null,"title":"","trashedAt":70})"});
  h.raw().execute(insert, {"n2", "note", 1,
                           R"({"id":"n2","type":"note","createdAt":1,"updatedAt":1,"deleted":true,"notebookId":null,)"
                           R"("title":"","body":"","tagIds":[],"trashedAt":80})"});

  auto store = ItemStore::open(h.driver());
  for (const std::string& sql : h.recorder.statements())
    EXPECT_EQ(sql.find("CREATE TABLE"), std::string::npos) << "migration 1 ran again: " << sql;
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 3);
  EXPECT_EQ(h.scalar("SELECT trashed_at FROM items WHERE id = 'n1'"), 50);
  EXPECT_EQ(h.scalar("SELECT pinned_at FROM items WHERE id = 'n1'"), 60);
  EXPECT_EQ(h.scalar("SELECT trashed_at FROM items WHERE id = 'b1'"), 70);
  EXPECT_EQ(h.scalar("SELECT trashed_at IS NULL FROM items WHERE id = 'n2'"), 1);
  auto trashed = store->listTrashed();
  ASSERT_EQ(trashed.size(), 2u);
  EXPECT_EQ(trashed[0].id, "b1");
}

// The order indexes are built over the rows already stored: a first page read from them
// right after the migration holds those rows, pinned first, then newest.
TEST(StoreSchema, Version2RunsOnlyMigration3AndItsIndexesServeTheStoredRows) {
  StoreHost h;
  createVersion(h, 2);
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
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 3);
  auto ids = [](const std::vector<NoteSummary>& notes) {
    std::vector<std::string> out;
    for (const NoteSummary& note : notes) out.push_back(note.id);
    return out;
  };
  EXPECT_EQ(ids(store->listNotes({.limit = 3})), (std::vector<std::string>{"n3", "n4", "n2"}));
  EXPECT_EQ(ids(store->listNotes({.notebookId = std::optional<ItemId>("b1"), .limit = 2})),
            (std::vector<std::string>{"n3", "n4"}));
}

TEST(StoreSchema, NewerDatabaseIsRefusedAndLeftUntouched) {
  StoreHost h;
  h.raw().execute("PRAGMA user_version = 4");
  expectAppError([&] { ItemStore::open(h.driver()); }, "database schema v4 is newer than this app (v3)");
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 4);
  EXPECT_TRUE(schemaObjects(h).empty());
}

TEST(StoreSchema, FailingMigrationRollsBackOnlyItselfAndPassesTheDriverError) {
  StoreHost h;
  createVersion(h, 1);
  // A column that migration 2 is about to add makes its second statement fail.
  h.raw().execute("ALTER TABLE items ADD COLUMN pinned_at INTEGER");
  try {
    ItemStore::open(h.driver());
    ADD_FAILURE() << "opened";
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()), "duplicate column name: pinned_at");
  }
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 1);
  EXPECT_EQ(h.scalar("SELECT count(*) FROM pragma_table_info('items') WHERE name = 'trashed_at'"), 0);
  // No transaction was left open.
  h.raw().execute("BEGIN IMMEDIATE");
  h.raw().execute("ROLLBACK");
}

TEST(StoreSchema, MigrationFailureFromTheDriverIsPassedOn) {
  StoreHost h;
  h.recorder.failStatements("CREATE INDEX items_pending", "disk is full");
  expectAppError([&] { ItemStore::open(h.driver()); }, "disk is full");
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 0);
  EXPECT_TRUE(schemaObjects(h).empty());
  h.recorder.failStatements("");
  ItemStore::open(h.driver());
  EXPECT_EQ(h.scalar("PRAGMA user_version"), 3);
}

}  // namespace
}  // namespace kn::core
