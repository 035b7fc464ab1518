#include "ui/shell/app_services.h"

#include <gtest/gtest.h>

#include "bridge/app_error.h"
#include "core/crypto/master_key_store.h"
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

  EXPECT_THROW(bootServices(host.bridge), MasterKeyMissingError);
  EXPECT_FALSE(host.bridge.secrets().get(core::kMasterKeySecret));
  std::unique_ptr<core::ItemStore> store = core::ItemStore::open(host.bridge.driver());
  EXPECT_TRUE(store->get(note));
}

}  // namespace
}  // namespace kn::ui
