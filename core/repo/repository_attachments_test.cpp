/*
 * Tests attachments against a real host and database: the size limit, reading back, sharing and
 * collecting blobs, and re-encryption under new keys. The fixture gives each of its resources a
 * different fill byte, so a mixed-up blob shows as wrong content. Faults are injected at the
 * host's blob_put command, and blobs are removed or replaced behind the repository's back to
 * produce missing and unreadable ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto/blob_seal.h"
#include "core/repo/repo_test_support.h"
#include "core/repo/repository.h"
#include "testing/app_error_matcher.h"

namespace kn::core {
namespace {

using namespace repo_test;

// Equal size and fill give identical bytes, and so the same blob id under the same keys.
Bytes content(std::size_t size, std::uint8_t fill = 0x5a) { return Bytes(size, fill); }

// Sorted so that comparisons do not depend on the order in which the host lists blobs.
std::vector<std::string> storedBlobs(RepoHost& h) {
  std::vector<std::string> ids = h.bridge.blobs().list();
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(Attachments, TheSizeLimitIsInclusive) {
  RepoHost h;
  try {
    h.repo->addAttachment(content(maxAttachmentBytes + 1));
    ADD_FAILURE() << "no error";
  } catch (const AttachmentTooLargeError& e) {
    EXPECT_EQ(std::string(e.what()), "attachment is larger than 10485760 bytes");
    EXPECT_EQ(e.maxBytes, 10485760);
  }
  // The refusal must come before any write, so neither a blob nor an item is left.
  EXPECT_TRUE(storedBlobs(h).empty());
  EXPECT_EQ(h.liveItems(), 0u);

  const Item resource = h.repo->addAttachment(content(maxAttachmentBytes), {.filename = "big.bin"});
  EXPECT_EQ(resource.size, 10485760);
  EXPECT_EQ(resource.mime, "application/octet-stream");
  EXPECT_EQ(storedBlobs(h), std::vector<std::string>{resource.blobId});
  // The hold taken while adding ends with the call; from here the resource alone protects the
  // blob.
  EXPECT_FALSE(h.repo->isBlobHeld(resource.blobId));
  EXPECT_TRUE(h.entry(resource.id).pending.has_value());
}

TEST(Attachments, ReadBackAndMissingBlobs) {
  RepoHost h;
  const Bytes png = content(3000, 0x89);
  const Item resource = h.repo->addAttachment(png, {.mime = "image/png", .filename = "a.png"});
  std::optional<AttachmentData> read = h.repo->getAttachmentData(resource.id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->resource.mime, "image/png");
  ASSERT_TRUE(read->data.has_value());
  EXPECT_EQ(*read->data, png);

  const Item note = h.repo->createNote();
  // A note is a live item but not a resource, so it gives no result at all, unlike a resource
  // whose blob is gone.
  EXPECT_FALSE(h.repo->getAttachmentData(note.id).has_value());
  EXPECT_FALSE(h.repo->getAttachmentData("missing").has_value());

  // Removes the blob directly and leaves the resource, as on a device that does not have the
  // bytes.
  h.bridge.blobs().remove(resource.blobId);
  read = h.repo->getAttachmentData(resource.id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->resource.id, resource.id);
  EXPECT_FALSE(read->data.has_value());
}

TEST(Attachments, OneBlobServesEqualContentAndCollectionKeepsWhatIsReferencedOrHeld) {
  RepoHost h;
  const Item first = h.repo->addAttachment(content(100, 1));
  const Item second = h.repo->addAttachment(content(100, 1));
  const Item other = h.repo->addAttachment(content(100, 2));
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.blobId, second.blobId);
  EXPECT_EQ(storedBlobs(h).size(), 2u);

  // A resource does not go to the trash: deleteNote removes it at once, so its reference is gone
  // immediately.
  h.repo->deleteNote(first.id);
  EXPECT_EQ(h.repo->collectGarbageBlobs(), 0);  // second still needs it
  h.repo->deleteNote(second.id);
  h.repo->deleteNote(other.id);
  // A stray blob written before its resource commits is held, so it stays.
  const SealedBlob stray = sealBlob(h.keys, content(100, 3));
  BlobHold hold = h.repo->holdBlob(stray.blobId);
  // Two holds on one blob must be counted separately, so releasing one leaves it protected.
  BlobHold again = h.repo->holdBlob(stray.blobId);
  h.bridge.blobs().put(stray.blobId, stray.data);
  // The two are the blob shared by first and second and the blob of other; the stray one is held.
  EXPECT_EQ(h.repo->collectGarbageBlobs(), 2);
  EXPECT_EQ(storedBlobs(h), std::vector<std::string>{stray.blobId});
  hold.release();
  hold.release();  // a second release does nothing
  EXPECT_TRUE(h.repo->isBlobHeld(stray.blobId));
  // Assigning an empty hold releases the one that was there.
  again = BlobHold();
  EXPECT_FALSE(h.repo->isBlobHeld(stray.blobId));
  EXPECT_EQ(h.repo->collectGarbageBlobs(), 1);
  EXPECT_TRUE(storedBlobs(h).empty());
}

// ---- re-encryption under a new master key

struct RekeyFixture : ::testing::Test {
  RepoHost h;
  VaultKeys newKeys = freshKeys();
  std::vector<Item> resources;

  void addThree() {
    // The resource at index i gets the fill byte i + 1, which expectReadable relies on.
    for (std::uint8_t fill : {1, 2, 3}) resources.push_back(h.repo->addAttachment(content(5000, fill)));
  }
  void expectReadable() {
    for (std::size_t i = 0; i < resources.size(); ++i) {
      std::optional<AttachmentData> read = h.repo->getAttachmentData(resources[i].id);
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_TRUE(read && read->data);
      EXPECT_EQ(*read->data, content(5000, static_cast<std::uint8_t>(i + 1)));
    }
  }
};

TEST_F(RekeyFixture, AnInterruptedRunIsFinishedByTheNext) {
  addThree();
  // The first resource is switched, then writing the second resealed blob fails and ends the run.
  h.faults.failNth("blob_put", 2, {}, "disk full");
  EXPECT_APP_ERROR(h.repo->rekeyAttachments(h.keys, newKeys), AppError, "disk full");
  EXPECT_TRUE(h.repo->currentKeys() == h.keys);  // not switched
  expectReadable();                              // both kinds open while the switch runs

  const RekeyStats stats = h.repo->rekeyAttachments(h.keys, newKeys);
  // The first resource already opens only with the new keys and counts as done; the other two are
  // migrated now.
  EXPECT_EQ(stats, (RekeyStats{.migrated = 2, .alreadyDone = 1, .missing = 0, .unreadable = 0}));
  EXPECT_TRUE(h.repo->currentKeys() == newKeys);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    EXPECT_EQ(h.repo->get(resources[i].id)->blobId, blobIdOf(newKeys, content(5000, static_cast<std::uint8_t>(i + 1))));
  }
  // Re-encryption leaves the three old blobs in place, and nothing refers to them any more.
  EXPECT_EQ(h.repo->collectGarbageBlobs(), 3);  // the old blobs
  expectReadable();
}

TEST_F(RekeyFixture, UnreadableAndMissingBlobsAreCountedAndKeepTheOldKeys) {
  addThree();
  const Item foreign = h.repo->addAttachment(content(10, 9));
  const SealedBlob strange = sealBlob(freshKeys(), content(10, 9));  // a third key set
  h.bridge.blobs().remove(foreign.blobId);
  // The blob keeps its id but now holds bytes sealed under unrelated keys, so neither the old nor
  // the new keys open it.
  h.bridge.blobs().put(foreign.blobId, strange.data);
  h.bridge.blobs().remove(resources[2].blobId);

  const RekeyStats stats = h.repo->rekeyAttachments(h.keys, newKeys);
  // Resources 0 and 1 migrate, resource 2 has no blob, and the foreign one is unreadable.
  EXPECT_EQ(stats, (RekeyStats{.migrated = 2, .alreadyDone = 0, .missing = 1, .unreadable = 1}));
  // The one unreadable blob is what blocks the switch; the missing one alone would not.
  EXPECT_TRUE(h.repo->currentKeys() == h.keys);
  // Migrated blobs still open through the keys being switched to.
  EXPECT_EQ(*h.repo->getAttachmentData(resources[0].id)->data, content(5000, 1));
  // A blob under a foreign key does not open.
  EXPECT_APP_ERROR(h.repo->getAttachmentData(foreign.id), MalformedDataError, "decryption failed");
}

TEST_F(RekeyFixture, EqualKeysSwitchAtOnce) {
  addThree();
  // The same master key derives an equal key set, so the call returns early with zero counts and
  // blob ids stay as they were.
  VaultKeys sameMaster = deriveVaultKeys(h.keys.mk);
  EXPECT_EQ(h.repo->rekeyAttachments(h.keys, sameMaster), RekeyStats{});
  EXPECT_EQ(h.repo->get(resources[0].id)->blobId, resources[0].blobId);
}

}  // namespace
}  // namespace kn::core
