/*
 * Runs boot, db_execute and reset_local_data through the command surface of a real Host, on a
 * database file in a temporary directory. A test starts with a host that has not booted, so it
 * must call boot before any SQL can succeed. Replacing the host closes the database while the file
 * and the stored secrets stay, which lets a test change either one between two boots. Failures are
 * compared by their text, because that text is what callers of the commands receive.
 */
#include "host/lib/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "host/lib/host.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: config needs the directory's path,
  // and the host must be gone before the directory object is.
  kn::testing::TempDir dir;
  HostConfig config = kn::testing::testHostConfig(dir.path());
  std::unique_ptr<Host> host = std::make_unique<Host>(config);

  Answer call(const char* name, Json args = Json::object()) {
    return host->commands().invoke(name, Request::args(std::move(args)));
  }
  // Uses EXPECT because gtest's fatal ASSERT macros cannot be used in a function that returns a
  // value; the test therefore runs on after a failure here.
  Json ok(const char* name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_FALSE(a.failed()) << name << ": " << (a.failed() ? a.failure() : "");
    return a.toJson();
  }
  // An unexpected success answers an empty text, so a caller that compares the text or checks that
  // it is not empty fails as well.
  std::string failure(const char* name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.failed()) << name << " succeeded";
    return a.failed() ? a.failure() : "";
  }
  // Answers an array with one object per row, keyed by column name; a statement that yields no
  // rows gives an empty array.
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
  // The key is 32 random bytes written as hex, two digits a byte, hence 64 characters.
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(sql("PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
  sql("CREATE TABLE t (a TEXT)");
  sql("INSERT INTO t VALUES (?)", {"secret note text"});

  // Reopen: the same key opens it, and `created` is now false.
  host = std::make_unique<Host>(config);
  // `created` is `!existed || generated`; with both the file and the key found, each half is
  // false.
  EXPECT_FALSE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(sql("SELECT a FROM t"), Json::parse(R"([{"a":"secret note text"}])"));
  // Closing the last connection makes SQLite copy the write-ahead log into the main file. Without
  // this the inserted text might still be only in the log, and the search below would prove
  // nothing.
  host.reset();

  std::ifstream in(dbPath(), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // rfind with position 0 can match only at the very start, so a result of 0 would mean the file
  // begins with that text.
  EXPECT_NE(content.rfind("SQLite format 3", 0), 0u) << "the file starts with the plaintext header";
  EXPECT_EQ(content.find("secret note text"), std::string::npos);
}

TEST_F(DatabaseTest, KeyProblemsAreReportedAndTheFileIsKept) {
  ok("boot");
  std::string goodKey = *host->secrets().get(kDbKeySecretName);
  // The first host has an open handle in its slot; the "database is not open" check further down
  // needs a host that never booted successfully.
  host = std::make_unique<Host>(config);

  host->secrets().remove(kDbKeySecretName);
  // With a file present, boot must not generate a key: a new one could not read the existing
  // notes.
  EXPECT_EQ(failure("boot"), "key_missing");
  EXPECT_TRUE(std::filesystem::exists(dbPath()));

  // One key is 63 digits long, the other has the right length but a 'g' in it, so the two checks
  // in isHexKey are each hit once.
  for (std::string bad : {goodKey.substr(1), "g" + goodKey.substr(1)}) {
    host->secrets().set(kDbKeySecretName, bad);
    EXPECT_EQ(failure("boot"), "invalid database key") << bad;
  }

  // Well-formed but wrong, so it passes isHexKey. Setting a key does not test it; the mismatch
  // shows only when boot reads sqlite_master.
  std::string wrong(64, 'a');
  host->secrets().set(kDbKeySecretName, wrong);
  std::string text = failure("boot");
  EXPECT_EQ(text.rfind("database cannot be opened with this key: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("database cannot be opened with this key: ").size());
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open")
      << "a failed boot leaves the slot as it was";

  // Upper-case hex is an acceptable stored key.
  std::string upper = goodKey;
  // The key goes to SQLCipher as a hex literal, where the case of the digits does not matter, so
  // this is the same key. The cast to unsigned char is needed because toupper is undefined for
  // negative values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  host->secrets().set(kDbKeySecretName, upper);
  EXPECT_FALSE(ok("boot")["created"].get<bool>());
}

// The state left when a first start stops after storing the key. Boot reuses that key and makes
// the file, so `created` is true through `!existed` alone, with `generated` false.
TEST_F(DatabaseTest, StoredKeyWithoutFileCreatesANewDatabase) {
  host->secrets().set(kDbKeySecretName, std::string(64, 'b'));
  EXPECT_TRUE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(*host->secrets().get(kDbKeySecretName), std::string(64, 'b'));
}

TEST_F(DatabaseTest, BindsParametersAndMapsColumns) {
  ok("boot");
  // SQLite has no boolean type, so true and false come back as 1 and 0. The big value is 2^64-1,
  // above the signed 64-bit limit, so bindAll passes it as a double.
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

  // bindAll checks the types of all parameters before it compares their count or binds anything,
  // so a nested array or object is reported by type.
  EXPECT_EQ(sqlFailure("SELECT ?", {Json::array({1, 2})}), "unsupported parameter type");
  EXPECT_EQ(sqlFailure("SELECT ?", {Json::object()}), "unsupported parameter type");
  EXPECT_FALSE(sqlFailure("SELECT ?, ?", {1}).empty()) << "parameter count is checked";
  EXPECT_FALSE(sqlFailure("SELEC 1").empty());
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", "x"}}), "argument params must be an array");

  // Later duplicate column names win; NaN and infinity read as null; bad UTF-8 repaired.
  EXPECT_EQ(sql("SELECT 1 AS a, 2 AS a"), Json::parse(R"([{"a":2}])"));
  // 9e999 overflows a double to infinity, which JSON cannot represent. The blob is 'a', 0xff, 'b';
  // the byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
  rows = sql("SELECT 9e999 AS inf, CAST(x'61ff62' AS TEXT) AS t");
  EXPECT_TRUE(rows[0]["inf"].is_null());
  // Split in two because 'b' is a hex digit and would otherwise be read as part of the \xBD
  // escape.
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
  // Row order matters: the text row has already been collected when the blob is met, and the call
  // must still fail as a whole and not answer a partial table.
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
  // The throw leaves the statement standing on row 2. The Reset guard in execute rewinds it during
  // unwinding; otherwise this run would step on to row 3 and answer it as if nothing were wrong.
  EXPECT_EQ(sqlFailure(all), "BLOB columns are not used by the store") << "not resumed after the refused row";
  // SQLite refuses VACUUM while another statement on the connection is still active, so success
  // shows the reset took place.
  EXPECT_EQ(sql("VACUUM"), Json::array()) << "the stopped statement holds nothing open";
  sql("UPDATE t SET v = 'b' WHERE k = 2");
  EXPECT_EQ(sql(all), Json::parse(R"([{"k":1,"v":"a"},{"k":2,"v":"b"},{"k":3,"v":"c"}])"));

  const std::string one = "SELECT v FROM t WHERE k = ?";
  EXPECT_EQ(sql(one, {1}), Json::parse(R"([{"v":"a"}])"));
  EXPECT_EQ(sql(one, {3}), Json::parse(R"([{"v":"c"}])")) << "bound afresh";
  EXPECT_FALSE(sqlFailure(one, Json::array()).empty()) << "parameter count still checked";

  const std::string insert = "INSERT INTO t VALUES (?, ?)";
  // Key 1 is taken, so the step itself fails. The next call uses the same cached statement and
  // must not inherit that error or the old values.
  EXPECT_FALSE(sqlFailure(insert, {1, "dup"}).empty());
  sql(insert, {4, "d"});
  EXPECT_EQ(sql(one, {4}), Json::parse(R"([{"v":"d"}])"));

  const std::string star = "SELECT * FROM t WHERE k = 1";
  EXPECT_EQ(sql(star), Json::parse(R"([{"k":1,"v":"a"}])"));
  // The text in `star` stays cached across the change. execute reads column count and names only
  // after the first step, when SQLite has prepared the statement again, so it sees three columns
  // and not two.
  sql("ALTER TABLE t ADD COLUMN w");
  EXPECT_EQ(sql(star), Json::parse(R"([{"k":1,"v":"a","w":null}])")) << "prepared again for the new schema";

  // Far more texts than are kept prepared; the evicted ones prepare again.
  for (int n = 0; n < 200; ++n) EXPECT_EQ(sql("SELECT " + std::to_string(n) + " AS n")[0]["n"], n);
  // The cache keeps 64 statements and 200 other texts have run since `one` was last used, so it
  // has been evicted. The same holds for "SELECT 0 AS n" below, with more than 64 texts after it.
  EXPECT_EQ(sql(one, {1}), Json::parse(R"([{"v":"a"}])"));
  EXPECT_EQ(sql("SELECT 0 AS n")[0]["n"], 0);
}

// Works because the slot holds a single connection: BEGIN in one call covers the calls after it,
// and resetting a statement between calls does not end the transaction.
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

// The connection is opened with SQLITE_OPEN_NOMUTEX, so the mutex in DbHandle is what keeps these
// threads apart. They send the same SQL text and so share one cached statement, which must not be
// rebound by one thread while another steps it.
TEST_F(DatabaseTest, ConcurrentStatementsDoNotInterleave) {
  ok("boot");
  sql("CREATE TABLE t (v INTEGER)");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // Answers are not looked at here; a failed insert shows in the total, which must be 4 * 50 =
      // 200.
      for (int i = 0; i < 50; ++i) call("db_execute", {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {t * 100 + i}}});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sql("SELECT count(*) AS c FROM t")[0]["c"], 200);
}

TEST_F(DatabaseTest, ResetErasesDatabaseBlobsAndKey) {
  // Before any boot the slot is already empty, and removing files that do not exist is not treated
  // as an error.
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
  // With the key gone as well as the file, the boot below generates a new key and starts from an
  // empty schema.
  EXPECT_FALSE(host->secrets().get(kDbKeySecretName));
  EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open");
  EXPECT_TRUE(ok("boot")["created"].get<bool>());
  EXPECT_EQ(sql("SELECT count(*) AS c FROM sqlite_master")[0]["c"], 0);
}

// A missing file counts as 0 bytes, so the check on the moved log also holds for cases that have
// no log.
std::uintmax_t sizeOf(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// The bytes are filler and not a real database: boot has to decide from the file sizes before it
// opens anything.
void writeBytes(const std::filesystem::path& path, std::size_t count) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(count, '\x5a');
}

// Counts databases only. A moved log ends in ".db-wal", which is its whole extension, so it does
// not match ".db". Sorted because directory iteration has no fixed order.
std::vector<std::filesystem::path> movedAside(const std::filesystem::path& dataDir) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir))
    if (entry.path().filename().string().rfind("kestrelnote-damaged-", 0) == 0 && entry.path().extension() == ".db")
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// An empty database with nothing that says it was ever used is a first start cut off
// between storing the key and writing the file; anything else empty or cut short is
// kept aside for the user and never silently replaced by a new empty vault.
TEST_F(DatabaseTest, EmptyOrTruncatedDatabasesAreRecreatedOnlyWhenNothingWasLost) {
  struct Case {
    const char* name;
    std::size_t dbBytes;
    std::size_t walBytes;
    bool masterKeyStored;
    bool recreated;
  };
  // Each refused case breaks a different condition in boot: a stored master key, a log that is not
  // empty, or a size that is no multiple of 4096. For example, 4096 * 3 + 100 leaves a remainder
  // of 100.
  const Case cases[] = {
      {"empty, first start cut off", 0, 0, false, true},       {"empty, vault was in use", 0, 0, true, false},
      {"empty with a write-ahead log", 0, 8272, false, false}, {"cut inside a page", 4096 * 3 + 100, 0, false, false},
      {"cut inside the first page", 1000, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.reset();
    std::filesystem::remove_all(config.dataDir);
    host = std::make_unique<Host>(config);
    ok("boot");
    // Boot asks only whether this secret exists, so its content plays no part here.
    host->secrets().set(kMasterKeySecretName, "bWFzdGVy");
    host = std::make_unique<Host>(config);  // closes the database
    if (!c.masterKeyStored) host->secrets().remove(kMasterKeySecretName);
    // Must come after the old host is closed, or its connection could still write to the file. The
    // real log is then removed so that `walBytes` alone decides what boot finds beside the
    // database.
    writeBytes(dbPath(), c.dbBytes);
    std::filesystem::remove(dbPath().string() + "-wal");
    if (c.walBytes) writeBytes(dbPath().string() + "-wal", c.walBytes);

    if (c.recreated) {
      // The empty file is there, but boot sets `existed` to false for it, so `created` is true
      // even though the stored database key is reused.
      EXPECT_TRUE(ok("boot")["created"].get<bool>());
      sql("CREATE TABLE t (a)");
      EXPECT_TRUE(movedAside(config.dataDir).empty());
      continue;
    }
    const std::string text = failure("boot");
    const auto aside = movedAside(config.dataDir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(text, "database_moved_aside: " + aside[0].string());
    EXPECT_EQ(sizeOf(aside[0]), c.dbBytes) << "moved, not changed";
    EXPECT_EQ(sizeOf(aside[0].string() + "-wal"), c.walBytes) << "the log goes with its database";
    EXPECT_FALSE(std::filesystem::exists(dbPath()));
    EXPECT_EQ(failure("db_execute", {{"sql", "SELECT 1"}, {"params", Json::array()}}), "database is not open");
    // The user was told; the next start makes a new vault beside the kept file.
    EXPECT_TRUE(ok("boot")["created"].get<bool>());
    EXPECT_EQ(movedAside(config.dataDir).size(), 1u);
  }
}

// A reader (the command-line tool's read-only commands) makes nothing: no directory,
// key, database or moved file.
TEST_F(DatabaseTest, AReaderCreatesNothing) {
  HostConfig reader = config;
  reader.createVault = false;
  host.reset();
  std::filesystem::remove_all(config.dataDir);
  host = std::make_unique<Host>(reader);
  EXPECT_EQ(failure("boot"), "vault_missing");
  // Not even a lock file appears: a reader takes the setup lock only if one already exists.
  EXPECT_FALSE(std::filesystem::exists(config.dataDir));
  EXPECT_FALSE(host->secrets().get(kDbKeySecretName));

  host = std::make_unique<Host>(config);
  ok("boot");
  sql("CREATE TABLE t (a)");
  sql("INSERT INTO t VALUES (1)");
  host = std::make_unique<Host>(reader);
  ok("boot");
  EXPECT_EQ(sql("SELECT a FROM t"), Json::parse(R"([{"a":1}])"));

  host.reset();
  std::filesystem::remove(dbPath());
  std::filesystem::remove(dbPath().string() + "-wal");
  std::filesystem::remove(dbPath().string() + "-shm");
  host = std::make_unique<Host>(reader);
  // Comes from a later check than the first "vault_missing": the key is found this time, and the
  // missing file then stops boot before SQLite opens anything.
  EXPECT_EQ(failure("boot"), "vault_missing") << "a stored key alone";
  EXPECT_FALSE(std::filesystem::exists(dbPath()));

  // 100 bytes is no whole page. Where a host that may create vaults would move the file aside, a
  // reader only reports it and leaves name and size alone.
  writeBytes(dbPath(), 100);
  EXPECT_EQ(failure("boot"), "open: database disk image is malformed");
  EXPECT_EQ(sizeOf(dbPath()), 100u);
  EXPECT_TRUE(movedAside(config.dataDir).empty());
}

TEST_F(DatabaseTest, TheDataDirectoryAndTheDatabaseAreForThisUserOnly) {
  auto mode = [](const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::all);
  };
  ok("boot");
  sql("CREATE TABLE t (a)");
  EXPECT_EQ(mode(config.dataDir), 0700u);
  // The log and its index exist only once the database is in use, which is why boot sets the modes
  // again after switching to WAL.
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode(dbPath().string() + suffix), 0600u) << suffix;

  // A vault made by an earlier version is closed to others at the next start.
  host.reset();
  std::filesystem::permissions(config.dataDir, static_cast<std::filesystem::perms>(0755));
  std::filesystem::permissions(dbPath(), static_cast<std::filesystem::perms>(0644));
  host = std::make_unique<Host>(config);
  ok("boot");
  // Writing makes sure the companion files are there again after the reopen, so that their modes
  // can be checked too.
  sql("INSERT INTO t VALUES (1)");
  EXPECT_EQ(mode(config.dataDir), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode(dbPath().string() + suffix), 0600u) << suffix;
}

