#include "host/lib/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/lib/host.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  std::unique_ptr<Host> host = std::make_unique<Host>(config);

  Answer call(const char* name, Json args = Json::object()) {
    return host->commands().invoke(name, Request::args(std::move(args)));
  }
  Json ok(const char* name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.failed()) << name << ": " << (a.failed() ? a.failure() : "");
    return a.toJson();
  }
  std::string failure(const char* name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.failed()) << name << " succeeded";
    return a.failed() ? a.failure() : "";
  }
  Json sql(const std::string& text, Json params = Json::array()) {
    return ok("db_execute", {{"sql", text}, {"params", params}});
  }
  std::string sqlFailure(const std::string& text, Json params = Json::array()) {
    return failure("db_execute", {{"sql", text}, {"params", params}});
  }
  std::filesystem::path dbPath() const { return config.dataDir / "kestrelnote.db"; }
};

TEST_F(DatabaseTest, FirstBootCreatesAnEncryptedDatabase) {
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open");
  Json boot = ok("boot");
  EXPECT_TRUE(boot["created"].get<bool>());
  EXPECT_FALSE(boot["cipherVersion"].get<std::string>().empty());
  EXPECT_EQ(boot["apiUrl"], "http://127.0.0.1:9");
  EXPECT_EQ(boot["lang"], "en");
  auto key = host->secrets().get(kDbKeySecretName);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(sql("PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  sql("CREATE TABLE t (a TEXT)");
  sql("INSERT INTO t VALUES (?)", {"secret note text"});

  // Reopen: the same key opens it, and `created` is now false.
  host = std::make_unique<Host>(config);
  EXPECT_FALSE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(sql("SELECT a FROM t"), Json::parse(R"([{"a":"secret note text"}])"));
  host.reset();

  std::ifstream in(dbPath(), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.rfind("SQLite format 3", 0), 0u) << "the file starts with the plaintext header";
  EXPECT_EQ(content.find("secret note text"), std::string::npos);
}

TEST_F(DatabaseTest, KeyProblemsAreReportedAndTheFileIsKept) {
  ok("boot");
  std::string goodKey = *host->secrets().get(kDbKeySecretName);
  host = std::make_unique<Host>(config);

  host->secrets().remove(kDbKeySecretName);
  EXPECT_EQ(failure("boot"), "key_missing");
  EXPECT_TRUE(std::filesystem::exists(dbPath()));

  for (std::string bad : {goodKey.substr(1), "g" + goodKey.substr(1)}) {
    host->secrets().set(kDbKeySecretName, bad);
    EXPECT_EQ(failure("boot"), "invalid database key") << bad;
  }

  std::string wrong(64, 'a');
  host->secrets().set(kDbKeySecretName, wrong);
  std::string text = failure("boot");
  EXPECT_EQ(text.rfind("database cannot be opened with this key: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("database cannot be opened with this key: ").size());
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open")
      << "a failed boot leaves the slot as it was";

  // Upper-case hex is an acceptable stored key.
  std::string upper = goodKey;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  host->secrets().set(kDbKeySecretName, upper);
  EXPECT_FALSE(ok("boot")["created"].get<bool>());
}

TEST_F(DatabaseTest, StoredKeyWithoutFileCreatesANewDatabase) {
  host->secrets().set(kDbKeySecretName, std::string(64, 'b'));
  EXPECT_TRUE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(*host->secrets().get(kDbKeySecretName), std::string(64, 'b'));
}

TEST_F(DatabaseTest, BindsParametersAndMapsColumns) {
  ok("boot");
  Json rows = sql("SELECT ? AS n, ? AS b, ? AS i, ? AS neg, ? AS big, ? AS r, ? AS s, ? AS f",
                  {nullptr, true, 42, -7, 18446744073709551615ull, 1.5, "тест", false});
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_TRUE(row["n"].is_null());
  EXPECT_EQ(row["b"], 1);
  EXPECT_EQ(row["i"], 42);
  EXPECT_EQ(row["neg"], -7);
  EXPECT_TRUE(row["big"].is_number_float()) << "above 2^63-1 binds as REAL";
  EXPECT_DOUBLE_EQ(row["big"].get<double>(), 18446744073709551615.0);
  EXPECT_EQ(row["r"], 1.5);
  EXPECT_EQ(row["s"], "тест");
  EXPECT_EQ(row["f"], 0);

  EXPECT_EQ(sqlFailure("SELECT ?", {Json::array({1, 2})}), "unsupported parameter type");
  EXPECT_EQ(sqlFailure("SELECT ?", {Json::object()}), "unsupported parameter type");
  EXPECT_FALSE(sqlFailure("SELECT ?, ?", {1}).empty()) << "parameter count is checked";
  EXPECT_FALSE(sqlFailure("SELEC 1").empty());
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", "x"}}), "argument params must be an array");

  // Later duplicate column names win; NaN and infinity read as null; bad UTF-8 repaired.
  EXPECT_EQ(sql("SELECT 1 AS a, 2 AS a"), Json::parse(R"([{"a":2}])"));
  rows = sql("SELECT 9e999 AS inf, CAST(x'61ff62' AS TEXT) AS t");
  EXPECT_TRUE(rows[0]["inf"].is_null());
  EXPECT_EQ(rows[0]["t"],
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(sql("CREATE TABLE e (x)"), Json::array());
  EXPECT_EQ(sql("SELECT * FROM e"), Json::array());
}

TEST_F(DatabaseTest, RefusesBlobsEvenInALaterRow) {
  ok("boot");
  sql("CREATE TABLE t (v)");
  sql("INSERT INTO t VALUES ('text')");
  sql("INSERT INTO t VALUES (x'00ff')");
  EXPECT_EQ(sqlFailure("SELECT v FROM t ORDER BY rowid"), "BLOB columns are not used by the store");
  EXPECT_EQ(sql("SELECT count(*) AS c FROM t")[0]["c"], 2) << "the connection stays usable";
}

// Statements are prepared once per text and reused: every use must start from a clean
// statement, whatever the previous use left behind.
TEST_F(DatabaseTest, AReusedStatementStartsAfresh) {
  ok("boot");
  sql("CREATE TABLE t (k INTEGER PRIMARY KEY, v)");
  sql("INSERT INTO t VALUES (1, 'a'), (2, x'00'), (3, 'c')");
  const std::string all = "SELECT k, v FROM t ORDER BY k";
  EXPECT_EQ(sqlFailure(all), "BLOB columns are not used by the store");
  EXPECT_EQ(sqlFailure(all), "BLOB columns are not used by the store") << "not resumed after the refused row";
  EXPECT_EQ(sql("VACUUM"), Json::array()) << "the stopped statement holds nothing open";
  sql("UPDATE t SET v = 'b' WHERE k = 2");
  EXPECT_EQ(sql(all), Json::parse(R"([{"k":1,"v":"a"},{"k":2,"v":"b"},{"k":3,"v":"c"}])"));

  const std::string one = "SELECT v FROM t WHERE k = ?";
  EXPECT_EQ(sql(one, {1}), Json::parse(R"([{"v":"a"}])"));
  EXPECT_EQ(sql(one, {3}), Json::parse(R"([{"v":"c"}])")) << "bound afresh";
  EXPECT_FALSE(sqlFailure(one, Json::array()).empty()) << "parameter count still checked";

  const std::string insert = "INSERT INTO t VALUES (?, ?)";
  EXPECT_FALSE(sqlFailure(insert, {1, "dup"}).empty());
  sql(insert, {4, "d"});
  EXPECT_EQ(sql(one, {4}), Json::parse(R"([{"v":"d"}])"));

  const std::string star = "SELECT * FROM t WHERE k = 1";
  EXPECT_EQ(sql(star), Json::parse(R"([{"k":1,"v":"a"}])"));
  sql("ALTER TABLE t ADD COLUMN w");
  EXPECT_EQ(sql(star), Json::parse(R"([{"k":1,"v":"a","w":null}])")) << "prepared again for the new schema";

  // Far more texts than are kept prepared; the evicted ones prepare again.
  for (int n = 0; n < 200; ++n) EXPECT_EQ(sql("SELECT " + std::to_string(n) + " AS n")[0]["n"], n);
  EXPECT_EQ(sql(one, {1}), Json::parse(R"([{"v":"a"}])"));
  EXPECT_EQ(sql("SELECT 0 AS n")[0]["n"], 0);
}

TEST_F(DatabaseTest, TransactionsSpanCalls) {
  ok("boot");
  sql("CREATE TABLE t (v INTEGER)");
  sql("BEGIN IMMEDIATE");
  sql("INSERT INTO t VALUES (1)");
  sql("ROLLBACK");
  sql("BEGIN IMMEDIATE");
  sql("INSERT INTO t VALUES (2)");
  sql("COMMIT");
  EXPECT_EQ(sql("SELECT v FROM t"), Json::parse(R"([{"v":2}])"));
}

TEST_F(DatabaseTest, ConcurrentStatementsDoNotInterleave) {
  ok("boot");
  sql("CREATE TABLE t (v INTEGER)");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) call("db_execute", {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {t * 100 + i}}});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sql("SELECT count(*) AS c FROM t")[0]["c"], 200);
}

TEST_F(DatabaseTest, ResetErasesDatabaseBlobsAndKey) {
  EXPECT_TRUE(ok("reset_local_data").is_null()) << "nothing to erase is fine";
  ok("boot");
  sql("CREATE TABLE t (v)");
  std::string id(64, 'c');
  Answer put = host->commands().invoke("blob_put", Request::body({1, 2, 3}, {{"x-blob-id", id}}));
  ASSERT_FALSE(put.failed()) << put.failure();
  std::ofstream(config.dataDir / "blobs" / "keep.me") << "x";

  EXPECT_TRUE(ok("reset_local_data").is_null());
  EXPECT_FALSE(std::filesystem::exists(dbPath()));
  EXPECT_FALSE(std::filesystem::exists(config.dataDir / "blobs" / id));
  EXPECT_TRUE(std::filesystem::exists(config.dataDir / "blobs" / "keep.me")) << "only blob ids are removed";
  EXPECT_FALSE(host->secrets().get(kDbKeySecretName));
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open");
  EXPECT_TRUE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(sql("SELECT count(*) AS c FROM sqlite_master")[0]["c"], 0);
}

TEST_F(DatabaseTest, InvalidApiUrlFailsBootButKeepsTheDatabaseOpen) {
  config.apiUrl = "http://example.com";
  host = std::make_unique<Host>(config);
  EXPECT_EQ(failure("boot"), "API url must be https (http is allowed only for localhost)");
  EXPECT_EQ(sql("SELECT 1 AS x"), Json::parse(R"([{"x":1}])"));
}

}  // namespace
}  // namespace kn::host
