// The Dropbox target against the loopback Dropbox stand-in, every call through a real
// host's relay: the folder's scenarios one by one, and two clients sharing a folder.

#include "sync/dropbox/dropbox_target.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/app_error.h"
#include "core/crypto/target_envelope.h"
#include "core/crypto/test_support.h"
#include "core/model/item.h"
#include "sync/dropbox/dropbox_folder_files.h"
#include "sync/dropbox/dropbox_test_support.h"

namespace kn::sync {
namespace {

using kn::testing::caughtAppError;

using test::DropboxClient;
using test::DropboxFolder;
using test::DropboxRelayHost;

// Route names as requestsTo counts them. Tests compare counts before and after a call to pin how
// many requests it costs.
constexpr const char* kUploadRoute = "content /2/files/upload";
constexpr const char* kDownloadRoute = "content /2/files/download";

// Zero-pads n to twelve digits, so 7 gives an id ending in 000000000007. The result has 36
// characters, which fits the buffer with its terminator.
std::string itemId(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

host::Bytes bytesOf(const std::string& text) { return host::Bytes(text.begin(), text.end()); }

// The number n picks the item, and the same n addresses the same file in storedFile and cached. A
// baseRev of 0 creates the item.
PushChange change(int n, std::int64_t baseRev, std::string changeId, std::string blob) {
  return {itemId(n), baseRev, std::move(changeId), std::move(blob)};
}

// One folder with one client on its own relay host and store. Tests that need a second device
// build another relay host and client on the same `folder`, which gives the two separate caches.
class DropboxTargetTest : public ::testing::Test {
 protected:
  // The one change, pushed; its result.
  PushResult pushOne(DropboxClient& device, const PushChange& one) {
    std::vector<PushResult> results = device.target.push({one});
    // The count is only an EXPECT, so an empty result still goes on to at(0), which throws instead
    // of reading past the end.
    EXPECT_EQ(results.size(), 1u);
    return results.at(0);
  }
  // Every item of the folder, by a full listing from the start.
  std::map<core::ItemId, RemoteItem> listAll(DropboxClient& device) {
    std::map<core::ItemId, RemoteItem> items;
    std::optional<std::string> cursor;
    for (bool more = true; more;) {
      // A limit of 2 makes folders of more than two files span several pages, so callers of
      // listAll also exercise the cursor and hasMore.
      PullPage page = device.target.pull({cursor, 2});
      // std::move is only a cast here; item.id is still intact when it picks the map slot, and the
      // move happens in the assignment.
      for (RemoteItem& item : page.items) items[item.id] = std::move(item);
      cursor = page.cursor;
      more = page.hasMore;
    }
    return items;
  }
  // The full store key: "dbx:" comes from the kv home and "item:" from the target.
  std::optional<std::string> cached(const core::ItemId& id) { return relay.store->getKv("dbx:item:" + id); }
  // The item file as stored now, read past the target.
  std::optional<ItemFile> storedFile(int n) {
    const std::optional<DownloadedFile> file = client.api.download("/items/" + itemId(n), 1 << 20);
    // A missing file and one readItemFile refuses both come back as nullopt.
    return file ? readItemFile(file->bytes) : std::nullopt;
  }

  // Members are built in the order they are declared, so the folder exists before the relay that
  // takes it, and both exist before the client.
  DropboxFolder folder;
  DropboxRelayHost relay{folder};
  DropboxClient client{folder, relay};
};

// Follows the cursor through its three states: none, the bare "dbx1:" of an empty folder, and the
// prefix with a Dropbox cursor behind it. Only the last one leads to list_folder/continue.
TEST_F(DropboxTargetTest, EmptyFolderPullsNothingAndListsFromTheStartAgain) {
  const PullPage first = client.target.pull({std::nullopt, 200});
  EXPECT_TRUE(first.items.empty());
  EXPECT_EQ(first.cursor, "dbx1:");
  EXPECT_FALSE(first.hasMore);

  EXPECT_EQ(pushOne(client, change(1, 0, "c1", "sealed one")).status, PushStatus::Accepted);
  const PullPage second = client.target.pull({first.cursor, 200});
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0].id, itemId(1));
  EXPECT_EQ(second.items[0].rev, 1);
  EXPECT_EQ(second.items[0].blob, "sealed one");
  EXPECT_TRUE(second.cursor.starts_with("dbx1:"));
  // "dbx1:" has 5 characters, so a longer cursor carries something of Dropbox's own.
  EXPECT_GT(second.cursor.size(), 5u);
  EXPECT_EQ(folder.requestsTo("api /2/files/list_folder/continue"), 0) << "an empty cursor starts a new listing";

