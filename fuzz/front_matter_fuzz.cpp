// Any text as a Markdown note: the front matter, the code masking, the link search and
// the inline tags must never crash, hang or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/import/markdown_front_matter.h"
#include "core/import/markdown_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kn::core::SplitNote split = kn::core::splitFrontMatter(text);
  const std::string masked = kn::core::maskCode(split.body);
  if (masked.size() != split.body.size()) __builtin_trap();
  for (const kn::core::MarkdownLink& link : kn::core::findLinks(masked))
    if (link.begin >= link.end || link.end > masked.size()) __builtin_trap();
  kn::core::inlineTags(masked);
  return 0;
}
