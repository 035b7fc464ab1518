/*
 * Tests the blob endpoints over HTTP: upload, download and deletion, the storage quota, and the
 * monthly traffic limits. Tests that need small limits restart the server with them before signing
 * up. The clock moves only when a test sets it, so reset times can be checked to the second.
 */
#include "testing/cloud_server/cloud_test_client.h"

namespace kn::testing {
namespace {

class CloudBlobs : public CloudServerTest {
 protected:
  CloudAnswer putBlob(const std::string& token, const std::string& blobId, const std::string& bytes,
                      const std::string& type = "application/octet-stream") {
    return send("PUT", "/v1/blobs/" + blobId, bytes, type, token);
  }
  // ifSeq is passed as text so that malformed values can be sent as well.
  CloudAnswer deleteBlob(const std::string& token, const std::string& blobId, const std::string& ifSeq) {
    return send("DELETE", "/v1/blobs/" + blobId + "?ifSeq=" + ifSeq, std::nullopt, "", token);
  }
  static std::string blobId(char digit) { return std::string(64, digit); }
};

TEST_F(CloudBlobs, StoredBytesComeBackUnchanged) {
  const std::string token = signUp();
  std::string bytes = "sealed";
  // Zero bytes and bytes that aren't valid UTF-8 show that the body is handled as binary. The
  // zeros are added as a counted string, because a plain literal would end at the first one.
  bytes += std::string(3, '\0') + "\xff\x01";
  ASSERT_EQ(putBlob(token, blobId('a'), bytes).status, 200);
  const CloudAnswer got = get("/v1/blobs/" + blobId('a'), token);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.raw, bytes);
  const CloudAnswer absent = get("/v1/blobs/" + blobId('b'), token);
  EXPECT_EQ(absent.status, 404);
  EXPECT_EQ(absent.body["error"], "not_found");
}

TEST_F(CloudBlobs, QuotaCountsEachBlobOnceAndRefusesTheOverflow) {
  CloudLimits limits;
  // With a quota of 10, the first blob takes 6 and its replacement keeps the total at 6. Another 5
  // would make 11 and is refused, while 4 makes exactly 10 and fits.
  limits.maxBlobBytesTotal = 10;
  startServer(limits);
  const std::string token = signUp();
  EXPECT_EQ(putBlob(token, blobId('1'), std::string(6, 'x')).status, 200);
  EXPECT_EQ(putBlob(token, blobId('1'), std::string(6, 'y')).status, 200);  // replaces, still 6 bytes
  const CloudAnswer full = putBlob(token, blobId('2'), std::string(5, 'z'));
  EXPECT_EQ(full.status, 413);
  EXPECT_EQ(full.body["error"], "quota_exceeded");
  EXPECT_EQ(putBlob(token, blobId('2'), std::string(4, 'z')).status, 200);
  const CloudAnswer account = get("/v1/account", token);
  EXPECT_EQ(account.body["usage"]["blobBytes"], 10);
  EXPECT_EQ(account.body["usage"]["blobCount"], 2);
}

TEST_F(CloudBlobs, OversizedBadlyNamedOrMistypedUploadsAreRefused) {
  const std::string token = signUp();
  struct Case {
    const char* name;
    CloudAnswer answer;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"over the largest sealed blob", putBlob(token, blobId('c'), std::string(10489898, 'x')), 413, "too_large"},
      {"upper-case id", putBlob(token, std::string(64, 'A'), "x"), 400, "bad_blob_id"},
      {"63 digits", putBlob(token, std::string(63, 'a'), "x"), 400, "bad_blob_id"},
      {"JSON content type", putBlob(token, blobId('c'), "x", "application/json"), 415, "unsupported_media_type"},
      {"empty", putBlob(token, blobId('c'), ""), 400, "bad_request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.status, c.status) << c.name;
    EXPECT_EQ(c.answer.body.value("error", ""), c.code) << c.name;
  }
  // One byte less than the refused upload above, so the limit itself is still allowed.
  EXPECT_EQ(putBlob(token, blobId('c'), std::string(10489897, 'x')).status, 200);
}

TEST_F(CloudBlobs, DeletionHoldsOnlyWhileTheChangeSequenceHasNotPassedIfSeq) {
  const std::string token = signUp();
  putBlob(token, blobId('d'), "bytes");
  push(token, newItemId(), 0, "c1", "item");  // sequence 1
  // The push moved the sequence to 1, so a deletion decided at 0 rests on an outdated view of the
  // items and must leave the blob in place.
  const CloudAnswer moved = deleteBlob(token, blobId('d'), "0");
  EXPECT_EQ(moved.status, 409);
  EXPECT_EQ(moved.body["error"], "seq_changed");
  EXPECT_EQ(get("/v1/blobs/" + blobId('d'), token).status, 200);

  EXPECT_EQ(deleteBlob(token, blobId('d'), "1").status, 200);
  EXPECT_EQ(get("/v1/blobs/" + blobId('d'), token).status, 404);
  EXPECT_EQ(deleteBlob(token, blobId('d'), "1").status, 404);
  // The blob is already gone, yet these give 400 and not 404: ifSeq is checked before the blob is
  // looked up.
  for (const char* bad : {"-3", "12.7", ""}) EXPECT_EQ(deleteBlob(token, blobId('d'), bad).status, 400) << bad;
}

TEST_F(CloudBlobs, SoftTrafficLimitPausesBlobsAndTheHardOneAllSyncUntilTheMonthEnds) {
  CloudLimits limits;
  limits.maxTrafficBytesPerMonth = 100;
  limits.hardTrafficBytesPerMonth = 200;
  startServer(limits);
  const std::string token = signUp();
  const std::int64_t february = 1769904000000;  // 2026-02-01 00:00 UTC
  // These 100 bytes reach the soft limit exactly, and that is enough to pause blob calls in both
  // directions.
  putBlob(token, blobId('e'), std::string(100, 'x'));

  const CloudAnswer soft = get("/v1/blobs/" + blobId('e'), token);
  EXPECT_EQ(soft.status, 403);
  EXPECT_EQ(soft.body["error"], "traffic_limit");
  EXPECT_EQ(soft.body["reason"], "traffic");
  EXPECT_EQ(soft.body["resetAt"], february);
  EXPECT_EQ(putBlob(token, blobId('f'), "x").body["reason"], "traffic");
  // Items still pass between the two limits. This push brings the total from 100 to 200, the hard
  // limit, so the pull below is refused.
  EXPECT_EQ(push(token, newItemId(), 0, "c1", std::string(100, 'i')).status, 200);

  const CloudAnswer hard = pull(token);
  EXPECT_EQ(hard.status, 429);
  EXPECT_EQ(hard.body["error"], "traffic_limit");
  EXPECT_EQ(hard.body["reason"], "traffic_hard");
  EXPECT_EQ(hard.body["resetAt"], february);
  // The clock hasn't moved since the start, so the wait runs from startMs to the first of the
  // month.
  EXPECT_EQ(hard.body["retryAfterSec"], (february - startMs) / 1000);
  // Account information stays available under the hard limit. The total is exactly 200, so only
  // blob and item contents were counted, not the JSON around them or the refused calls.
  EXPECT_EQ(get("/v1/account", token).body["usage"]["traffic"], (nlohmann::json{{"used", 200}, {"resetAt", february}}));

  // At resetAt itself the new month has begun, and both kinds of call work again.
  now = february;
  EXPECT_EQ(get("/v1/blobs/" + blobId('e'), token).status, 200);
  EXPECT_EQ(pull(token).status, 200);
}

}  // namespace
}  // namespace kn::testing
