/*
 * Runs MasterKeyStore against a test host's secret store and compares what it returns with the
 * text stored under the literal secret names. The names are spelled out rather than taken from the
 * constants, so renaming a constant's value, which would orphan keys already stored, fails here.
 * Failures are provoked by scripting or breaking the host's secret commands.
 */
#include "core/crypto/master_key_store.h"

#include "core/crypto/base64.h"
#include "core/crypto/test_support.h"
#include "core/crypto/vault_keys.h"
#include "testing/test_host.h"

namespace kn::core {
namespace {

class MasterKeyStoreTest : public test::CryptoTest {
 protected:
  // Declared before `store`, which keeps a reference to this host's secrets and so must be built
  // after it and destroyed before it.
  testing::TestHost host;
  MasterKeyStore store{host.bridge.secrets()};
};

TEST_F(MasterKeyStoreTest, MakesTheKeyOnceAndKeepsIt) {
  StoredMasterKey first = store.getMasterKey();
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.mk.size(), 32u);
  EXPECT_EQ(host.bridge.secrets().get("lw.masterKey.v1"), toBase64(first.mk));

  StoredMasterKey again = store.getMasterKey();
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.mk, first.mk);
  // A second store over the same secrets (the next start) reads the same key.
  MasterKeyStore restarted(host.bridge.secrets());
  EXPECT_EQ(restarted.getMasterKey().mk, first.mk);
}

TEST_F(MasterKeyStoreTest, SetReplacesTheKey) {
  store.getMasterKey();
  SecretBytes mk = newMasterKey();
  store.setMasterKey(mk);
  StoredMasterKey read = store.getMasterKey();
  EXPECT_FALSE(read.created);
  EXPECT_EQ(read.mk, mk);
}

// The next key lives under its own name, so setting or clearing it leaves the current key as it
// was.
TEST_F(MasterKeyStoreTest, NextKeySlotHoldsASwitchInProgress) {
  EXPECT_FALSE(store.getNextMasterKey());
  SecretBytes current = store.getMasterKey().mk;
  SecretBytes next = newMasterKey();
  store.setNextMasterKey(next);
  ASSERT_TRUE(store.getNextMasterKey());
  EXPECT_EQ(*store.getNextMasterKey(), next);
  EXPECT_EQ(store.getMasterKey().mk, current);
  store.clearNextMasterKey();
  EXPECT_FALSE(store.getNextMasterKey());
  EXPECT_FALSE(host.bridge.secrets().get("lw.masterKeyNext.v1"));
}

TEST_F(MasterKeyStoreTest, OtherNamesPassThrough) {
  store.set("lw.uiPrefs.v1", "{\"theme\":\"dark\"}");
  EXPECT_EQ(store.get("lw.uiPrefs.v1"), "{\"theme\":\"dark\"}");
  EXPECT_EQ(host.bridge.secrets().get("lw.uiPrefs.v1"), "{\"theme\":\"dark\"}");
  store.remove("lw.uiPrefs.v1");
  EXPECT_FALSE(store.get("lw.uiPrefs.v1"));
}

TEST_F(MasterKeyStoreTest, AStoreThatForgetsKeepsTheVaultClosed) {
  // Every secret read answers "nothing stored".
  testing::ScriptedInvoker forgetful(host.host.commands());
  // Only the read is scripted. The write raises no error, so the read-back in getMasterKey is what
  // notices the loss.
  forgetful.answer("secret_get", host::Answer::json(nullptr));
  bridge::HostBridge bridge(forgetful);
  MasterKeyStore forgetfulStore(bridge.secrets());
  EXPECT_APP_ERROR(forgetfulStore.getMasterKey(), AppError, "secure store did not persist the master key");
}

TEST_F(MasterKeyStoreTest, StoreFailuresAndDamagedTextSurface) {
  // Nothing is stored yet, so getMasterKey makes a key and fails on writing it; the store's own
  // error text comes through unchanged.
  host.faults.failCommand("secret_set", "credential manager: error 5");
  EXPECT_APP_ERROR(store.getMasterKey(), AppError, "credential manager: error 5");
  // The direct write below uses the same command and would fail as well.
  host.faults.heal("secret_set");
  host.bridge.secrets().set("lw.masterKey.v1", "not base64");
  EXPECT_APP_ERROR(store.getMasterKey(), MalformedDataError, "invalid base64");
  // Damaged text is left in place. Replacing it with a new key would cut off whatever was sealed
  // under the old one.
  EXPECT_EQ(host.bridge.secrets().get("lw.masterKey.v1"), "not base64");
}

}  // namespace
}  // namespace kn::core