  const PullPage third = client.target.pull({second.cursor, 200});
  EXPECT_TRUE(third.items.empty());
  EXPECT_EQ(folder.requestsTo("api /2/files/list_folder/continue"), 1);
}

TEST_F(DropboxTargetTest, CursorOfAnotherFormIsRefusedBeforeAnyRequest) {
  const std::size_t before = folder.server.requests().size();
  // The empty string is refused although no cursor at all is fine: it lacks the prefix. The last
  // value shows that the prefix is compared with its case.
  for (const std::string cursor : {"", "17", "dbx2:abc", "DBX1:abc"}) {
    EXPECT_EQ(caughtAppError<ProtocolError>([&] {
                client.target.pull({cursor, 10});
              }).what(),
              std::string("bad cursor"))
        << cursor;
  }
  // The form is checked before the first call, so not even a listing goes out.
  EXPECT_EQ(folder.server.requests().size(), before);
}

// Five files at a limit of 2 come as pages of 2, 2 and 1, with hasMore false on the last one.
TEST_F(DropboxTargetTest, PagesFollowTheLimitAndHasMore) {
  for (int n = 1; n <= 5; ++n) pushOne(client, change(n, 0, "c" + std::to_string(n), "blob " + std::to_string(n)));
  std::vector<std::size_t> sizes;
  std::optional<std::string> cursor;
  for (bool more = true; more;) {
    const PullPage page = client.target.pull({cursor, 2});
    sizes.push_back(page.items.size());
    cursor = page.cursor;
    more = page.hasMore;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(listAll(client).size(), 5u);
}

// Nine files make groups of 4, 4 and 1. One download of the first group fails; its three
// neighbours still finish, which makes four requests, and the other five files are not asked for.
TEST_F(DropboxTargetTest, FailedReadEndsThePageAfterItsGroup) {
  for (int n = 1; n <= 9; ++n) pushOne(client, change(n, 0, "c", "b" + std::to_string(n)));
  const long downloads = folder.requestsTo(kDownloadRoute);
  folder.server.addFault(testing::DropboxFault::unavailable("files/download"));
  EXPECT_APP_ERROR(client.target.pull({std::nullopt, 200}), NetworkError, "dropbox busy 503");
  EXPECT_EQ(folder.requestsTo(kDownloadRoute), downloads + static_cast<long>(kDropboxPullParallel))
      << "the group of the failure ends, no later group starts";
  // The failed pull handed out no cursor, so the same request is repeated. The fault is used up by
  // then and all nine items arrive.
  const PullPage page = client.target.pull({std::nullopt, 200});
  ASSERT_EQ(page.items.size(), 9u);
  // Ids 1 to 9 end in the digit their blob was made with, so this also shows that parallel reads
  // kept each blob with its id.
  for (const RemoteItem& item : page.items) EXPECT_EQ(item.blob, "b" + item.id.substr(item.id.size() - 1));
}

// The first push creates the file with add and caches "1:" and its dbxRev. The second finds that
// rev equal to its baseRev and updates on the dbxRev directly.
TEST_F(DropboxTargetTest, PushCreatesUpdatesAndCachesEachFilesRevision) {
  const PushResult created = pushOne(client, change(1, 0, "c1", "v1"));
  EXPECT_EQ(created.status, PushStatus::Accepted);
  EXPECT_EQ(created.rev, 1);
  const std::optional<std::string> afterCreate = cached(itemId(1));
  ASSERT_TRUE(afterCreate);
  EXPECT_TRUE(afterCreate->starts_with("1:")) << *afterCreate;

  // Taken after the create, so the differences below belong to the update alone.
  const long uploads = folder.requestsTo(kUploadRoute), downloads = folder.requestsTo(kDownloadRoute);
  const PushResult updated = pushOne(client, change(1, 1, "c2", "v2"));
  EXPECT_EQ(updated.status, PushStatus::Accepted);
  EXPECT_EQ(updated.rev, 2);
  EXPECT_EQ(folder.requestsTo(kUploadRoute), uploads + 1) << "the cached revision makes it one upload";
  EXPECT_EQ(folder.requestsTo(kDownloadRoute), downloads);
  ASSERT_TRUE(cached(itemId(1)));
  EXPECT_TRUE(cached(itemId(1))->starts_with("2:"));
  // The whole value must change, not just the rev in front: the next update needs the dbxRev of
  // this upload.
  EXPECT_NE(*cached(itemId(1)), *afterCreate);

  const std::optional<ItemFile> stored = storedFile(1);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rev, 2);
  EXPECT_EQ(stored->changeId, "c2");
  EXPECT_EQ(stored->blob, "v2");
}

// The third blob is one character over the limit, so its pushOne throws after two files were
// stored. push writes the two collected cache values before it passes the error on; without that
// the next push of those items would have to read them first.
TEST_F(DropboxTargetTest, ChangesStoredBeforeAFailureInTheirBatchAreCached) {
  const std::vector<PushChange> batch = {change(1, 0, "c1", "v1"), change(2, 0, "c2", "v2"),
                                         change(3, 0, "c3", std::string(core::maxItemBlobChars + 1, 'x'))};
  EXPECT_APP_ERROR(client.target.push(batch), ProtocolError, "blob too large");
  for (int n : {1, 2}) {
    ASSERT_TRUE(cached(itemId(n))) << n;
    EXPECT_TRUE(cached(itemId(n))->starts_with("1:")) << n;
  }
  // The size check comes before any upload, so there is no revision to cache.
  EXPECT_FALSE(cached(itemId(3)));
}

// The lost upload was stored, but nothing was cached for it. The retry repeats its first
// condition, add or the old dbxRev, and is refused. It then reads the file, finds its own change
// id and reports the stored rev without writing again.
TEST_F(DropboxTargetTest, RetryAfterALostAnswerRecognisesItsOwnChange) {
  struct Case {
    const char* what;
    std::int64_t baseRev;
  };
  const Case cases[] = {{"creating", 0}, {"updating", 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has an item of its own, so the second does not meet the file the first one left.
    ++n;
    // An update needs a file at rev 1; this push also caches the revision that the lost upload
    // makes stale.
    if (c.baseRev == 1) pushOne(client, change(n, 0, "first", "v1"));
    folder.server.addFault({.endpoint = "files/upload", .action = testing::DropboxFaultAction::LoseAnswer});
    // The caller only sees a network error and cannot tell from it whether the file was written.
    EXPECT_APP_ERROR(client.target.push({change(n, c.baseRev, "mine", "sealed once")}), NetworkError,
                     "network error: dropbox files/upload");
    const long uploads = folder.requestsTo(kUploadRoute);
    // The engine seals a resend again, so the text differs while the change id stays.
    const PushResult retried = pushOne(client, change(n, c.baseRev, "mine", "sealed again"));
    EXPECT_EQ(retried.status, PushStatus::Accepted);
    EXPECT_EQ(retried.rev, c.baseRev + 1);
    EXPECT_EQ(folder.requestsTo(kUploadRoute), uploads + 1) << "one refused upload, then the read";
    const std::optional<ItemFile> stored = storedFile(n);
    ASSERT_TRUE(stored);
    // The two sealed texts differ on purpose: the stored one tells which upload took effect.
    EXPECT_EQ(stored->blob, "sealed once") << "the retry wrote nothing";
    EXPECT_EQ(stored->rev, c.baseRev + 1);
  }
}

// The counterpart of the test before: the lost answer was a refusal. The change id in the file is
// "other" and its rev 2 is not the base 1, so the retry ends in a conflict that carries the other
// text.
TEST_F(DropboxTargetTest, LostAnswerToARefusedUploadIsANetworkError) {
  pushOne(client, change(1, 0, "c1", "v1"));
  // Another device got there first: this upload is refused, and its answer lost.
  ASSERT_TRUE(client.api
                  .upload("/items/" + itemId(1), writeItemFile({2, "other", "theirs"}),
                          UploadMode::update(cached(itemId(1))->substr(2)))
                  .ok);
  folder.server.addFault({.endpoint = "files/upload", .action = testing::DropboxFaultAction::LoseAnswer});
  EXPECT_APP_ERROR(client.target.push({change(1, 1, "c2", "v2")}), NetworkError, "network error: dropbox files/upload");
  const PushResult retried = pushOne(client, change(1, 1, "c2", "v2"));
  EXPECT_EQ(retried.status, PushStatus::Conflict);
  EXPECT_EQ(retried.current->blob, "theirs");
}

// The rev in the cache matches, but the dbxRev behind it does not. The first upload is refused,
// the read finds rev 1 still equal to the base with another change id, and the second upload goes
// out on the dbxRev just read.
TEST_F(DropboxTargetTest, StaleCachedRevisionIsReadAgainAndUpdated) {
  pushOne(client, change(1, 0, "c1", "v1"));
  const std::string stale = *cached(itemId(1));
  // Someone rewrote the file without changing its rev: the cached dbxRev is stale.
  const std::string fresh = stale.substr(stale.find(':') + 1);
  ASSERT_TRUE(
      client.api.upload("/items/" + itemId(1), writeItemFile({1, "c1", "v1 rewritten"}), UploadMode::update(fresh)).ok);
  // The upload went through the api and not the target, so the cache still holds the old pair.
  ASSERT_EQ(*cached(itemId(1)), stale);

  const long uploads = folder.requestsTo(kUploadRoute);
  const PushResult pushed = pushOne(client, change(1, 1, "c2", "v2"));
  EXPECT_EQ(pushed.status, PushStatus::Accepted);
  EXPECT_EQ(pushed.rev, 2);
  EXPECT_EQ(folder.requestsTo(kUploadRoute), uploads + 2) << "refused, then updated on the fresh revision";
  EXPECT_EQ(storedFile(1)->blob, "v2");
}

// The first three values do not parse. "7:abc" does, but its 7 differs from the base, which runs
// from 1 to 4 here. In all four rounds the push reads the file and updates it on the revision
// found there.
TEST_F(DropboxTargetTest, UnreadableCacheValuesCountAsAbsent) {
  pushOne(client, change(1, 0, "c1", "v1"));
  for (const std::string value : {"nonsense", ":abc", "x:abc", "7:abc"}) {
    SCOPED_TRACE(value);
    const std::int64_t rev = storedFile(1)->rev;
    // Planted anew each round, because the successful push before it wrote a proper value.
    relay.store->setKv("dbx:item:" + itemId(1), value);
    // The value makes the change id unique per round. With a repeated id the push would take the
    // file for its own earlier success and write nothing.
    const PushResult pushed = pushOne(client, change(1, rev, "after " + value, "v"));
    EXPECT_EQ(pushed.status, PushStatus::Accepted);
    EXPECT_EQ(pushed.rev, rev + 1);
  }
}

// Each client has its own store, so a write by one leaves the other's cached dbxRev stale. The
// refused upload is what tells the slower client to read the file.
TEST_F(DropboxTargetTest, TwoClientsContendingForOneItem) {
  DropboxRelayHost otherRelay(folder);
  DropboxClient other(folder, otherRelay);
  pushOne(client, change(1, 0, "a1", "from a"));
  EXPECT_EQ(other.target.pull({std::nullopt, 10}).items.size(), 1u);
  EXPECT_EQ(otherRelay.store->getKv("dbx:item:" + itemId(1)), cached(itemId(1))) << "a pull fills the cache";

  EXPECT_EQ(pushOne(other, change(1, 1, "b2", "from b")).rev, 2);
  // The client still has rev 1 cached from its create. Its upload is refused and the read finds
  // rev 2 with a foreign change id, hence the conflict.
  const PushResult lost = pushOne(client, change(1, 1, "a2", "from a again"));
  EXPECT_EQ(lost.status, PushStatus::Conflict);
  ASSERT_TRUE(lost.current);
  EXPECT_EQ(lost.current->rev, 2);
  EXPECT_EQ(lost.current->blob, "from b");

  // Racing on the same revision from two threads: exactly one of each round wins.
  std::int64_t rev = 2;
  // The loser of each round reads the winner's file and caches its pair, so both clients enter the
  // next round with the current revision.
  for (int round = 0; round < 6; ++round) {
    PushResult mine, theirs;
    std::thread racer([&] { theirs = pushOne(other, change(1, rev, "b" + std::to_string(round), "b")); });
    mine = pushOne(client, change(1, rev, "a" + std::to_string(round), "a"));
    // `theirs` is written by the racer thread and may be read only after the join.
    racer.join();
    // Unequal booleans mean exactly one of the two was accepted.
    EXPECT_NE(mine.status == PushStatus::Accepted, theirs.status == PushStatus::Accepted) << "round " << round;
    const PushResult& loser = mine.status == PushStatus::Conflict ? mine : theirs;
    ASSERT_EQ(loser.status, PushStatus::Conflict);
    EXPECT_EQ(loser.current->rev, rev + 1);
    rev += 1;
  }
  // Six rounds from rev 2, each storing one change, end at rev 8.
  EXPECT_EQ(storedFile(1)->rev, rev);
}

// Each read finds rev 1 still equal to the base, so each round tries an update again and is
// refused again. After five uploads the push gives up instead of looping on.
TEST_F(DropboxTargetTest, EndlessRefusalsEndInTheContentionError) {
  pushOne(client, change(1, 0, "c1", "v1"));
  const nlohmann::json conflict = {{"error_summary", "path/conflict/file/.."},
                                   {"error", {{".tag", "path"}, {"reason", {{".tag", "conflict"}}}}}};
  // With .times = -1 the refusal holds for all five uploads.
  folder.server.addFault({.endpoint = "files/upload",
                          .status = 409,
                          .contentType = "application/json",
                          .body = conflict.dump(),
                          .times = -1});
  const long uploads = folder.requestsTo(kUploadRoute);
  EXPECT_EQ(caughtAppError<NetworkError>([&] { client.target.push({change(1, 1, "c2", "v2")}); }).what(),
            "dropbox: too much contention on " + itemId(1));
  EXPECT_EQ(folder.requestsTo(kUploadRoute), uploads + kDropboxWriteAttempts);
}

// Three kinds of files that are no valid item: a name that is no item id is skipped, while rev 0
// and broken JSON under a proper id are handed on with rev 0 and an empty blob.
TEST_F(DropboxTargetTest, ForeignAndBrokenFilesInItems) {
  pushOne(client, change(1, 0, "c1", "good"));
  client.api.upload("/items/notes.txt", bytesOf("not an item"), UploadMode::add());
  client.api.upload("/items/" + itemId(2), bytesOf(R"({"v":1,"rev":0,"changeId":"c","blob":"b"})"), UploadMode::add());
  client.api.upload("/items/" + itemId(3), bytesOf("{truncated"), UploadMode::add());
  const std::map<core::ItemId, RemoteItem> items = listAll(client);
  ASSERT_EQ(items.size(), 3u) << "the text file is not an item";
  EXPECT_EQ(items.at(itemId(1)).rev, 1);
  for (int n : {2, 3}) {
    EXPECT_EQ(items.at(itemId(n)).rev, 0) << n;
    EXPECT_EQ(items.at(itemId(n)).blob, "") << n;
    EXPECT_FALSE(cached(itemId(n))) << "only valid files are cached";
  }
  // Pushing over a broken file is a conflict the engine reports as unreadable.
  const PushResult over = pushOne(client, change(3, 1, "c9", "mine"));
  EXPECT_EQ(over.status, PushStatus::Conflict);
  EXPECT_EQ(over.current->rev, 0);
}

// The continue call is answered with a reset, and the same pull falls back to a full listing. The
// three items come a second time although none of them changed.
TEST_F(DropboxTargetTest, ListingResetStartsAgainFromTheTop) {
  for (int n = 1; n <= 3; ++n) pushOne(client, change(n, 0, "c", "b"));
  const PullPage first = client.target.pull({std::nullopt, 200});
  EXPECT_EQ(first.items.size(), 3u);
  folder.server.resetCursors();
  const PullPage again = client.target.pull({first.cursor, 200});
  EXPECT_EQ(again.items.size(), 3u);
  EXPECT_TRUE(again.cursor.starts_with("dbx1:"));
}

// Each file holds its own path as content, so a file stored under a wrong name would show in the
// bytes read back.
TEST_F(DropboxTargetTest, NonAsciiPathsTravelAsEscapesAndRoundTrip) {
  const std::string paths[] = {
      "/\xd0\x97\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x82\xd0\xba\xd0\xb8/\xd1\x91\xd0\xb6.md",  // Cyrillic
      "/caf\xc3\xa9 \xe6\x97\xa5\xe8\xa8\x98.txt",                                      // Latin-1, CJK
      "/\xf0\x9f\x98\x80 \xf0\x9f\x93\x9d",                                             // above U+FFFF
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const UploadOutcome uploaded = client.api.upload(path, bytesOf(path), UploadMode::add());
    ASSERT_TRUE(uploaded.ok);
    const std::optional<DownloadedFile> downloaded = client.api.download(path, 1 << 20);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(std::string(downloaded->bytes.begin(), downloaded->bytes.end()), path);
    // Upload and download must report the same dbxRev, since a pair cached from either one is used
    // as the condition of a later update.
    EXPECT_EQ(downloaded->dbxRev, uploaded.dbxRev);
  }
}

TEST_F(DropboxTargetTest, DownloadWithoutItsRevisionAsksForTheRevisionAndFetchesIt) {
  pushOne(client, change(1, 0, "c1", "v1"));
  // Cuts the leading "1:" from the cached pair.
  const std::string dbxRev = cached(itemId(1))->substr(2);
  // One download answered with bytes but without the Dropbox-API-Result header.
  folder.server.addFault({.endpoint = "files/download", .status = 200, .body = "detached bytes"});
  const std::optional<DownloadedFile> file = client.api.download("/items/" + itemId(1), 1 << 20);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->dbxRev, dbxRev);
  // The blob is "v1" and not the fault's text, so the bytes come from a second download and belong
  // to the revision reported with them.
  EXPECT_EQ(readItemFile(file->bytes)->blob, "v1");
  EXPECT_EQ(folder.requestsTo("api /2/files/get_metadata"), 1);
}

// The second put is refused by Dropbox because the name is taken, and putBlob counts that as
// stored.
TEST_F(DropboxTargetTest, BlobsAreStoredOnceAndReadBack) {
  const std::string blobId(64, 'a');
  // The 0 and 255 show that the bytes pass through unchanged, not as text that ends at a zero.
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 0, 255};
  // A blob that is not there is an empty answer and not an error.
  EXPECT_FALSE(client.target.getBlob(blobId));
  client.target.putBlob(blobId, bytes);
  client.target.putBlob(blobId, bytes);  // already there: still a success
  EXPECT_EQ(client.target.getBlob(blobId), bytes);
  EXPECT_FALSE(client.target.offersDeleteBlob());

