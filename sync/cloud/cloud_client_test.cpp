/*
 * Drives CloudClient against scripted answers and checks both directions: what the client makes of
 * an answer, and the request it built to get it. A test lines up answers with server.answer, calls
 * the client, then reads the requests back from server.sent() in call order, so an index there
 * depends on the calls before it. The fixture's tests share its client, server and token set-up,
 * fresh for each test. The closing test builds its own client around a fetch that throws, to see
 * how a failure without an answer is reported.
 */
#include "sync/cloud/cloud_client.h"

#include <gtest/gtest.h>

#include "core/crypto/test_support.h"
#include "core/model/item.h"
#include "sync/cloud/cloud_request.h"
#include "sync/cloud/cloud_test_support.h"

namespace kn::sync {
namespace {

using kn::testing::raisesAppError;
using nlohmann::json;
using test::ScriptedFetch;

// 64 lowercase characters, the form that BadBlobIdsAreRefusedBeforeAnyRequest sets against an
// uppercase id and one of 63 characters.
const std::string kBlobId(64, 'b');
const std::string kItemId = "0b7c8f1e-1d2a-4c3b-9e8f-7a6b5c4d3e2f";

class CloudClientTest : public ::testing::Test {
 protected:
  CloudClient client{CloudClientOptions{"https://api.example.test/", [this] { return token; }, server.fetch()}};
  ScriptedFetch server;
  // The lambda handed to the client reads this member at each call, so a test changes the session
  // by assigning here.
  std::string token = "tok-1";
};

TEST_F(CloudClientTest, PullSendsCursorAndLimitAndReadsThePage) {
  server.answer(200, R"({"items":[{"id":")" + kItemId + R"(","rev":3,"blob":"sealed"}],"cursor":"17","hasMore":true})");
  const PullPage page = client.pull({std::nullopt, 200});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].id, kItemId);
  EXPECT_EQ(page.items[0].rev, 3);
  EXPECT_EQ(page.items[0].blob, "sealed");
  EXPECT_EQ(page.cursor, "17");
  EXPECT_TRUE(page.hasMore);

