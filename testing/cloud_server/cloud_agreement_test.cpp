/*
 * Plays random sequences of pushes, pulls, blob uploads and blob deletions against both the HTTP
 * server and a MemoryTarget, and requires equal answers at each step. The memory helpers turn the
 * target's results into the JSON the server sends, so whole bodies can be compared. Every call
 * that changes data must reach both sides exactly once, or their states drift apart. The seed
 * alone decides the sequence, so a failing one can be run again.
 */
#include <random>

#include "bridge/app_error.h"
#include "testing/cloud_server/cloud_test_client.h"
#include "testing/memory_target.h"

namespace kn::testing {
namespace {

// The engine is tested against MemoryTarget; the server must answer every sequence of
// calls the same way, so a client that works with one works with the other.
class CloudAgreement : public CloudServerTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  nlohmann::json memoryPush(const std::vector<sync::PushChange>& changes) {
    nlohmann::json results = nlohmann::json::array();
    for (const sync::PushResult& result : memory.push(changes)) {
      if (result.status == sync::PushStatus::Accepted) {
        results.push_back({{"id", result.id}, {"status", "accepted"}, {"rev", result.rev}});
      } else {
        // Only a conflict reads current, the revision and blob the target holds in place of the
        // refused change.
        results.push_back({{"id", result.id},
                           {"status", "conflict"},
                           {"current", {{"rev", result.current->rev}, {"blob", result.current->blob}}}});
      }
    }
    return {{"results", results}};
  }

  nlohmann::json memoryPull(const std::optional<std::string>& cursor, int limit) {
    const sync::PullPage page = memory.pull({cursor, limit});
    nlohmann::json items = nlohmann::json::array();
    for (const sync::RemoteItem& item : page.items) {
      items.push_back({{"id", item.id}, {"rev", item.rev}, {"blob", item.blob}});
    }
    // The cursor is compared as text too, so both sides have to encode it alike; that also lets a
    // cursor from the server be passed to the target.
    return {{"items", items}, {"cursor", page.cursor}, {"hasMore", page.hasMore}};
  }

  // True when deleted (an absent blob counts as deleted), false when the sequence moved.
  bool memoryDelete(const std::string& blobId, std::int64_t ifSeq) {
    try {
      memory.deleteBlob(blobId, ifSeq);
      return true;
    } catch (const ApiError& error) {
      // Any other error code fails the test here, though the call still returns false.
      EXPECT_EQ(error.code, "seq_changed");
      return false;
    }
  }

  MemoryTarget memory;
};

TEST_P(CloudAgreement, RandomCallSequencesGetTheSameAnswers) {
  std::mt19937 random(GetParam());
  // Both ends are included: pick(0, 9) has ten outcomes.
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const std::string token = signUp();
  std::vector<std::string> ids;
  // Six ids for up to 150 steps make changes meet on the same item often, which is what produces
  // conflicts.
  for (int i = 0; i < 6; ++i) ids.push_back(newItemId());
  std::vector<sync::PushChange> sent;  // for resends
  std::vector<std::string> cursors;
  int changeCount = 0;

  for (int step = 0; step < 150; ++step) {
    // Of ten outcomes, 0 to 4 push, 5 to 7 pull, 8 uploads a blob and 9 deletes one.
    const int kind = pick(0, 9);
    if (kind < 5) {
      std::vector<sync::PushChange> changes;
      for (int n = pick(1, 4); n > 0; --n) {
        // Once something has been sent, about one change in five repeats an earlier one with its
        // old changeId and baseRev, as a client does after a lost answer.
        if (!sent.empty() && pick(0, 4) == 0) {
          changes.push_back(sent[static_cast<std::size_t>(pick(0, static_cast<int>(sent.size()) - 1))]);
          continue;
        }
        const std::string& id = ids[static_cast<std::size_t>(pick(0, 5))];
        // The revision is read before the batch is applied, so two new changes to one id in a
        // batch don't see each other.
        const auto held = memory.item(id);
        const std::int64_t rev = held ? held->rev : 0;
        // One time in four the base is made stale: revision 3 less 2 gives 1, and revision 1 less
        // 2 is held at 0.
        const std::int64_t baseRev = pick(0, 3) == 0 ? std::max<std::int64_t>(0, rev - pick(1, 2)) : rev;
        changes.push_back({id, baseRev, "ch" + std::to_string(++changeCount), "blob" + std::to_string(changeCount)});
      }
      nlohmann::json body = {{"changes", nlohmann::json::array()}};
      for (const sync::PushChange& c : changes) {
        body["changes"].push_back({{"id", c.id}, {"baseRev", c.baseRev}, {"changeId", c.changeId}, {"blob", c.blob}});
      }
      // Added after the batch is complete, so a resend comes from an earlier batch.
      sent.insert(sent.end(), changes.begin(), changes.end());
      const CloudAnswer answer = post("/v1/push", body, token);
      ASSERT_EQ(answer.status, 200) << answer.raw;
      ASSERT_EQ(answer.body, memoryPush(changes)) << "step " << step;
    } else if (kind < 8) {
      // One pull in four starts from the beginning; the others reuse any earlier cursor, including
      // long outdated ones.
      const std::optional<std::string> cursor =
          cursors.empty() || pick(0, 3) == 0
              ? std::nullopt
              : std::optional(cursors[static_cast<std::size_t>(pick(0, static_cast<int>(cursors.size()) - 1))]);
      const int limit = pick(1, 4);
      const CloudAnswer answer = pull(token, cursor ? nlohmann::json(*cursor) : nlohmann::json(nullptr), limit);
      ASSERT_EQ(answer.status, 200) << answer.raw;
      ASSERT_EQ(answer.body, memoryPull(cursor, limit)) << "step " << step;
      cursors.push_back(answer.body["cursor"]);
    } else {
      // Repeats one of the digits 0 to 3 64 times. With just four ids, uploads often replace a
      // blob and deletions often find one.
      const std::string blobId(64, "0123456789abcdef"[pick(0, 3)]);
      if (kind == 8) {
        const std::string bytes = "sealed" + std::to_string(step);
        memory.putBlob(blobId, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_EQ(send("PUT", "/v1/blobs/" + blobId, bytes, "application/octet-stream", token).status, 200);
      } else {
        const std::int64_t ifSeq = pick(0, static_cast<int>(memory.changeSeq()));
        const int status =
            send("DELETE", "/v1/blobs/" + blobId + "?ifSeq=" + std::to_string(ifSeq), std::nullopt, "", token).status;
        // An absent blob gives 404 on the server but counts as deleted in the target, so both
        // statuses map to true.
        ASSERT_EQ(status == 200 || status == 404, memoryDelete(blobId, ifSeq)) << "step " << step << " " << status;
      }
      const CloudAnswer got = get("/v1/blobs/" + blobId, token);
      ASSERT_EQ(got.status == 200, memory.hasBlob(blobId)) << "step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CloudAgreement, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const auto& row) { return "Seed" + std::to_string(row.param); });

}  // namespace
}  // namespace kn::testing
