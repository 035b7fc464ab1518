/*
 * Checks the mapping from host failure texts to error classes at two levels. A parameterised table
 * calls throwHostFailure directly and compares the class name, the message and, for storage
 * errors, the data directory. The remaining tests mostly go through a bridge and a test host,
 * first with injected command faults and then with failures the host produces itself, so the texts
 * in the table are also tied to what the host really answers.
 */
#include "bridge/host_failure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "bridge/app_error.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

struct FailureRow {
  const char* command;
  const char* text;
  const char* kind;  // the error's name()
};

class HostFailureTable : public ::testing::TestWithParam<FailureRow> {};

// Runs once per row. Catching the AppError base lets one body serve every expected class, and
// name() then tells which class was thrown.
TEST_P(HostFailureTable, GivesTheErrorKindAndKeepsTheText) {
  const FailureRow& row = GetParam();
  try {
    throwHostFailure(row.command, row.text, "/home/u/.local/share/kn");
  } catch (const AppError& e) {
    EXPECT_STREQ(e.name(), row.kind);
    // Wrapping the text in std::string makes this compare characters; two const char pointers
    // would be compared by address.
    EXPECT_EQ(e.what(), std::string(row.text));
    // The cast succeeds only for storage errors, so rows of other kinds skip the directory check
    // instead of failing it.
    if (const auto* storage = dynamic_cast<const StorageError*>(&e)) {
      EXPECT_EQ(storage->dataDir, "/home/u/.local/share/kn");
    }
    return;
  }
  // Reached only if the call came back without throwing, since the catch block returns.
  ADD_FAILURE() << "nothing thrown for " << row.text;
}

// Near misses sit beside the matches: "too_large" is matched exactly, so "too_large: 3 bytes"
// falls to AppError, while "bind: ports busy" still counts because that row searches inside the
// text.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostFailureTable,
    ::testing::Values(FailureRow{"db_execute", "attempt to write a readonly database", "StorageReadOnlyError"},
                      FailureRow{"boot", "open: unable to open database file", "StorageReadOnlyError"},
                      FailureRow{"db_execute", "database or disk is full", "StorageFullError"},
                      FailureRow{"boot", "open: disk I/O error", "StorageIoError"},
                      FailureRow{"db_execute", "database disk image is malformed", "StorageMalformedError"},
                      FailureRow{"boot", "open: file is not a database", "StorageMalformedError"},
                      FailureRow{"boot", "database cannot be opened with this key: file is not a database", "AppError"},
                      FailureRow{"boot", "database_moved_aside: /d/kestrelnote.db.empty-1", "DatabaseMovedAsideError"},
                      FailureRow{"boot", "key_missing", "DatabaseKeyMissingError"},
                      FailureRow{"boot", "open: key_missing in the log", "AppError"},
                      FailureRow{"boot", "vault_missing", "VaultMissingError"},
                      FailureRow{"read_picked", "too_large", "PickedFileTooLargeError"},
                      FailureRow{"read_import", "too_large", "PickedFileTooLargeError"},
                      FailureRow{"read_import", "too_large: 3 bytes", "AppError"},
                      FailureRow{"oauth_begin", "ports busy", "OAuthPortsBusyError"},
                      FailureRow{"oauth_begin", "bind: ports busy", "OAuthPortsBusyError"},
                      FailureRow{"oauth_begin", "busy", "AppError"},
                      FailureRow{"oauth_wait", "access_denied", "OAuthAccessDeniedError"},
                      FailureRow{"oauth_wait", "access_denied: the user said no", "AppError"},
                      FailureRow{"oauth_wait", "cancelled", "OAuthCancelledError"},
                      FailureRow{"oauth_wait", "the flow was cancelled", "OAuthCancelledError"},
                      FailureRow{"oauth_wait", "timeout", "OAuthTimeoutError"},
                      FailureRow{"oauth_wait", "invalid_scope", "AppError"},
                      // The receiver's words mean nothing from other commands.
                      FailureRow{"secret_get", "credential manager: error the prompt was cancelled", "AppError"},
                      FailureRow{"db_execute", "timeout", "AppError"}, FailureRow{"oauth_begin", "timeout", "AppError"},
                      FailureRow{"oauth_wait", "ports busy", "AppError"},
                      FailureRow{"boot", "Disk I/O Error", "AppError"},
                      FailureRow{"db_execute", "database is not open", "AppError"}),
    // The command and the host's text, as words: boot_open__disk_I_O_error.
    [](const ::testing::TestParamInfo<FailureRow>& row) {
      // GoogleTest needs unique names within a suite. The command in front keeps rows with the
      // same text apart, such as "too_large" from read_picked and from read_import.
      std::string name = std::string(row.param.command) + "_" + row.param.text;
      for (char& c : name) {
        // GoogleTest names may hold only letters, digits and underscores. The cast matters because
        // std::isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Catches the concrete class, since the path is a field of that class; an error of another class
// would escape the handler and fail the test.
TEST(HostFailure, AMovedAsideDatabaseNamesItsNewPath) {
  try {
    throwHostFailure("boot", "database_moved_aside: /data/dir/kestrelnote.db.moved", "/data/dir");
    FAIL() << "nothing thrown";
  } catch (const DatabaseMovedAsideError& e) {
    EXPECT_EQ(e.movedTo, "/data/dir/kestrelnote.db.moved");
  }
}

// Covers the way from a failed command through the bridge to the typed error, including that the
// directory comes from the host's configuration and not from the failure text.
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
  // The boot fault has to go before t.boot() can succeed, and the driver is used only after that
  // boot, so the second fault hits an otherwise working bridge.
  t.faults.heal("boot");
  t.boot();
  t.faults.failCommand("db_execute", "database or disk is full");
  EXPECT_APP_ERROR(t.bridge.driver().execute("SELECT 1"), StorageFullError, "database or disk is full");
}

// Boots once normally, deletes the stored database key and boots again. No fault is injected, so
// "key_missing" is the host's own text.
TEST(HostFailure, ARealBootWithoutItsDatabaseKeyIsKeyMissing) {
  kn::testing::TestHost t;
  t.boot();
  t.host.secrets().remove(host::kDbKeySecretName);
  try {
    t.bridge.boot();
    FAIL() << "boot did not fail";
  } catch (const DatabaseKeyMissingError& e) {
    EXPECT_EQ(e.what(), std::string("key_missing"));
  }
}

TEST(HostFailure, ARealBootThatMayNotCreateFindsTheVaultMissing) {
  kn::testing::TempDir dir;
  host::HostConfig config = kn::testing::testHostConfig(dir.path());
  // The directory is a new temporary one, so with creation switched off there is no vault to open.
  config.createVault = false;
  host::Host reader(config);
  HostBridge bridge(reader.commands(), nullptr, config.dataDir.string());
  EXPECT_APP_ERROR(bridge.boot(), VaultMissingError, "vault_missing");
}

TEST(HostFailure, ARealFileOverTheAttachmentLimitIsTooLarge) {
  kn::testing::TestHost t;
  const std::filesystem::path big = t.dir.path() / "big.bin";
  // resize_file needs an existing file, so an empty one is created and closed first.
  std::ofstream(big).close();
  // One byte over the limit is the smallest size that must be refused.
  std::filesystem::resize_file(big, host::kAttachmentFileLimit + 1);
  const auto entries = t.host.state().attachments.add({big});
  // An assertion rather than an expectation: front() on an empty list below would be undefined.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_APP_ERROR(t.bridge.files().read(entries.front().token), PickedFileTooLargeError, "too_large");
}

}  // namespace
}  // namespace kn::bridge
