#pragma once
// The attachments a note body refers to, gathered for display. Synchronous: call it off
// the GUI thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/repo/repository.h"

namespace kn::core {

inline constexpr std::int64_t kMaxInlineImageBytes = 15728640;  // 15 MiB

struct PreviewAttachment {
  std::string filename{};
  std::string mime{};
  std::optional<std::string> dataUri{};  // "data:{mime};base64,..." for an image shown inline
};

struct NoteAttachments {
  std::map<ItemId, PreviewAttachment> preview{};
  std::vector<Item> list{};  // the referenced live resources, in order of first reference
};

// Asks the sync engine to fetch a blob that is not on this device; returns when done.
using EnsureBlob = std::function<void(const BlobId& blobId)>;

// Ids in `body` that name no live resource are left out. With `inlineImages`, images up to
// 15 MiB get a data URI when their blob is here (after `ensureBlob`, if given). Errors of
// the store and of opening blobs pass on.
NoteAttachments noteAttachments(Repository& repo, std::string_view body, const EnsureBlob& ensureBlob = {},
                                bool inlineImages = true);

}  // namespace kn::core
