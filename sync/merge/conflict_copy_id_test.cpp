#include "sync/merge/conflict_copy_id.h"

#include <gtest/gtest.h>

namespace kn::sync {
namespace {

using core::Item;

const core::ItemId kLocalId = "11111111-1111-4111-8111-111111111111";

Item remoteNote() {
  // Foreign fields in the order received: zeta before alpha, b before a.
  return core::parseItem(nlohmann::ordered_json::parse(R"({
    "pinnedAt": 1700000000100, "type": "note", "id": "22222222-2222-4222-8222-222222222222",
    "title": "Quote \" \\ tab\t\u0001 é", "body": "a\nb", "tagIds": ["t2", "t1"], "notebookId": null,
    "zeta": 1.5, "deleted": false, "createdAt": 1700000000000, "updatedAt": 1700000000123,
    "alpha": {"b": 2, "a": [true, null]}})"));
}

Item localWithId(const core::ItemId& id) { return core::newNote({.body = "local text"}, {.id = id, .now = 5}); }

// Known answer: BLAKE2b-128 (Python's hashlib) of
//   conflict-copy\n11111111-1111-4111-8111-111111111111\n1700000000123\n
//   {"id":"22222222-2222-4222-8222-222222222222","createdAt":1700000000000,
//   "updatedAt":1700000000123,"deleted":false,"type":"note","notebookId":null,
//   "title":"Quote \" \\ tab\t\u0001 é","body":"a\nb","tagIds":["t1","t2"],"zeta":1.5,
//   "alpha":{"b":2,"a":[true,null]},"pinnedAt":1700000000100}
// (one line, no whitespace between tokens), with the version 4 bits set.
TEST(ConflictCopyId, HashesTheRemoteInItsOwnKeyOrder) {
  EXPECT_EQ(conflictCopyId(localWithId(kLocalId), remoteNote()), "427d4ede-0847-45c5-919b-ac9f2f4e7d22");
}

TEST(ConflictCopyId, DependsOnlyOnLocalIdAndRemoteVersion) {
  const Item remote = remoteNote();
  Item otherLocal = localWithId(kLocalId);
  otherLocal.body = "another device's text";
  otherLocal.updatedAt = 99;
  const core::ItemId id = conflictCopyId(localWithId(kLocalId), remote);
  EXPECT_EQ(conflictCopyId(otherLocal, remote), id);
  EXPECT_TRUE(core::isItemId(id));

  EXPECT_NE(conflictCopyId(localWithId("33333333-3333-4333-8333-333333333333"), remote), id);
  Item newer = remote;
  newer.updatedAt += 1;
  EXPECT_NE(conflictCopyId(otherLocal, newer), id);
  Item retitled = remote;
  retitled.title = "other";
  EXPECT_NE(conflictCopyId(otherLocal, retitled), id);
}

// The order of foreign keys is part of the hashed text, unlike the canonical form.
TEST(ConflictCopyId, ForeignKeyOrderCounts) {
  Item a = remoteNote();
  Item b = remoteNote();
  b.foreign = nlohmann::ordered_json::object();
  b.foreign["alpha"] = a.foreign["alpha"];
  b.foreign["zeta"] = a.foreign["zeta"];
  ASSERT_TRUE(core::sameItem(a, b));
  EXPECT_NE(conflictCopyId(localWithId(kLocalId), a), conflictCopyId(localWithId(kLocalId), b));
}

}  // namespace
}  // namespace kn::sync