  const auto sent = server.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The fixture's base URL ends in a slash, yet a single slash stands before v1: the client has to
  // join the two without doubling it.
  EXPECT_EQ(sent[0].url, "https://api.example.test/v1/pull");
  EXPECT_EQ(sent[0].init.method, "POST");
  // A first pull has no cursor, which travels as an explicit null. Whole objects are compared, so
  // a left-out key or an additional one would fail here too.
  EXPECT_EQ(sent[0].body(), json({{"cursor", nullptr}, {"limit", 200}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("X-Lanternwood-Protocol"), "1");
  EXPECT_EQ(sent[0].init.maxBytes, pullAnswerBytes(200));
}

TEST_F(CloudClientTest, TheTokenIsAskedAtEveryRequest) {
  // Neither answer carries hasMore, and the page then reads as the last one. Absence counts as
  // false, while a hasMore that is not a boolean is refused in the next test.
  server.answer(200, R"({"items":[],"cursor":"5"})");
  server.answer(200, R"({"items":[],"cursor":"5"})");
  client.pull({"5", 10});
  // Changed after the client has already sent a request. A client that kept its first token would
  // send "Bearer tok-1" again; an empty token still yields the header, with nothing after the
  // space.
  token = "";
  const PullPage page = client.pull({"5", 10});
  EXPECT_FALSE(page.hasMore);
  const auto sent = server.sent();
  EXPECT_EQ(sent[0].body()["cursor"], "5");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer ");
}

TEST_F(CloudClientTest, PullAnswersOfTheWrongShapeAreProtocolErrors) {
  // Each body is readable JSON with one thing wrong, so the failure comes from the shape check and
  // not from parsing. A rev must be an integer (neither "3" nor 1.5 will do), the cursor must be
  // text, and one bad item spoils the whole page.
  for (const char* body : {
           R"([])",
           R"({"cursor":"1"})",
           R"({"items":[]})",
           R"({"items":{},"cursor":"1"})",
           R"({"items":[],"cursor":1})",
           R"({"items":[],"cursor":"1","hasMore":"yes"})",
           R"({"items":[7],"cursor":"1"})",
           R"({"items":[{"id":"x","rev":"3","blob":"b"}],"cursor":"1"})",
           R"({"items":[{"id":"x","rev":1.5,"blob":"b"}],"cursor":"1"})",
           R"({"items":[{"id":"x","rev":1}],"cursor":"1"})",
           R"({"items":[{"rev":1,"blob":"b"}],"cursor":"1"})",
       }) {
    SCOPED_TRACE(body);
    server.answer(200, body);
    EXPECT_APP_ERROR(client.pull({std::nullopt, 10}), ProtocolError, "bad pull response");
  }
}

TEST_F(CloudClientTest, AnUnreadablePullAnswerIsANetworkError) {
  // Cut off in the middle of the array, so it does not parse at all. That counts as a failed
  // transfer, a NetworkError, where a readable answer of the wrong shape is a ProtocolError.
  server.answer(200, R"({"items":[)");
  EXPECT_APP_ERROR(client.pull({std::nullopt, 10}), NetworkError, "failed to read response body");
}

TEST_F(CloudClientTest, PushSendsTheChangesAndReadsResultsInOrder) {
  // One result of each kind. A conflict carries the server's rev and blob under "current";
  // "rejected" is a status without a value of its own and reads as Other, with no rev needed.
  server.answerJson(200, json{{"results",
                               {{{"id", "a"}, {"status", "accepted"}, {"rev", 4}},
                                {{"id", "b"}, {"status", "conflict"}, {"current", {{"rev", 9}, {"blob", "theirs"}}}},
                                {{"id", "c"}, {"status", "rejected"}}}}});
  const auto results = client.push({{"a", 3, "c1", "s1"}, {"b", 0, "c2", "s2"}, {"c", 1, "c3", "s3"}});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, PushStatus::Accepted);
  EXPECT_EQ(results[0].rev, 4);
  EXPECT_EQ(results[1].status, PushStatus::Conflict);
  ASSERT_TRUE(results[1].current);
  EXPECT_EQ(results[1].current->rev, 9);
  EXPECT_EQ(results[1].current->blob, "theirs");
  EXPECT_EQ(results[2].status, PushStatus::Other);

  const auto sent = server.sent();
  EXPECT_EQ(sent[0].url, "https://api.example.test/v1/push");
  EXPECT_EQ(sent[0].body()["changes"][0], json({{"id", "a"}, {"baseRev", 3}, {"changeId", "c1"}, {"blob", "s1"}}));
  EXPECT_EQ(sent[0].init.maxBytes, pushAnswerBytes());
}

TEST_F(CloudClientTest, PushAnswersOfTheWrongShapeAreProtocolErrors) {
  // What a result must hold depends on its status: "accepted" needs a rev, "conflict" needs a
  // current object with both rev and blob. The id and the status are needed in either case.
  for (const char* body : {
           R"({})",
           R"({"results":{}})",
           R"({"results":[1]})",
           R"({"results":[{"status":"accepted","rev":1}]})",
           R"({"results":[{"id":"a","rev":1}]})",
           R"({"results":[{"id":"a","status":"accepted"}]})",
           R"({"results":[{"id":"a","status":"conflict"}]})",
           R"({"results":[{"id":"a","status":"conflict","current":{"rev":1}}]})",
           R"({"results":[{"id":"a","status":"conflict","current":null}]})",
       }) {
    SCOPED_TRACE(body);
    server.answer(200, body);
    EXPECT_TRUE(raisesAppError([&] { client.push({{"a", 0, "c", "s"}}); }, "ProtocolError", "bad push response"));
  }
}

TEST_F(CloudClientTest, ErrorsGoThroughTheCloudDecoding) {
  // The code, the reason "traffic_hard" and a numeric resetAt are all present, which
  // checkCloudAnswer needs before it treats a 429 as the hard limit. Without a message in the
  // body, the text is built from status and code.
  server.answer(429, R"({"error":"traffic_limit","reason":"traffic_hard","resetAt":99})");
  EXPECT_APP_ERROR(client.push({{"a", 0, "c", "s"}}), TrafficHardLimitError, "API error 429: traffic_limit");
  server.answer(413, R"({"error":"payload_too_large"})");
  try {
    client.push({{"a", 0, "c", "s"}});
    FAIL();
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 413);
  }
}

TEST_F(CloudClientTest, BlobsTravelAsBytesWithTheirCaps) {
  server.answer(200);
  client.putBlob(kBlobId, host::Bytes{1, 2, 3});
  // The length is given because the data starts with a zero byte; built from the literal alone,
  // the string would end before it and be empty.
  server.answer(200, std::string("\x00\x01", 2));
  EXPECT_EQ(client.getBlob(kBlobId), (host::Bytes{0, 1}));
  const auto sent = server.sent();
  EXPECT_EQ(sent[0].init.method, "PUT");
  EXPECT_EQ(sent[0].url, "https://api.example.test/v1/blobs/" + kBlobId);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(sent[0].init.body, (host::Bytes{1, 2, 3}));
  EXPECT_EQ(sent[1].init.method, "GET");
  EXPECT_EQ(sent[1].init.maxBytes, static_cast<std::size_t>(core::maxBlobBytes));
}

TEST_F(CloudClientTest, AnAbsentBlobIsNulloptButATrafficRefusalRaises) {
  // A 404 means "no such blob" both with the not_found code and with an empty body.
  server.answer(404, R"({"error":"not_found"})");
  EXPECT_EQ(client.getBlob(kBlobId), std::nullopt);
  server.answer(404, "");
  EXPECT_EQ(client.getBlob(kBlobId), std::nullopt);
  // The same status with a traffic_limit body must not pass for an absent blob, or the caller
  // would take a paused download for a missing one.
  server.answer(404, R"({"error":"traffic_limit","reason":"traffic","resetAt":1234})");
  try {
    client.getBlob(kBlobId);
    FAIL() << "no error";
  } catch (const TrafficLimitError& e) {
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.resetAt, 1234);
  }
  // Neither reason nor resetAt is given, and the decoding needs both for a TrafficLimitError. The
  // answer still raises, as a plain ApiError that keeps its code.
  server.answer(404, R"({"error":"traffic_limit"})");
  try {
    client.getBlob(kBlobId);
    FAIL() << "no error";
  } catch (const TrafficLimitError&) {
    FAIL() << "no resetAt: not a traffic limit";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code, "traffic_limit");
    EXPECT_EQ(e.status, 404);
  }
}

