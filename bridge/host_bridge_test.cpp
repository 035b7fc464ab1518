/*
 * Exercises the bridge's everyday members over a real host: database, secrets, blobs, boot, reset
 * and device naming. Most calls go through to the host and back, and some failures are injected to
 * check that the host's text is kept and mapped to the right error class. Database calls need a
 * successful boot first and fail again after resetLocalData.
 */
#include "bridge/host_bridge.h"

#include <gtest/gtest.h>

#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::bridge {
namespace {

TEST(HostBridge, WrapsDatabaseSecretsAndBlobs) {
  kn::testing::TestHost t;
  EXPECT_APP_ERROR(t.bridge.driver().execute("SELECT 1"), AppError, "database is not open");
  BootInfo info = t.boot();
  EXPECT_TRUE(info.created);
  EXPECT_EQ(info.lang, "en");

  t.bridge.driver().execute("CREATE TABLE t (a INTEGER, b TEXT)");
  // The four values fill the placeholders from left to right across both rows, giving (1, "x") and
  // (2, NULL). The null comes back as monostate below.
  t.bridge.driver().execute("INSERT INTO t VALUES (?, ?), (?, ?)", {1, "x", 2, nullptr});
  SqlRows rows = t.bridge.driver().execute("SELECT a, b FROM t ORDER BY a");
  ASSERT_EQ(rows.rowCount(), 2u);
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(std::get<std::int64_t>(rows.at(1, 0)), 2);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows.at(1, 1)));

  // A secret that was never set, or was removed, reads as nothing; only a name the host does not
  // allow raises an error.
  EXPECT_FALSE(t.bridge.secrets().get("lw.session.v1"));
  t.bridge.secrets().set("lw.session.v1", "token");
  EXPECT_EQ(t.bridge.secrets().get("lw.session.v1"), "token");
  t.bridge.secrets().remove("lw.session.v1");
  EXPECT_FALSE(t.bridge.secrets().get("lw.session.v1"));
  EXPECT_APP_ERROR(t.bridge.secrets().get("lw.dbKey.v1"), AppError, "secret name is not allowed");

  // Blob ids here are 64 characters long; a malformed one such as "x" is refused even by has.
  const std::string id(64, 'd');
  EXPECT_FALSE(t.bridge.blobs().get(id)) << "missing blob reads as nothing";
  t.bridge.blobs().put(id, {});
  auto empty = t.bridge.blobs().get(id);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty()) << "an empty blob is an empty byte array";
  EXPECT_TRUE(t.bridge.blobs().has(id));
  EXPECT_EQ(t.bridge.blobs().list(), std::vector<std::string>{id});
  t.bridge.blobs().remove(id);
  EXPECT_FALSE(t.bridge.blobs().has(id));
  EXPECT_APP_ERROR(t.bridge.blobs().has("x"), AppError, "invalid blob id: x");
}

TEST(HostBridge, PassesHostFailureTextsThroughUnchanged) {
  kn::testing::TestHost t;
  t.faults.failCommand("blob_put", "too_large");
  // The class follows from the failure text and not from the command, so "too_large" gives the
  // picked-file error even for a blob.
  EXPECT_APP_ERROR(t.bridge.blobs().put(std::string(64, 'a'), {1}), PickedFileTooLargeError, "too_large");
  t.faults.failCommand("boot", "key_missing");
  EXPECT_APP_ERROR(t.bridge.boot(), DatabaseKeyMissingError, "key_missing");
  // A failed boot is not final: once the fault is lifted, the same bridge boots normally.
  t.faults.heal("boot");
  EXPECT_NO_THROW(t.bridge.boot());
  t.bridge.resetLocalData();
  EXPECT_APP_ERROR(t.bridge.driver().execute("SELECT 1"), AppError, "database is not open");
}

TEST(HostBridge, NamesTheDeviceByDayAndMonth) {
  EXPECT_EQ(deviceName(1, 1), "Linux \xC2\xB7 01.01");
  // Day comes before month, each padded to two digits, so day 5 of month 3 gives 05.03. The
  // escaped bytes are the UTF-8 middle dot.
  EXPECT_EQ(deviceName(5, 3), "Linux \xC2\xB7 05.03");
  EXPECT_EQ(deviceName(31, 12), "Linux \xC2\xB7 31.12");
  kn::testing::TestHost t;
  DeviceInfo d = t.bridge.device();
  EXPECT_EQ(d.platform, "desktop");
  // The rest of the name depends on the current date, so only the prefix is compared.
  EXPECT_EQ(d.name.rfind("Linux \xC2\xB7 ", 0), 0u);
}

}  // namespace
}  // namespace kn::bridge