  const std::size_t before = folder.server.requests().size();
  // One character short, upper case, and a path leading out of /blobs: each breaks the form of a
  // blob id.
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'A'), std::string("../keys.json")}) {
    EXPECT_APP_ERROR(client.target.putBlob(bad, bytes), ProtocolError, "bad blobId");
    EXPECT_APP_ERROR(client.target.getBlob(bad), ProtocolError, "bad blobId");
  }
  // One byte beyond the limit is enough, and the push below does the same with one character.
  const std::vector<std::uint8_t> tooLarge(static_cast<std::size_t>(core::maxBlobBytes) + 1);
  EXPECT_APP_ERROR(client.target.putBlob(blobId, tooLarge), ProtocolError, "blob too large");
  EXPECT_APP_ERROR(client.target.push({change(1, 0, "c", std::string(core::maxItemBlobChars + 1, 'x'))}), ProtocolError,
                   "blob too large");
  // All of these refusals come from checks made before a request, so the folder saw no traffic.
  EXPECT_EQ(folder.server.requests().size(), before);
}

// Expected version 0 means create, any other value means replace exactly that version. A refusal
// carries the version in the file, so the caller learns what it would have to replace.
TEST_F(DropboxTargetTest, KeyEnvelopeIsCreatedOnceAndReplacedByVersion) {
  EXPECT_FALSE(client.target.getKeyEnvelope());
  const core::KeyEnvelopePut created = client.target.putKeyEnvelope("env 1", 0);
  EXPECT_TRUE(created.ok);
  EXPECT_EQ(created.version, 1);

  struct Step {
    const char* what;
    std::string envelope;
    std::int64_t expected;
    bool ok;
    std::int64_t version;
  };
  // The steps build on each other and need this order: the second raises the file from version 1
  // to 2, and the last two are measured against that 2.
  const Step steps[] = {
      {"already present", "env other", 0, false, 1},
      {"replaced", "env 2", 1, true, 2},
      {"stale expectation", "env stale", 1, false, 2},
      {"ahead of the file", "env ahead", 5, false, 2},
  };
  for (const Step& step : steps) {
    const core::KeyEnvelopePut put = client.target.putKeyEnvelope(step.envelope, step.expected);
    EXPECT_EQ(put.ok, step.ok) << step.what;
    EXPECT_EQ(put.version, step.version) << step.what;
  }
  const std::optional<core::KeyEnvelopeRecord> stored = client.target.getKeyEnvelope();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->envelope, "env 2");
  EXPECT_EQ(stored->version, 2);
  // Reads the raw file to pin its bytes, including the field order and the version inside it.
  const std::optional<DownloadedFile> file = client.api.download("/keys.json", 1 << 20);
  EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), R"({"v":1,"envelope":"env 2","version":2})");
}

