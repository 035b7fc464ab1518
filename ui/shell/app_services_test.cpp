#include "ui/shell/app_services.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/crypto/master_key_store.h"
#include "host/lib/vault_lock.h"
#include "testing/app_error_matcher.h"
#include "testing/test_host.h"

namespace kn::ui {
namespace {

const core::Bytes kPicture = {0x89, 'P', 'N', 'G', 1, 2, 3};

// The first start makes the vault and its master key; later starts read the same key, so
// the attachments stay readable.
TEST(BootServices, TheFirstStartMakesTheMasterKeyAndLaterStartsKeepIt) {
  kn::testing::TestHost host;
  core::ItemId attachment;
  {
    std::unique_ptr<AppServices> first = bootServices(host.bridge);
    attachment = first->repo->addAttachment(kPicture, {.filename = "p.png"}).id;
  }
  const std::optional<std::string> key = host.bridge.secrets().get(core::kMasterKeySecret);
  ASSERT_TRUE(key);

  std::unique_ptr<AppServices> again = bootServices(host.bridge);
  EXPECT_EQ(host.bridge.secrets().get(core::kMasterKeySecret), key);
  EXPECT_EQ(again->repo->getAttachmentData(attachment)->data, kPicture);
}

// A new key would leave every attachment unreadable, so the start stops and makes nothing.
TEST(BootServices, AVaultWithItemsButNoMasterKeyIsRefused) {
  kn::testing::TestHost host;
  core::ItemId note;
  {
    std::unique_ptr<AppServices> first = bootServices(host.bridge);
    first->repo->addAttachment(kPicture, {.filename = "p.png"});
    note = first->repo->createNote({.title = "kept"}).id;
  }
  host.bridge.secrets().remove(core::kMasterKeySecret);

  EXPECT_APP_ERROR(bootServices(host.bridge), MasterKeyMissingError, "master key missing for a vault that holds items");
  EXPECT_FALSE(host.bridge.secrets().get(core::kMasterKeySecret));
  std::unique_ptr<core::ItemStore> store = core::ItemStore::open(host.bridge.driver());
  EXPECT_TRUE(store->get(note));
}

// Blobs an import killed before its commit left: a start that holds the write lock removes
// them; one without the lock (another process may hold blobs of its own) leaves them.
TEST(BootServices, AStartWithTheWriteLockCollectsBlobsNothingReferences) {
  kn::testing::TestHost host;
  const core::BlobId orphan(64, 'a');
  core::ItemId attachment;
  {
    std::unique_ptr<AppServices> first = bootServices(host.bridge);
    attachment = first->repo->addAttachment(kPicture, {.filename = "p.png"}).id;
  }
  host.host.blobs().put(orphan, kPicture);

  bootServices(host.bridge);
  EXPECT_TRUE(host.host.blobs().has(orphan)) << "no write lock, no collection";

  const std::filesystem::path dataDir = host.host.config().dataDir;
  VaultLockStep lock;
  lock.attempt = [dataDir]() -> std::shared_ptr<void> { return host::VaultLock::tryAcquire(dataDir); };
  std::unique_ptr<AppServices> locked = bootServices(host.bridge, lock);
  ASSERT_TRUE(locked->vaultLock);
  EXPECT_FALSE(host.host.blobs().has(orphan));
  EXPECT_EQ(locked->repo->getAttachmentData(attachment)->data, kPicture) << "a referenced blob stays";
}

}  // namespace
}  // namespace kn::ui