// Once SQLite has found the file damaged, an import or an edit must not go on writing
// into it as if it were sound.
TEST_F(DatabaseTest, NoWriteReachesADatabaseReportedMalformed) {
  ok("boot");
  sql("CREATE TABLE t (a TEXT)");
  sql("CREATE TABLE u (a TEXT)");
  // 200 rows of 500 characters are about 100,000 bytes, over twenty pages of 4096, so the middle
  // of the file falls inside t and not in the schema or u.
  for (int i = 0; i < 200; ++i) sql("INSERT INTO t VALUES (?)", {std::string(500, 'x')});
  sql("INSERT INTO u VALUES ('kept')");
  // Moves everything into the main file; pages still in the log would be read from there and hide
  // the damage.
  sql("PRAGMA wal_checkpoint(TRUNCATE)");
  host.reset();
  {
    // Damage a page of t in the middle of the file (SQLCipher then fails its check).
    std::fstream f(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(sizeOf(dbPath()) / 2));
    f << std::string(64, '\0');
  }
  host = std::make_unique<Host>(config);
  // Still succeeds, since boot reads the schema and not the rows of t.
  ok("boot");
  // Scanning all of t reaches the damaged page, and DbHandle::failure then sets `malformed_` for
  // this connection.
  EXPECT_EQ(sqlFailure("SELECT count(*), max(length(a)) FROM t"), "database disk image is malformed");
  // The page of u is intact, so SQLite itself could carry out this insert; the flag refuses it
  // before any parameter is bound.
  EXPECT_EQ(sqlFailure("INSERT INTO u VALUES ('after')"), "database disk image is malformed");
  EXPECT_EQ(sqlFailure("CREATE TABLE v (a)"), "database disk image is malformed");
  EXPECT_EQ(sql("SELECT a FROM u"), Json::parse(R"([{"a":"kept"}])")) << "reads still run";
}

// Boot puts the handle in the slot before it validates the URL, so the command fails while SQL
// already works. Moving the validation earlier would change this.
TEST_F(DatabaseTest, InvalidApiUrlFailsBootButKeepsTheDatabaseOpen) {
  config.apiUrl = "http://example.com";
  host = std::make_unique<Host>(config);
  EXPECT_EQ(failure("boot"), "API url must be https (http is allowed only for localhost)");
  EXPECT_EQ(sql("SELECT 1 AS x"), Json::parse(R"([{"x":1}])"));
}

}  // namespace
}  // namespace kn::host