// The second create runs into the refused add and leaves the first envelope in place. That "pass
// one" still opens it, and on another device, shows that nothing was replaced.
TEST_F(DropboxTargetTest, ExistingEnvelopeOpensInsteadOfBeingCreated) {
  core::NewTargetEnvelopeOptions fast;
  fast.kdf = core::test::kFastKdf;
  const core::TargetKeys first = core::createTargetEnvelope(client.target, "pass one", fast);
  EXPECT_APP_ERROR(core::createTargetEnvelope(client.target, "pass two", fast), EnvelopeExistsError,
                   "key envelope already exists");
  DropboxRelayHost otherRelay(folder);
  DropboxClient other(folder, otherRelay);
  const core::TargetKeys opened = core::openTargetEnvelope(other.target, "pass one");
  EXPECT_EQ(opened.keys.mk, first.keys.mk);
  // Version 1 is what the create stored; opening does not write a new one.
  EXPECT_EQ(opened.envelopeVersion, 1);
}

TEST_F(DropboxTargetTest, UnreadableKeysFileIsReported) {
  // An object without `v`, content that is no JSON, and a version given as text.
  for (const std::string content : {"{}", "garbage", R"({"v":1,"envelope":"e","version":"1"})"}) {
    SCOPED_TRACE(content);
    // A folder per content, because an add upload does not replace a keys.json that is already
    // there.
    DropboxFolder fresh;
    DropboxRelayHost freshRelay(fresh);
    DropboxClient reader(fresh, freshRelay);
    reader.api.upload("/keys.json", bytesOf(content), UploadMode::add());
    EXPECT_APP_ERROR(reader.target.getKeyEnvelope(), ProtocolError, "dropbox: unreadable keys.json");
    // Expected version 1 reads the file before any upload and fails there.
    EXPECT_APP_ERROR(reader.target.putKeyEnvelope("e", 1), ProtocolError, "dropbox: unreadable keys.json");
    // Expected version 0 tries to create first, is refused because the file exists, and fails in
    // the read that follows. A broken file is therefore not overwritten either way.
    EXPECT_APP_ERROR(reader.target.putKeyEnvelope("e", 0), ProtocolError, "dropbox: unreadable keys.json");
  }
}

