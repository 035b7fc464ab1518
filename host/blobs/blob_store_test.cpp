/*
 * Drives the blob commands through a real Host on a temporary directory, so the command layer, the
 * store and the files are tested together. The helpers wrap invoke: call sends an id as an
 * argument, put sends bytes with the id in a header. Some tests also write straight into the blobs
 * directory to plant foreign or leftover files. Answers from blob_get carry a leading marker byte,
 * which the expected values include.
 */
#include "host/blobs/blob_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/lib/host.h"
#include "testing/test_host.h"

namespace kn::host {
namespace {

class BlobStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before host, whose configuration takes this path. Members are destroyed in
  // reverse, so the host goes away before its directory does.
  kn::testing::TempDir dir;
  Host host{kn::testing::testHostConfig(dir.path())};

  Answer call(const char* name, const std::string& id) {
    return host.commands().invoke(name, Request::args({{"id", id}}));
  }
  Answer put(const std::string& id, Bytes bytes) {
    return host.commands().invoke("blob_put", Request::body(std::move(bytes), {{"x-blob-id", id}}));
  }
  std::filesystem::path blobs() { return host.state().blobsDir; }
};

// 63 letters and one digit make the required 64 characters and cover both ranges an id may use.
const std::string kId = std::string(63, 'a') + "0";

TEST_F(BlobStoreTest, PutGetHasDeleteList) {
  EXPECT_EQ(std::get<Bytes>(call("blob_get", kId).value), Bytes{0}) << "missing: the single byte 0";
  EXPECT_EQ(call("blob_has", kId).toJson(), false);
  ASSERT_FALSE(put(kId, {7, 8, 9}).failed());
  EXPECT_EQ(call("blob_has", kId).toJson(), true);
  EXPECT_EQ(std::get<Bytes>(call("blob_get", kId).value), (Bytes{1, 7, 8, 9}));

  const std::string empty = std::string(64, 'e');
  ASSERT_FALSE(put(empty, {}).failed());
  EXPECT_EQ(std::get<Bytes>(call("blob_get", empty).value), Bytes{1}) << "empty blob: the single byte 1";

  // The three planted files each break the id rule in their own way: upper-case letters, a length
  // of 68, and a short name with other characters. None may show up in the listing.
  std::ofstream(blobs() / (std::string(64, 'A'))) << "upper";
  std::ofstream(blobs() / (kId + ".tmp")) << "partial";
  std::ofstream(blobs() / "notes.txt") << "x";
  Json listed = host.commands().invoke("blob_list", Request::args()).toJson();
  std::vector<std::string> ids = listed.get<std::vector<std::string>>();
  // Directory order is unspecified, so the ids are sorted; kId starts with 'a' and comes before
  // the one made of 'e'.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{kId, empty}));

  EXPECT_FALSE(call("blob_delete", kId).failed());
  EXPECT_FALSE(call("blob_delete", kId).failed()) << "deleting a missing blob succeeds";
  EXPECT_EQ(call("blob_has", kId).toJson(), false);
}

TEST_F(BlobStoreTest, RefusesBadIdsBeforeTouchingFiles) {
  // The last two have the right length, 62 + 2 and 3 + 61, so they are refused for their
  // characters and not for their size.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(62, 'a') + "/x", std::string("../") + std::string(61, 'a')}) {
    for (const char* name : {"blob_has", "blob_get", "blob_delete"}) {
      Answer a = call(name, bad);
      ASSERT_TRUE(a.failed()) << name << " " << bad;
      EXPECT_EQ(a.failure(), "invalid blob id: " + bad);
    }
    EXPECT_EQ(put(bad, {1}).failure(), "invalid blob id: " + bad);
  }
}

TEST_F(BlobStoreTest, PutChecksHeadersAndBody) {
  EXPECT_EQ(host.commands().invoke("blob_put", Request::args({{"x-blob-id", kId}})).failure(),
            "expected a binary body");
  EXPECT_EQ(host.commands().invoke("blob_put", Request::body({1})).failure(), "missing header x-blob-id");
  // The line break is caught while the header is read, so the failure names the header and not the
  // blob id.
  EXPECT_EQ(put(kId + "\n", {1}).failure(), "bad header x-blob-id");
  EXPECT_EQ(host.commands().invoke("blob_put", Request::body({1}, {{"X-Blob-Id", kId}})).failure(),
            "missing header x-blob-id")
      << "headers are read by their lower-case name";
}

TEST_F(BlobStoreTest, BlobsAreWriteOnce) {
  ASSERT_FALSE(put(kId, {1, 1, 1}).failed());
  ASSERT_FALSE(put(kId, {2, 2}).failed());
  // The leading 1 is the marker; the three after it are the first put's content, so the second put
  // succeeded without writing.
  EXPECT_EQ(std::get<Bytes>(call("blob_get", kId).value), (Bytes{1, 1, 1, 1}));
}

TEST_F(BlobStoreTest, StaleTemporaryFileIsOverwritten) {
  // The leftover is longer than the one-byte blob, so writing over it without truncating would
  // leave a tail that the blob_get check below would see.
  std::ofstream(blobs() / (kId + ".tmp")) << "left over from a crash, longer than the blob";
  ASSERT_FALSE(put(kId, {5}).failed());
  EXPECT_EQ(std::get<Bytes>(call("blob_get", kId).value), (Bytes{1, 5}));
  EXPECT_FALSE(std::filesystem::exists(blobs() / (kId + ".tmp")));
}

TEST_F(BlobStoreTest, ConcurrentPutsOfOneIdLeaveOneCompleteBlob) {
  Bytes content(1 << 20);
  // 31 is odd, so the pattern repeats only after 256 bytes, and misplaced or missing pieces are
  // likely to show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
  for (int round = 0; round < 10; ++round) {
    // A new id per round gives the writers a fresh race, since a stored blob makes later puts
    // return early. 62 + 1 + 1 characters make 64, and the single digit limits this to ten rounds.
    std::string id = std::string(62, 'b') + char('0' + round) + "0";
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&] {
        if (put(id, content).failed()) ++failures;
      });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    Bytes got = std::get<Bytes>(call("blob_get", id).value);
    // Stops the test on a wrong size, because std::equal below reads content.size() bytes after
    // the marker without a bound of its own.
    ASSERT_EQ(got.size(), content.size() + 1) << "round " << round;
    EXPECT_TRUE(std::equal(content.begin(), content.end(), got.begin() + 1)) << "round " << round;
  }
  for (const auto& entry : std::filesystem::directory_iterator(blobs()))
    EXPECT_EQ(entry.path().extension(), "") << "temporary file left behind: " << entry.path();
}

}  // namespace
}  // namespace kn::host
