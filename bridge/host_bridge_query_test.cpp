#include <gtest/gtest.h>

#include <functional>

#include "bridge/host_bridge.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

// Keeps what a query hands over, as a table; `onRow` may stop it or throw.
struct TableReader final : host::SqlRowSink {
  SqlRows rows;
  std::function<bool(std::size_t row)> onRow = [](std::size_t) { return true; };

  void columns(const std::vector<std::string>& names) override { rows.columns = names; }
  bool row(std::span<const host::SqlCell> cells) override {
    const std::size_t at = rows.rowCount();
    for (const host::SqlCell& cell : cells) rows.cells.push_back(host::valueOf(cell));
    return onRow(at);
  }
};

using DbDriver = HostBridge::Driver;

// A bridge over a surface that answers every query as a table.
struct TableSurface {
  explicit TableSurface(host::CommandInvoker& host) : invoker(host) {
    invoker.rewriteAnswer = [](host::Answer a) { return a; };
  }
  kn::testing::ScriptedInvoker invoker;
  HostBridge bridge{invoker};
};

class HostBridgeQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    t.boot();
    db().execute("CREATE TABLE t (n INTEGER, r REAL, s TEXT)");
    db().execute(
        "INSERT INTO t VALUES (1, 0.5, ''), (NULL, NULL, NULL), (-7, 1e300, 'Жёлтый 🙂 …'), "
        "(9007199254740993, -0.0, CAST(x'41D0FF80' AS TEXT))");
  }
  DbDriver& db(bool asTable = false) { return asTable ? tables.bridge.driver() : t.bridge.driver(); }

  kn::testing::TestHost t;
  TableSurface tables{t.host.commands()};
};

// Empty and non-ASCII texts, NULLs, large numbers, text that is not UTF-8 (repaired) and
// a repeated column name (the later one wins) arrive as db_execute answers them, whether
// the host hands the rows over or answers a table that the bridge passes on.
TEST_F(HostBridgeQuery, HandsOverTheRowsThatExecuteAnswers) {
  const std::string sql = "SELECT n, r, s, s AS n FROM t ORDER BY rowid";
  const SqlRows table = db().execute(sql);
  ASSERT_EQ(table.rowCount(), 4u);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"n", "r", "s"}));
  EXPECT_EQ(std::get<std::string>(table.at(2, 0)), "Жёлтый 🙂 …");
  EXPECT_EQ(std::get<std::string>(table.at(3, 0)), "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  for (bool asTable : {false, true}) {
    SCOPED_TRACE(asTable ? "answered as a table" : "handed over");
    TableReader reader;
    db(asTable).query(sql, Json::array(), reader);
    EXPECT_EQ(reader.rows.columns, table.columns);
    EXPECT_EQ(reader.rows.cells, table.cells);
  }
}

TEST_F(HostBridgeQuery, AReaderThatAnswersFalseGetsNoFurtherRows) {
  const std::string sql = "SELECT n FROM t WHERE n > ? ORDER BY rowid";
  TableReader first;
  first.onRow = [](std::size_t) { return false; };
  db().query(sql, Json::array({-100}), first);
  EXPECT_EQ(first.rows.rowCount(), 1u);
  // The statement starts afresh for its next use.
  TableReader all;
  db().query(sql, Json::array({-100}), all);
  EXPECT_EQ(all.rows.cells, db().execute(sql, Json::array({-100})).cells);
}

// What the reader throws comes out of query with its own class, not as a host failure
// text, and the connection goes on serving.
TEST_F(HostBridgeQuery, TheReadersErrorKeepsItsClass) {
  for (bool asTable : {false, true}) {
    SCOPED_TRACE(asTable ? "answered as a table" : "handed over");
    TableReader reader;
    reader.onRow = [](std::size_t row) -> bool {
      if (row == 1) throw MalformedDataError("bad row");
      return true;
    };
    EXPECT_APP_ERROR(db(asTable).query("SELECT n FROM t ORDER BY rowid", Json::array(), reader), MalformedDataError,
                     "bad row");
    EXPECT_EQ(reader.rows.rowCount(), 2u);
    EXPECT_NO_THROW(db(asTable).execute("INSERT INTO t (n) VALUES (5)"));
  }
}

TEST_F(HostBridgeQuery, HostFailuresAndStatementsWithoutRows) {
  TableReader reader;
  EXPECT_APP_ERROR(db().query("SELECT * FROM missing", Json::array(), reader), AppError, "no such table: missing");
  db().query("UPDATE t SET n = 2 WHERE n = 1", Json::array(), reader);
  EXPECT_EQ(reader.rows.rowCount(), 0u);
  EXPECT_EQ(db().execute("SELECT count(*) AS c FROM t WHERE n = 2").cells, std::vector<SqlValue>{std::int64_t{1}});
}

}  // namespace
}  // namespace kn::bridge
