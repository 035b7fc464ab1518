#pragma once
// UTF-8 checks and UTF-16 views of UTF-8 text. Wherever the product counts or orders
// characters it means UTF-16 code units, so lengths and comparisons go through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace kn::utf8 {

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view bytes);
// Every invalid sequence replaced by U+FFFD (one per maximal bad byte).
std::string lossy(std::string_view bytes);

// Decodes lossily.
std::u16string toUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view text);

// Length in UTF-16 code units (invalid bytes count as one U+FFFD each).
std::size_t utf16Length(std::string_view text);
// Negative, zero or positive as `a` orders before, with or after `b` by UTF-16 units.
int compareUtf16(std::string_view a, std::string_view b);
// The longest prefix of at most `units` UTF-16 code units that splits no character.
std::string truncateUtf16(std::string_view text, std::size_t units);

}  // namespace kn::utf8
