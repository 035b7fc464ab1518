#include "bridge/host_failure.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

struct FailureRow {
  const char* text;
  const char* kind;  // the error's name()
};

class HostFailureTable : public ::testing::TestWithParam<FailureRow> {};

TEST_P(HostFailureTable, GivesTheErrorKindAndKeepsTheText) {
  const FailureRow& row = GetParam();
  try {
    throwHostFailure(row.text, "/home/u/.local/share/kn");
  } catch (const AppError& e) {
    EXPECT_STREQ(e.name(), row.kind);
    EXPECT_EQ(e.what(), std::string(row.text));
    if (const auto* storage = dynamic_cast<const StorageError*>(&e)) {
      EXPECT_EQ(storage->dataDir, "/home/u/.local/share/kn");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostFailureTable,
    ::testing::Values(FailureRow{"attempt to write a readonly database", "StorageReadOnlyError"},
                      FailureRow{"open: unable to open database file", "StorageReadOnlyError"},
                      FailureRow{"database or disk is full", "StorageFullError"},
                      FailureRow{"open: disk I/O error", "StorageIoError"},
                      FailureRow{"database disk image is malformed", "StorageMalformedError"},
                      FailureRow{"open: file is not a database", "StorageMalformedError"},
                      FailureRow{"database cannot be opened with this key: file is not a database", "AppError"},
                      FailureRow{"database_moved_aside: /d/kestrelnote.db.empty-1", "DatabaseMovedAsideError"},
                      FailureRow{"key_missing", "AppError"}, FailureRow{"too_large", "AppError"},
                      FailureRow{"Disk I/O Error", "AppError"}, FailureRow{"database is not open", "AppError"}));

TEST(HostFailure, AMovedAsideDatabaseNamesItsNewPath) {
  try {
    throwHostFailure("database_moved_aside: /data/dir/kestrelnote.db.moved", "/data/dir");
    FAIL() << "nothing thrown";
  } catch (const DatabaseMovedAsideError& e) {
    EXPECT_EQ(e.movedTo, "/data/dir/kestrelnote.db.moved");
  }
}

TEST(HostFailure, TheBridgeRaisesTypedErrorsWithItsDataDirectory) {
  kn::testing::TestHost t;
  t.faults.failCommand("boot", "open: disk I/O error");
  try {
    t.bridge.boot();
    FAIL() << "boot did not fail";
  } catch (const StorageIoError& e) {
    EXPECT_EQ(e.dataDir, t.host.config().dataDir.string());
    EXPECT_EQ(e.what(), std::string("open: disk I/O error"));
  }
  t.faults.heal("boot");
  t.boot();
  t.faults.failCommand("db_execute", "database or disk is full");
  EXPECT_THROW(t.bridge.driver().execute("SELECT 1"), StorageFullError);
}

}  // namespace
}  // namespace kn::bridge
