/*
 * Resolves the ids a body refers to into a list for display and a map for the preview, embedding
 * small images as base64 data URIs.
 */
#include "core/session/note_attachments.h"

#include "core/crypto/base64.h"
#include "core/model/note_body.h"

namespace kn::core {

NoteAttachments noteAttachments(Repository& repo, std::string_view body, const EnsureBlob& ensureBlob,
                                bool inlineImages) {
  NoteAttachments out;
  for (const ItemId& id : referencedIds(body)) {
    std::optional<Item> resource = repo.get(id);
    // A body can also link to notes, and to ids that no longer exist.
    if (!resource || resource->type != ItemType::Resource) continue;
    PreviewAttachment entry{resource->filename, resource->mime, std::nullopt};
    if (inlineImages && resource->mime.starts_with("image/") && resource->size <= kMaxInlineImageBytes) {
      std::optional<AttachmentData> data = repo.getAttachmentData(id);
      // A record without bytes means the blob is not here. It is fetched and read once more; if it
      // is still missing, the entry goes out without a data URI.
      if (data && !data->data && ensureBlob) {
        ensureBlob(data->resource.blobId);
        data = repo.getAttachmentData(id);
      }
      if (data && data->data) entry.dataUri = "data:" + resource->mime + ";base64," + toBase64(*data->data);
    }
    out.preview.emplace(id, std::move(entry));
    out.list.push_back(std::move(*resource));
  }
  return out;
}

}  // namespace kn::core
