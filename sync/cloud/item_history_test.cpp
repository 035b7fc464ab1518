/*
 * Seals real versions with test keys and checks which ones openHistory returns.
 */
#include "sync/cloud/item_history.h"

#include <gtest/gtest.h>

#include "core/crypto/item_seal.h"
#include "sync/engine/engine_test_support.h"

namespace kn::sync {
namespace {

// The bad versions sit between two good ones, so the test also shows that opening goes on after a
// failure.
TEST(ItemHistory, VersionsThatDoNotOpenAreLeftOut) {
  const core::VaultKeys& keys = testKeys();
  const core::Item first = note(1, "first");
  const core::Item second = note(1, "second");
  const core::VaultKeys otherKeys = core::deriveVaultKeys(core::newMasterKey());
  const std::vector<HistoryVersion> versions = {
      {1, 100, core::sealItem(keys, first)},
      {2, 200, core::sealItem(otherKeys, second)},   // another vault's key
      {3, 300, core::sealItem(keys, note(2, "x"))},  // sealed under another id
      {4, 400, "not sealed at all"},
      {5, 500, core::sealItem(keys, second)},
  };
  const auto opened = openHistory(keys, idFor(1), versions);
  // Of revs 1 to 5 only 1 and 5 open under these keys as item 1, and they keep their order.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].rev, 1);
  EXPECT_EQ(opened[0].replacedAt, 100);
  EXPECT_EQ(opened[0].item.body, "first");
  EXPECT_EQ(opened[1].rev, 5);
  EXPECT_EQ(opened[1].item.body, "second");
}

}  // namespace
}  // namespace kn::sync