TEST_F(CloudClientTest, DeleteBlobSendsIfSeqAndTakesA404AsDone) {
  server.answer(200);
  client.deleteBlob(kBlobId, 12);
  server.answer(404, R"({"error":"not_found"})");
  // A negative sequence is sent as 0, as the second URL below shows (-3 becomes ifSeq=0). The 404
  // returns normally, so deleting a blob twice does no harm.
  client.deleteBlob(kBlobId, -3);
  server.answer(409, R"({"error":"seq_changed"})");
  try {
    client.deleteBlob(kBlobId, 5);
    FAIL() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status, 409);
    EXPECT_EQ(e.code, "seq_changed");
  }
  const auto sent = server.sent();
  EXPECT_EQ(sent[0].init.method, "DELETE");
  EXPECT_EQ(sent[0].url, "https://api.example.test/v1/blobs/" + kBlobId + "?ifSeq=12");
  EXPECT_EQ(sent[1].url, "https://api.example.test/v1/blobs/" + kBlobId + "?ifSeq=0");
  EXPECT_TRUE(client.offersDeleteBlob());
}

TEST_F(CloudClientTest, BadBlobIdsAreRefusedBeforeAnyRequest) {
  // One id has the right length but uppercase letters, the other the right letters but only 63 of
  // them.
  for (const std::string& id : {std::string(64, 'B'), std::string(63, 'b')}) {
    EXPECT_APP_ERROR(client.putBlob(id, host::Bytes{1}), ProtocolError, "bad blobId");
    EXPECT_APP_ERROR(client.getBlob(id), ProtocolError, "bad blobId");
    EXPECT_APP_ERROR(client.deleteBlob(id, 1), ProtocolError, "bad blobId");
  }
  // No answers were scripted either: the id is checked before a request is built, for all three
  // blob calls.
  EXPECT_TRUE(server.sent().empty());
}

TEST_F(CloudClientTest, KeyEnvelopeRecords) {
  server.answer(404, R"({"error":"not_found"})");
  EXPECT_EQ(client.getKeyEnvelope(), std::nullopt);
  server.answer(200, R"({"envelope":"E1","version":2})");
  const auto record = client.getKeyEnvelope();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->envelope, "E1");
  EXPECT_EQ(record->version, 2);
  // Without a version the record is unusable, since putKeyEnvelope has to send one back as
  // expectedVersion.
  server.answer(200, R"({"envelope":"E1"})");
  EXPECT_APP_ERROR(client.getKeyEnvelope(), ProtocolError, "bad key envelope response");

  server.answer(200, R"({"envelope":"E2","version":3})");
  const auto stored = client.putKeyEnvelope("E2", 2);
  EXPECT_TRUE(stored.ok);
  EXPECT_EQ(stored.version, 3);
  // A 409 is an ordinary result here, not an error: ok is false and version tells what the server
  // holds, 7 where 2 was expected.
  server.answer(409, R"({"envelope":"E9","version":7})");
  const auto refused = client.putKeyEnvelope("E2", 2);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.version, 7);
  // A readable 409 body without a record still counts as a refusal; only a body that is not JSON,
  // as in the next case, raises.
  server.answer(409, "null");
  EXPECT_FALSE(client.putKeyEnvelope("E2", 2).ok);
  server.answer(409, "<html>");
  EXPECT_APP_ERROR(client.putKeyEnvelope("E2", 2), NetworkError, "failed to read response body");

  const auto sent = server.sent();
  // Index 3 is the first put, after the three getKeyEnvelope calls above.
  EXPECT_EQ(sent[3].init.method, "PUT");
  EXPECT_EQ(sent[3].url, "https://api.example.test/v1/keys");
  EXPECT_EQ(sent[3].body(), json({{"envelope", "E2"}, {"expectedVersion", 2}}));
}

TEST(CloudClient, ARelayFailureNamesTheRequestWithoutItsToken) {
  // The lambda's return type is spelled out because its body only throws; deduced, it would be
  // void and would not fit Fetch.
  CloudClient client(
      {"http://h", fixedToken("secret-token"), [](const std::string&, bridge::FetchInit) -> bridge::RelayResponse {
         throw NetworkError("network: Connection refused");
       }});
  // The text names method, path and query, but not the host, the token or the relay's own
  // "Connection refused".
  EXPECT_APP_ERROR(client.deleteBlob(kBlobId, 3), NetworkError,
                   "network error: DELETE /v1/blobs/" + kBlobId + "?ifSeq=3");
  EXPECT_APP_ERROR(client.pull({std::nullopt, 1}), NetworkError, "network error: POST /v1/pull");
}

}  // namespace
}  // namespace kn::sync
