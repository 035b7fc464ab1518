/*
 * Checks which references of a body become attachments and which of those carry inline image data,
 * first with blobs at hand and then with one removed from the device.
 */
#include "core/session/note_attachments.h"

#include <gtest/gtest.h>

#include "core/crypto/base64.h"
#include "core/crypto/blob_seal.h"
#include "core/model/note_body.h"
#include "core/repo/repo_test_support.h"

namespace kn::core {
namespace {

using namespace repo_test;

TEST(NoteAttachments, ReferencedResourcesWithInlineImages) {
  RepoHost h;
  const Bytes png(1500, 0x89);
  const Item image = h.repo->addAttachment(png, {.mime = "image/png", .filename = "a.png"});
  const Item file = h.repo->addAttachment(Bytes(10, 1), {.mime = "application/pdf", .filename = "doc.pdf"});
  const Item note = h.repo->createNote();
  // A 16 MiB image can arrive through an import; its record is enough here.
  Item huge = newResource({.blobId = image.blobId, .mime = "image/jpeg", .size = 16777216, .filename = "huge.jpg"});
  h.store->transact([&](StoreTransaction& tx) { tx.put(huge.id, StoreEntry{huge, std::nullopt, PendingChange{}}); });

  // Six references: the file, the image, a note, the huge image, the first image again and an
  // unknown id. The note, the repeat and the unknown id drop out, leaving three in order of first
  // mention.
  const std::string body = attachmentLink(file) + " " + attachmentLink(image) + " :/" + note.id + " " +
                           attachmentLink(huge) + " " + attachmentLink(image) + " :/" + newItemId();
  NoteAttachments found = noteAttachments(*h.repo, body);
  ASSERT_EQ(found.list.size(), 3u);
  EXPECT_EQ(found.list[0].id, file.id);
  EXPECT_EQ(found.list[1].id, image.id);
  EXPECT_EQ(found.list[2].id, huge.id);
  EXPECT_EQ(found.preview.size(), 3u);
  EXPECT_EQ(found.preview[image.id].dataUri, "data:image/png;base64," + toBase64(png));
  EXPECT_EQ(found.preview[image.id].filename, "a.png");
  EXPECT_FALSE(found.preview[file.id].dataUri.has_value());
  EXPECT_EQ(found.preview[file.id].mime, "application/pdf");
  EXPECT_FALSE(found.preview[huge.id].dataUri.has_value());

  EXPECT_FALSE(noteAttachments(*h.repo, body, {}, false).preview[image.id].dataUri.has_value());
}

TEST(NoteAttachments, AMissingBlobIsFetchedOnce) {
  RepoHost h;
  const Bytes png(800, 0x42);
  const Item image = h.repo->addAttachment(png, {.mime = "image/png"});
  // Kept in sealed form so that the callback below can put back the very bytes that are removed
  // here.
  const Bytes sealed = *h.bridge.blobs().get(image.blobId);
  h.bridge.blobs().remove(image.blobId);
  const std::string body = attachmentLink(image);

  // Without a callback the attachment is still listed, only without its data.
  EXPECT_FALSE(noteAttachments(*h.repo, body).preview[image.id].dataUri.has_value());
  int asked = 0;
  NoteAttachments found = noteAttachments(*h.repo, body, [&](const BlobId& blobId) {
    ++asked;
    EXPECT_EQ(blobId, image.blobId);
    h.bridge.blobs().put(blobId, sealed);
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(found.preview[image.id].dataUri, "data:image/png;base64," + toBase64(png));
}

}  // namespace
}  // namespace kn::core
