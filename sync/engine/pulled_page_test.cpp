/*
 * Checks that opening a page on several threads gives the same order and error messages as going
 * through it item by item, and that an empty page is accepted.
 */
#include "sync/engine/pulled_page.h"

#include <gtest/gtest.h>

#include <set>

#include "sync/engine/engine_test_support.h"

namespace kn::sync {
namespace {

// A page long enough to be opened on every thread, with unreadable items in each share.
TEST(PulledPage, KeepsThePageOrderAcrossThreads) {
  // With 300 items each of four threads gets 75, so these fall into all four ranges, including the
  // first and last item.
  const std::set<int> unreadable = {0, 7, 99, 150, 151, 298, 299};
  std::vector<RemoteItem> page;
  for (int n = 0; n < 300; ++n) {
    const Item item = note(n, "body " + std::to_string(n));
    std::string blob = core::sealItem(testKeys(), item);
    // Odd numbers get a properly sealed item of another id, even ones text that can't be decoded,
    // so both kinds of failure occur.
    if (unreadable.contains(n)) blob = n % 2 ? core::sealItem(testKeys(), note(n + 1000, "")) : "not base64";
    page.push_back({item.id, n + 1, std::move(blob)});
  }

  const OpenedPage opened = openPulledPage(testKeys(), page);

  std::vector<ItemId> expectedItems, expectedUnreadable, items, unreadableIds;
  for (int n = 0; n < 300; ++n) (unreadable.contains(n) ? expectedUnreadable : expectedItems).push_back(idFor(n));
  for (const OpenedItem& item : opened.items) {
    items.push_back(item.item.id);
    EXPECT_EQ(item.remote->id, item.item.id);
    // The revision was set to n + 1 above, so it leads back to the body's number.
    EXPECT_EQ(item.item.body, "body " + std::to_string(item.remote->rev - 1));
  }
  for (const UnreadableItem& item : opened.unreadable) unreadableIds.push_back(item.id);
  EXPECT_EQ(items, expectedItems);
  EXPECT_EQ(unreadableIds, expectedUnreadable);
  EXPECT_EQ(opened.unreadable[0].error, "invalid base64");
  EXPECT_EQ(opened.unreadable[1].error, "decryption failed");  // sealed under another id
}

TEST(PulledPage, AnEmptyPageOpensToNothing) {
  const OpenedPage opened = openPulledPage(testKeys(), {});
  EXPECT_TRUE(opened.items.empty());
  EXPECT_TRUE(opened.unreadable.empty());
}

}  // namespace
}  // namespace kn::sync
