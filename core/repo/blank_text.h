#pragma once
// Trimming as the product means it: white space and line terminators of any script
// (tab, line feed, no-break space, U+FEFF, space separators, U+2028, U+2029).
// Pure functions, safe on any thread.

#include <string>
#include <string_view>

namespace kn::core {

// `text` without leading and trailing white space.
std::string_view trimText(std::string_view text);
// Nothing but white space (or nothing at all).
bool isBlankText(std::string_view text);
// `text` with every white space character taken out, wherever it stands.
std::string withoutWhiteSpace(std::string_view text);

}  // namespace kn::core
