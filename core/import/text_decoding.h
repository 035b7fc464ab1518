#pragma once
// Decoding of escaped text found inside exported documents.

#include <string>
#include <string_view>

namespace kn::core {

// Replaces `&name;` (the HTML names the importers meet), `&#decimal;` and `&#xhex;`.
// A known name or number becomes its character, except that nbsp and 160 become a plain
// space; unknown names, 0, surrogates and numbers above 0x10FFFF stay as written.
std::string decodeEntities(std::string_view text);

// Decodes %-escapes as UTF-8; text that is not validly escaped (a stray "%" or bytes
// that are not UTF-8) is returned unchanged.
std::string percentDecodeLenient(std::string_view text);

// Appends the UTF-8 form of a code point (the caller ensures it is a scalar value).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace kn::core
