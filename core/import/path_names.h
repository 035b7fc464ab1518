#pragma once
// Names inside archives and exports are "/"-separated data, never file-system paths.

#include <string>
#include <string_view>

namespace kn::core {

// The last component's text after its last ".", lower-cased (ASCII); empty when that
// component has no "." or only a leading one ("archive/.hidden" → "").
std::string extensionOf(std::string_view path);
// The text after the last "/" (the whole text without one).
std::string baseName(std::string_view path);
// Whether the text ends in "." and one to eight ASCII letters or digits.
bool endsWithShortExtension(std::string_view name);

}  // namespace kn::core
