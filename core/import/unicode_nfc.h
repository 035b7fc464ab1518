#pragma once
// Canonical composition for names that come from other systems' file names: macOS
// writes "й" as "и" and a combining breve, everyone else as one code point.

#include <string>
#include <string_view>

namespace kn::core {

// The text in Unicode Normalization Form C; text ICU cannot normalise comes back as is.
std::string nfcText(std::string_view text);

}  // namespace kn::core
