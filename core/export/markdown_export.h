#pragma once
// Every note outside the trash as an unencrypted ZIP of Markdown files: a folder per
// notebook, one file per note with a small front-matter header, and the attachments the
// notes refer to under _resources/ with the links rewritten to relative paths. The
// Markdown importer reads the archive back.
//
// Threads: synchronous; call off the GUI thread. Callbacks run on the calling thread.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/import/bytes.h"
#include "core/import/progress.h"
#include "core/model/item.h"

namespace kn::core {

class ItemStore;
class Repository;

struct ExportInput {
  std::vector<Item> notebooks;
  std::vector<Item> notes;
  std::vector<Item> tags;
  std::vector<Item> resources;
  // The plaintext of a resource's blob, or none when the blob is not on this device; a
  // throw means the blob is here but does not open.
  std::function<std::optional<Bytes>(const Item& resource)> getResourceData;
};

struct ExportFile {
  std::string path;
  Bytes data;
};

// The referenced attachments an export left out, told apart by why.
struct SkippedAttachments {
  std::int64_t notOnDevice = 0;  // no blob here: normal with sync until it is downloaded
  std::int64_t unreadable = 0;   // the blob is here but cannot be opened or decrypted
};

struct MarkdownExport {
  std::vector<ExportFile> files;
  SkippedAttachments skipped;
};

struct MarkdownZip {
  Bytes zip;
  SkippedAttachments skipped;
};

// File names used in one folder, compared regardless of case.
class NameRegistry {
 public:
  // `base` + `extension`, or `base (n)` + `extension` with the smallest free n ≥ 2.
  std::string unique(const std::string& base, const std::string& extension);

 private:
  std::set<std::string> used_;             // lower-cased
  std::map<std::string, int> nextNumber_;  // per lower-cased base + extension
};

// A title as a file name: the characters / \ : * ? " < > | and control characters
// become "_", the ends are trimmed, trailing dots and spaces removed, at most 100
// UTF-16 units kept; an empty result is "Untitled".
std::string safeFileName(std::string_view text);

// The attachments first, then the notes. Deleted items are skipped; an attachment
// without data is left out (and counted) and links to it keep their ":/id" form.
MarkdownExport buildMarkdownExport(const ExportInput& input, const ProgressFn& progress = {});

// The ZIP of the vault's live, untrashed notebooks and notes with every live tag and
// resource, blobs opened through the repository. Throws what the store raises.
MarkdownZip exportMarkdownZip(ItemStore& store, Repository& repo, const ProgressFn& progress = {});

}  // namespace kn::core
