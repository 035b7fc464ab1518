#pragma once
// Markdown of a note to the HTML body of the preview page. A pure function on any
// thread: links only to the web, mail and the note's own resources; images only from
// the attachments' data URIs, never from the network; raw HTML shown as text.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kn::ui {

struct PreviewAttachment {
  std::string filename;
  std::string mime;
  std::optional<std::string> dataUri;  // "data:<mime>;base64,…" for inline images
};

// Resource id → attachment, for the resources the body references.
using AttachmentMap = std::map<std::string, PreviewAttachment, std::less<>>;

// Never fails; unknown resource ids render as links to notes.
std::string renderNoteHtml(std::string_view markdown, const AttachmentMap& attachments);

// Whether `target`, trimmed, may become a link or image: http:, https:, mailto: (any
// case) or ":/" and a resource id (32 hex digits, dashes of the 8-4-4-4-12 groups
// optional).
bool isAllowedTarget(std::string_view target);

}  // namespace kn::ui