// The pull makes several calls, a listing and a download, but the token refreshed for the first
// one serves the rest, so the count rises by one.
TEST_F(DropboxTargetTest, ExpiredAccessTokenIsRefreshedOncePerCall) {
  pushOne(client, change(1, 0, "c1", "v1"));
  const long refreshes = folder.requestsTo("api /oauth2/token");
  folder.server.expireAccessTokens();
  EXPECT_EQ(client.target.pull({std::nullopt, 10}).items.size(), 1u);
  EXPECT_EQ(folder.requestsTo("api /oauth2/token"), refreshes + 1);

  // A refreshed token that is refused again is the call's error, with no second refresh.
  const nlohmann::json expired = {{"error_summary", "expired_access_token/."},
                                  {"error", {{".tag", "expired_access_token"}}}};
  // Two refusals are needed: the first triggers the refresh, and the second meets the repeated
  // request. With one, the repeat would succeed.
  folder.server.addFault({.endpoint = "files/list_folder",
                          .status = 401,
                          .contentType = "application/json",
                          .body = expired.dump(),
                          .times = 2});
  const ApiError error = caughtAppError<ApiError>([&] { client.target.pull({std::nullopt, 10}); });
  EXPECT_EQ(error.status, 401);
  EXPECT_EQ(error.code, "expired_access_token");
  // One more than after the first pull: the second 401 did not cause another refresh.
  EXPECT_EQ(folder.requestsTo("api /oauth2/token"), refreshes + 2);
}

