/*
 * Checks how pushed items are numbered, paged, retried, kept apart by account and dropped from
 * history. Two numbers run side by side: a revision per item, which a push names as its base, and
 * a change sequence per account, which the pull cursor carries as a decimal string. The tests push
 * through the fixture's helpers, then compare JSON answers, often reading the cursor to prove that
 * a conflict, refusal or retry added no change. The history test also moves the fixture's clock.
 */
#include <thread>

#include "testing/cloud_server/cloud_test_client.h"

namespace kn::testing {
namespace {

using CloudItems = CloudServerTest;

// Builds one entry of a push's "changes" list, for requests that carry several changes at once.
nlohmann::json changeOf(const std::string& id, std::int64_t baseRev, const std::string& changeId,
                        const std::string& blob) {
  return {{"id", id}, {"baseRev", baseRev}, {"changeId", changeId}, {"blob", blob}};
}

TEST_F(CloudItems, AcceptedChangesRaiseTheRevisionAndArePulledOnceAtTheirNewestChange) {
  const std::string token = signUp();
  const std::string a = newItemId();
  const std::string b = newItemId();
  EXPECT_EQ(push(token, a, 0, "c1", "A1").body["results"][0],
            (nlohmann::json{{"id", a}, {"status", "accepted"}, {"rev", 1}}));
  EXPECT_EQ(push(token, b, 0, "c2", "B1").body["results"][0]["rev"], 1);
  EXPECT_EQ(push(token, a, 1, "c3", "A2").body["results"][0]["rev"], 2);

  const CloudAnswer all = pull(token);
  ASSERT_EQ(all.status, 200) << all.raw;
  // The pushes took changes 1 (a), 2 (b) and 3 (a again). Item a is listed once, at change 3 and
  // thus after b, and the cursor is the last change, so a pull from "3" finds nothing.
  EXPECT_EQ(all.body, (nlohmann::json{
                          {"items", {{{"id", b}, {"rev", 1}, {"blob", "B1"}}, {{"id", a}, {"rev", 2}, {"blob", "A2"}}}},
                          {"cursor", "3"},
                          {"hasMore", false}}));
  EXPECT_EQ(pull(token, "3").body,
            (nlohmann::json{{"items", nlohmann::json::array()}, {"cursor", "3"}, {"hasMore", false}}));
}

TEST_F(CloudItems, PullPagesEndAtTheChangeOfTheirLastItem) {
  const std::string token = signUp();
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(newItemId());
    push(token, ids.back(), 0, "c" + std::to_string(i), "blob" + std::to_string(i));
  }
  std::vector<std::string> pulled;
  // A null cursor starts from the beginning of the sequence.
  nlohmann::json cursor = nullptr;
  std::vector<std::string> cursors;
  // Five items at two per page give pages ending at changes 2, 4 and 5, the last with hasMore
  // false. The ASSERT inside leaves the test on a failed pull, before its missing fields are read.
  for (bool more = true; more;) {
    const CloudAnswer page = pull(token, cursor, 2);
    ASSERT_EQ(page.status, 200) << page.raw;
    for (const auto& item : page.body["items"]) pulled.push_back(item["id"]);
    cursor = page.body["cursor"];
    cursors.push_back(cursor);
    more = page.body["hasMore"];
  }
  EXPECT_EQ(pulled, ids);
  EXPECT_EQ(cursors, (std::vector<std::string>{"2", "4", "5"}));
}

TEST_F(CloudItems, StaleBaseIsAConflictCarryingTheCurrentVersion) {
  const std::string token = signUp();
  const std::string id = newItemId();
  push(token, id, 0, "c1", "first");
  const CloudAnswer conflict = push(token, id, 0, "c2", "mine");
  EXPECT_EQ(conflict.body["results"][0],
            (nlohmann::json{{"id", id}, {"status", "conflict"}, {"current", {{"rev", 1}, {"blob", "first"}}}}));
  // The conflict took no change number: the cursor still stands at the first push.
  EXPECT_EQ(pull(token).body["cursor"], "1");
}

TEST_F(CloudItems, ResultsFollowTheRequestOrderOnePerChange) {
  const std::string token = signUp();
  const std::string a = newItemId();
  const std::string b = newItemId();
  push(token, a, 0, "c1", "A1");
  // Item a is at revision 1 here, so base 0 conflicts while base 1 is accepted as revision 2. The
  // conflict in the middle does not stop the change after it, and results[i] belongs to
  // changes[i].
  const CloudAnswer answer =
      post("/v1/push",
           {{"changes", {changeOf(b, 0, "c2", "B1"), changeOf(a, 0, "c3", "A?"), changeOf(a, 1, "c4", "A2")}}}, token);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const nlohmann::json& results = answer.body["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], "accepted");
  EXPECT_EQ(results[1]["status"], "conflict");
  EXPECT_EQ(results[2]["rev"], 2);
}

TEST_F(CloudItems, RetriedChangeIdIsAcceptedWithItsFirstRevisionAndNoNewChange) {
  const std::string token = signUp();
  const std::string id = newItemId();
  push(token, id, 0, "c1", "one");
  push(token, id, 1, "c2", "two");
  // Base 0 is stale after "c2", yet the known change id is answered with its first result,
  // revision 1. The cursor stays at 2 and the blob stays "two", so the retry does not bring back
  // the old text.
  const CloudAnswer retried = push(token, id, 0, "c1", "one");
  EXPECT_EQ(retried.body["results"][0], (nlohmann::json{{"id", id}, {"status", "accepted"}, {"rev", 1}}));
  const CloudAnswer state = pull(token);
  EXPECT_EQ(state.body["cursor"], "2");
  EXPECT_EQ(state.body["items"][0]["blob"], "two");
}

TEST_F(CloudItems, ChangeOfAnItemNeverHeldCreatesItAboveItsBase) {
  const std::string token = signUp();
  const std::string id = newItemId();
  // The new revision is the base plus one, 4 + 1 = 5, even though this server has no revision 4 to
  // compare with.
  EXPECT_EQ(push(token, id, 4, "c1", "restored").body["results"][0]["rev"], 5);
}

TEST_F(CloudItems, PushAndPullRefuseWhatTheProtocolRefuses) {
  const std::string token = signUp();
  const std::string id = newItemId();
  nlohmann::json tooMany = nlohmann::json::array();
  // One more than the 100 changes a push may hold; the item ids are fresh and the fields well
  // formed, so the count is what gets it refused.
  for (int i = 0; i < 101; ++i) tooMany.push_back(changeOf(newItemId(), 0, "c", "x"));
  struct Case {
    const char* name;
    CloudAnswer answer;
    int status;
    const char* code;
  };
  // The requests are sent while this array is being filled, in the order written, so all answers
  // are in before the loop checks the first one. The valid push after the loop therefore meets
  // whatever these cases left behind.
  const Case cases[] = {
      {"101 changes", post("/v1/push", {{"changes", tooMany}}, token), 400, "too_many_changes"},
      {"item text too long", push(token, id, 0, "c", std::string(2097153, 'a')), 413, "payload_too_large"},
      {"upper-case id", push(token, "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA", 0, "c", "x"), 400, "bad_request"},
      {"negative base", push(token, id, -1, "c", "x"), 400, "bad_request"},
      {"empty change id", push(token, id, 0, "", "x"), 400, "bad_request"},
      {"no changes list", post("/v1/push", {{"changes", "x"}}, token), 400, "bad_request"},
      {"limit 501", pull(token, nullptr, 501), 400, "bad_request"},
      {"limit 0", pull(token, nullptr, 0), 400, "bad_request"},
      {"cursor not decimal", pull(token, "x1"), 400, "bad_cursor"},
      {"cursor as number", pull(token, 0), 400, "bad_request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.name;
    EXPECT_EQ(c.answer.body.value("error", ""), c.code) << c.name;
  }
  // A refused push applied none of its changes.
  EXPECT_EQ(pull(token).body["cursor"], "0");
  // 2097152 bytes (2 MiB) is the longest accepted text; the case above used one byte more. Success
  // also shows that the refused pushes left the item at base 0.
  EXPECT_EQ(push(token, id, 0, "c", std::string(2097152, 'a')).status, 200);
}

TEST_F(CloudItems, CursorPastTheSequenceAnswersAnEmptyPageEndingAtTheSequence) {
  const std::string token = signUp();
  push(token, newItemId(), 0, "c1", "x");
  // The sequence stands at 1, so a cursor of "7" is answered with "1" and not echoed; a client
  // that stores the answer will not skip changes 2 to 7.
  EXPECT_EQ(pull(token, "7").body,
            (nlohmann::json{{"items", nlohmann::json::array()}, {"cursor", "1"}, {"hasMore", false}}));
}

TEST_F(CloudItems, ConcurrentPushesEachGetOneChangeOfTheSequence) {
  const std::string token = signUp();
  std::vector<std::thread> devices;
  for (int d = 0; d < 4; ++d) {
    // d is captured by value because the loop goes on changing it while the thread runs; the
    // references stay valid because the threads are joined before the test ends. d * 100 + i keeps
    // the change ids apart: 0 to 24, 100 to 124 and so on.
    devices.emplace_back([&, d] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(push(token, newItemId(), 0, "c" + std::to_string(d * 100 + i), "x").body["results"][0]["rev"], 1);
      }
    });
  }
  for (std::thread& device : devices) device.join();
  const CloudAnswer all = pull(token, nullptr, 500);
  // 4 threads times 25 pushes make 100 items. With the newest change at 100 and one item past 99,
  // no number was shared or lost between threads.
  EXPECT_EQ(all.body["items"].size(), 100u);
  EXPECT_EQ(all.body["cursor"], "100");
  EXPECT_EQ(pull(token, "99", 500).body["items"].size(), 1u);
}

TEST_F(CloudItems, AccountsSeeOnlyTheirOwnItems) {
  const std::string ann = signUp("ann@example.com");
  const std::string bob = signUp("bob@example.com");
  const std::string id = newItemId();
  push(ann, id, 0, "c1", "ann's");
  EXPECT_EQ(pull(bob).body["items"].size(), 0u);
  // The same item id and change id are already used in the other account, yet this is accepted at
  // revision 1, so both are looked up per account.
  EXPECT_EQ(push(bob, id, 0, "c1", "bob's").body["results"][0]["rev"], 1);
  EXPECT_EQ(pull(ann).body["items"][0]["blob"], "ann's");
}

TEST_F(CloudItems, HistoryKeepsReplacedVersionsNewestFirstForTheHistoryDays) {
  const std::string token = signUp();
  const std::string id = newItemId();
  push(token, id, 0, "c1", "v1");
  now += 1000;
  push(token, id, 1, "c2", "v2");
  now += 1000;
  push(token, id, 2, "c3", "v3");
  const CloudAnswer history = get("/v1/history/" + id, token);
  ASSERT_EQ(history.status, 200) << history.raw;
  // replacedAt is the time of the push that replaced a version: v1 at +1000 and v2 at +2000. The
  // current v3 is not listed.
  EXPECT_EQ(history.body, (nlohmann::json{{"versions",
                                           {{{"rev", 2}, {"replacedAt", startMs + 2000}, {"blob", "v2"}},
                                            {{"rev", 1}, {"replacedAt", startMs + 1000}, {"blob", "v1"}}}}}));
  // The clock goes to start + 30 days + 1500 ms, making v1 30 days and 500 ms old and v2 500 ms
  // short of 30 days. The int64 factor is needed because the product, 2,592,000,000, overflows a
  // 32-bit int.
  now += std::int64_t{30} * 24 * 3600 * 1000 - 500;  // v1 is now older than 30 days, v2 is not
  EXPECT_EQ(get("/v1/history/" + id, token).body["versions"].size(), 1u);
  // A well-formed but unknown id gives an empty list, while a malformed one is refused.
  EXPECT_EQ(get("/v1/history/" + newItemId(), token).body["versions"].size(), 0u);
  EXPECT_EQ(get("/v1/history/not-an-id", token).body["error"], "bad_request");
}

}  // namespace
}  // namespace kn::testing
