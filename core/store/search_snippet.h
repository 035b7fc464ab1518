#pragma once
// Turning FTS5's snippet of a folded body into the excerpt a search hit shows. Pure
// functions over UTF-8 text; the markers are U+0001 (match start) and U+0002 (match end).

#include <string>
#include <string_view>

namespace kn::core {

inline constexpr char kMatchStart = '\x01';
inline constexpr char kMatchEnd = '\x02';
inline constexpr std::string_view kSnippetEllipsis = "\xE2\x80\xA6";  // …

// Puts the body's own letters back into a snippet cut from its folded form: the snippet
// without markers (less a leading or trailing ellipsis where needed) is located in the
// folded body and its characters are replaced by the body's at the same places.
// Answers the snippet unchanged when it cannot be located.
std::string restoreSnippetLetters(std::string_view snippet, std::string_view body);

// Removes Markdown syntax: links and images become their text (one cut off by the
// trailing ellipsis too), line-start heading, quote and list marks go, as do **, __, ~~,
// backticks and *; runs of spaces and tabs become one space.
std::string stripSnippetMarkdown(std::string_view snippet);

}  // namespace kn::core
