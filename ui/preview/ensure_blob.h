#pragma once
// Fetching a missing attachment blob for the editor and the preview: the sync
// scheduler's `ensureBlob`. Until attachment blobs sync, nothing can be fetched.

#include <functional>
#include <string>

namespace kn::ui {

enum class BlobFetch { Ok, Missing, Unreadable };

using EnsureBlob = std::function<BlobFetch(const std::string& blobId)>;

inline BlobFetch ensureBlobUnavailable(const std::string& /*blobId*/) { return BlobFetch::Missing; }

}  // namespace kn::ui
