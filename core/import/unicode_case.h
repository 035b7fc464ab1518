#pragma once
// Unicode lower-casing for keys that users type in any script (tag names).

#include <string>
#include <string_view>

namespace kn::core {

// Full Unicode lower-case mapping, independent of the process locale.
std::string lowerCaseText(std::string_view text);

}  // namespace kn::core
