// Sync engines of two devices sharing one folder on the loopback Dropbox stand-in, each
// through its own relay, store and blob store.

#include <gtest/gtest.h>

#include "sync/dropbox/dropbox_folder_files.h"
#include "sync/dropbox/dropbox_test_support.h"

namespace kn::sync {
namespace {

using test::DropboxDevice;
using test::DropboxFolder;

// Runs both devices until a whole pass moves nothing; fails after `passes`.
void settle(Device& a, Device& b, int passes = 4) {
  for (int pass = 0; pass < passes; ++pass) {
    const SyncReport first = a.engine.sync();
    const SyncReport second = b.engine.sync();
    if (first.pulled + first.pushed + second.pulled + second.pushed == 0) return;
  }
  ADD_FAILURE() << "still moving items after " << passes << " passes";
}

std::map<ItemId, std::string> currentItems(Device& device) {
  std::map<ItemId, std::string> items;
  for (const core::IdEntry& row : device.store->list()) {
    items[row.id] = core::canonicalItemJson(row.entry.current);
    EXPECT_FALSE(row.entry.pending) << row.id;
  }
  return items;
}

TEST(DropboxSyncTest, TwoDevicesConvergeWithTheirAttachments) {
  DropboxFolder folder;
  DropboxDevice laptop(folder), desktop(folder);
  Device& a = *laptop.device;
  Device& b = *desktop.device;

  for (int n = 1; n <= 5; ++n) a.create(note(n, "one\ntwo\nthree\nfour"));
  const core::BlobId blobId = a.storeBlob("attached bytes");
  a.create(resource(6, blobId));
  const SyncReport pushed = a.engine.sync();
  EXPECT_EQ(pushed.pushed, 6);
  EXPECT_EQ(pushed.blobsUploaded, 1);

  const SyncReport pulled = b.engine.sync();
  EXPECT_EQ(pulled.pulled, 6);
  EXPECT_EQ(pulled.blobsDownloaded, 1);
  EXPECT_TRUE(b.blobs().has(blobId));

  // Both change the same note; one push loses the race and is merged.
  a.edit(idFor(1), {{"body", "one changed\ntwo\nthree\nfour"}});
  b.edit(idFor(1), {{"body", "one\ntwo\nthree\nfour changed"}});
  b.create(note(7));
  a.engine.sync();
  const SyncReport merged = b.engine.sync();
  EXPECT_EQ(merged.pulled, 1);
  EXPECT_EQ(merged.pushed, 2);
  settle(a, b);

  EXPECT_EQ(currentItems(a), currentItems(b));
  EXPECT_EQ(b.entry(idFor(1)).current.body, "one changed\ntwo\nthree\nfour changed");
  EXPECT_EQ(a.entry(idFor(7)).current.title, "Title");
}

TEST(DropboxSyncTest, UnreadableFileIsReportedAndTheRestSyncs) {
  DropboxFolder folder;
  DropboxDevice laptop(folder), desktop(folder);
  laptop.device->create(note(1));
  laptop.device->engine.sync();
  const std::string broken = idFor(2);
  const std::string content = R"({"v":1,"rev":3,"changeId":"c","blob":"not sealed"})";
  DropboxApi api([&](bool force) { return laptop.tokens.getAccessToken(force); },
                 [&](const std::string& url, bridge::FetchInit init) {
                   return laptop.device->host.bridge.fetch(url, std::move(init));
                 },
                 folder.endpoints());
  ASSERT_TRUE(api.upload("/items/" + broken, host::Bytes(content.begin(), content.end()), UploadMode::add()).ok);

  const SyncReport report = desktop.device->engine.sync();
  EXPECT_EQ(report.pulled, 2);
  ASSERT_EQ(report.unreadable.size(), 1u);
  EXPECT_EQ(report.unreadable[0].id, broken);
  EXPECT_TRUE(desktop.device->store->get(idFor(1)));
  EXPECT_FALSE(desktop.device->store->get(broken));
}

TEST(DropboxSyncTest, ResetSyncStateDropsTheItemCacheAndPushesAgain) {
  DropboxFolder folder;
  DropboxDevice laptop(folder);
  Device& a = *laptop.device;
  a.create(note(1));
  a.engine.sync();
  ASSERT_TRUE(a.store->getKv("dbx:item:" + idFor(1)));
  a.store->resetSyncState();
  EXPECT_FALSE(a.store->getKv("dbx:item:" + idFor(1)));
  // Everything is new again: the push meets the file, recognises the same content by
  // merging, and the device ends with nothing pending.
  a.engine.sync();
  a.engine.sync();
  EXPECT_FALSE(a.entry(idFor(1)).pending);
  EXPECT_EQ(a.entry(idFor(1)).base->rev, 1);
}

}  // namespace
}  // namespace kn::sync
