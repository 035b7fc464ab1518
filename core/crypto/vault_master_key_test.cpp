/*
 * Checks the choice of master key over a booted test host, with a real item store and secret
 * store. The cases cross two conditions, whether a key is stored and whether the vault holds
 * items, with both values of NewMasterKey.
 */
#include "core/crypto/vault_master_key.h"

#include "core/crypto/base64.h"
#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"
#include "testing/test_host.h"

namespace kn::core {
namespace {

class VaultMasterKeyTest : public test::CryptoTest {
 protected:
  void SetUp() override {
    // The base step initialises libsodium, which newMasterKey needs.
    CryptoTest::SetUp();
    host.boot();
    store = ItemStore::open(host.bridge.driver());
  }

  void storeItem(const Item& item) {
    store->transact([&](StoreTransaction& tx) { tx.put(item.id, StoreEntry{.current = item}); });
  }
  // Reads the secret itself, since asking the key store for a key could create one.
  std::optional<std::string> storedKey() { return host.bridge.secrets().get(kMasterKeySecret); }

  testing::TestHost host;
  std::unique_ptr<ItemStore> store;
  // Members are initialised in order of declaration, so this must stay below host, whose secrets
  // it uses.
  MasterKeyStore keys{host.bridge.secrets()};
};

constexpr NewMasterKey kBothWays[] = {NewMasterKey::Store, NewMasterKey::RunOnly};

TEST_F(VaultMasterKeyTest, AStoredKeyIsReadWhateverTheVaultHolds) {
  const SecretBytes mk = newMasterKey();
  keys.setMasterKey(mk);
  storeItem(newNote({.title = "kept"}));
  // A stored key is returned before newKey is looked at, so both ways give the same result.
  for (NewMasterKey way : kBothWays) EXPECT_EQ(openVaultMasterKey(keys, *store, way), mk);
  EXPECT_EQ(storedKey(), toBase64(mk));
}

TEST_F(VaultMasterKeyTest, AnEmptyVaultGetsANewKeyStoredOnlyWhenAsked) {
  const SecretBytes runOnly = openVaultMasterKey(keys, *store, NewMasterKey::RunOnly);
  EXPECT_EQ(runOnly.size(), 32u);
  EXPECT_FALSE(storedKey());

  const SecretBytes stored = openVaultMasterKey(keys, *store, NewMasterKey::Store);
  EXPECT_EQ(storedKey(), toBase64(stored));
  // RunOnly limits the making of a key, not the reading: the key stored just above comes back.
  EXPECT_EQ(openVaultMasterKey(keys, *store, NewMasterKey::RunOnly), stored);
}

// A new key would leave every attachment sealed under the lost one unreadable.
TEST_F(VaultMasterKeyTest, AVaultWithItemsAndNoKeyIsRefusedAndNothingIsMade) {
  const Item note = newNote({.title = "sealed attachments"});
  const std::vector<std::pair<std::string, Item>> holdings = {{"live item", note},
                                                              {"tombstone only", makeTombstone(note)}};
  for (const auto& [name, item] : holdings) {
    SCOPED_TRACE(name);
    // Clears the live item of the first round, so the second holds nothing but the tombstone.
    store->wipe();
    storeItem(item);
    for (NewMasterKey way : kBothWays)
      EXPECT_APP_ERROR(openVaultMasterKey(keys, *store, way), MasterKeyMissingError,
                       "master key missing for a vault that holds items");
    EXPECT_FALSE(storedKey());
  }
}

}  // namespace
}  // namespace kn::core
