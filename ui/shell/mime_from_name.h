#pragma once

#include <string>
#include <string_view>

namespace kn::ui {

// The media type of an attached file by the extension after its last dot (any case);
// "application/octet-stream" for everything else.
std::string mimeFromName(std::string_view name);

}  // namespace kn::ui