// Both steps are needed. Expiring the access token forces a refresh, and the revoked refresh token
// makes that fail with OAuth's invalid_grant, which reaches the caller of pull as the error's
// code.
TEST_F(DropboxTargetTest, RevokedAccessEndsInTheTokenEndpointsRefusal) {
  folder.server.revokeRefreshTokens();
  folder.server.expireAccessTokens();
  const ApiError error = caughtAppError<ApiError>([&] { client.target.pull({std::nullopt, 10}); });
  EXPECT_EQ(error.code, "invalid_grant");
}

TEST_F(DropboxTargetTest, RefusalsBecomeTheirErrorKinds) {
  // Fetched first so that the cases can put the real token into an answer and the loop can look
  // for it in every message.
  const std::string token = client.tokens.getAccessToken();
  struct Case {
    const char* what;
    testing::DropboxFault fault;
    const char* kind;
    std::string message;  // empty: not compared
    // Compared for ApiError and NetworkError. The ProtocolError rows carry 0 as a filler.
    int status;
    std::string code;  // ApiError's
  };
  const auto json = [](int status, const nlohmann::json& body) {
    return testing::DropboxFault{
        .endpoint = "files/list_folder", .status = status, .contentType = "application/json", .body = body.dump()};
  };
  // For answers with a summary the code is the part before its first slash, so
  // "path/malformed_path/." gives "path"; without one it is "error". In the long plain text the
  // token is masked before the cut: 195 x, three stars and two y make 200 characters. A cut made
  // first would have left the token's first five characters. The non-ASCII row counts its two-byte
  // character as one, so 199 z follow it.
  const Case cases[] = {
      {"rate limited", testing::DropboxFault::tooManyRequests("files/list_folder", 30), "NetworkError",
       "dropbox busy 429", 429, ""},
      {"unavailable", testing::DropboxFault::unavailable("files/list_folder"), "NetworkError", "dropbox busy 503", 503,
       ""},
      {"gateway time-out",
       {.endpoint = "files/list_folder", .status = 504, .body = "gateway"},
       "NetworkError",
       "dropbox server error 504",
       504,
       ""},
      {"request time-out",
       {.endpoint = "files/list_folder", .status = 408, .body = "slow"},
       "NetworkError",
       "dropbox server error 408",
       408,
       ""},
      {"invalid token", json(401, {{"error_summary", "invalid_access_token/..."}}), "ApiError",
       "invalid_access_token/...", 401, "invalid_access_token"},
      {"no summary", json(403, {{"error", "x"}}), "ApiError", "{\"error\":\"x\"}", 403, "error"},
      {"plain-text bad request quoting the token",
       {.endpoint = "files/list_folder",
        .status = 400,
        .body = "Error in call to API function \"files/list_folder\": bad header \"Bearer " + token + "\""},
       "ApiError",
       "",
       400,
       "error"},
      {"token across the cut of a long plain text",
       {.endpoint = "files/list_folder", .status = 400, .body = std::string(195, 'x') + token + std::string(300, 'y')},
       "ApiError",
       std::string(195, 'x') + "***yy",
       400,
       "error"},
      {"plain text cut to 200 characters",
       {.endpoint = "files/list_folder", .status = 400, .body = "\xd0\xaf" + std::string(300, 'z')},
       "ApiError",
       "\xd0\xaf" + std::string(199, 'z'),
       400,
       "error"},
      {"listing of the wrong shape", json(200, {{"entries", "none"}, {"cursor", "c"}}), "ProtocolError",
       "dropbox: bad list_folder response", 0, ""},
      {"listing without a cursor", json(200, {{"entries", nlohmann::json::array()}}), "ProtocolError",
       "dropbox: bad list_folder response", 0, ""},
      {"unexpected 409", json(409, {{"error_summary", "path/malformed_path/."}}), "ApiError", "path/malformed_path/.",
       409, "path"},
  };
  // Each fault hits the listing, the first request of a pull from the start, so no download takes
  // part.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.server.addFault(c.fault);
    try {
      client.target.pull({std::nullopt, 10});
      ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
      EXPECT_STREQ(e.name(), c.kind) << e.what();
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      // Checked for every row, also those whose exact message is not compared, such as the one
      // quoting the token in a header.
      EXPECT_EQ(std::string(e.what()).find(token), std::string::npos) << e.what();
      if (const auto* api = dynamic_cast<const ApiError*>(&e)) {
        EXPECT_EQ(api->status, c.status);
        EXPECT_EQ(api->code, c.code);
      } else if (const auto* network = dynamic_cast<const NetworkError*>(&e)) {
        EXPECT_EQ(network->status, c.status);
      }
    }
    // Removes a fault that may be left over, so that the next case meets its own.
    folder.server.clearFaults();
  }
}

// The answer is a 200 with proper JSON but no revision. Without it there would be no dbxRev to
// cache for the next update, so the push fails instead of reporting an accepted change.
TEST_F(DropboxTargetTest, UploadAnswerWithoutARevisionIsReported) {
  folder.server.addFault(
      {.endpoint = "files/upload", .status = 200, .contentType = "application/json", .body = R"({"name":"x"})"});
  EXPECT_APP_ERROR(client.target.push({change(1, 0, "c", "b")}), ProtocolError, "dropbox: bad upload response");
}

TEST_F(DropboxTargetTest, UnreachableDropboxIsANetworkErrorNamingTheEndpoint) {
  // Gets a token while the server still runs. Otherwise the first request to fail could be the one
  // for the token, and the message would name another endpoint.
  client.tokens.getAccessToken();
  folder.server.stop();
  EXPECT_APP_ERROR(client.target.pull({std::nullopt, 10}), NetworkError, "network error: dropbox files/list_folder");
  // The id is well formed, so getBlob passes its own check and gets as far as the request.
  EXPECT_APP_ERROR(client.target.getBlob(std::string(64, 'b')), NetworkError, "network error: dropbox files/download");
}

}  // namespace
}  // namespace kn::sync
