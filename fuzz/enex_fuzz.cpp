// The ENEX scanner and the ENML converter on any text: no crash, no hang. The first
// half of the input also goes straight to the converter, to reach markup that a note's
// wrapping would hide.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/app_error.h"
#include "core/import/enex_scanner.h"
#include "core/import/enml_markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kn::core::EnmlResources resources = {
      {"0123456789abcdef0123456789abcdef", {"k", "f.png", "image/png"}},
  };
  kn::core::enmlToMarkdown(text.substr(0, size / 2), resources, [](const std::string&) {});
  try {
    kn::core::scanEnex(text);
  } catch (const kn::UnsupportedFormatError&) {
  }
  return 0;
}
