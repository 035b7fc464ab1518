#pragma once
// Turning FTS5's snippet of a folded body into the excerpt a search hit shows. Pure
// functions over UTF-8 text; the markers are U+0001 (match start) and U+0002 (match end).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kn::core {

inline constexpr char kMatchStart = '\x01';
inline constexpr char kMatchEnd = '\x02';
inline constexpr std::string_view kSnippetEllipsis = "\xE2\x80\xA6";  // …

// Puts the body's own letters back into a snippet cut from its folded form: the snippet
// without markers (less a leading or trailing ellipsis where needed) is located in the
// folded body and its characters are replaced by the body's at the same places.
// Answers the snippet unchanged when it cannot be located.
std::string restoreSnippetLetters(std::string_view snippet, std::string_view body);

// FTS5's snippet weighs every match in a note against every other one, and its
// highlight copies its whole output once per match: seconds to hours on a long note full
// of matches. Bodies longer than this many characters get snippetAtFirstMatch instead.
inline constexpr std::size_t kFtsSnippetMaxChars = 8192;
// How far snippetAtFirstMatch looks on either side of the first match, in bytes.
inline constexpr std::size_t kSnippetScanBytes = 1024;

// A snippet of at most `tokens` words of `body` around its first word that begins with one
// of the search terms, laid out as FTS5's snippet lays one out: the window centred on the
// matches it holds or begun at the sentence holding the first, the matches between the
// markers, an ellipsis where the body goes on. Past the first match it reads only
// kSnippetScanBytes on either side of it, whatever the length of the body.
std::string snippetAtFirstMatch(std::string_view body, const std::vector<std::string>& terms, int tokens);

// Removes Markdown syntax: attachment links (target ":/" and an id, also when cut off by
// an ellipsis) go whole, as does a task box or its remnant right after a leading "…";
// other links and images become their text (one cut off by the trailing ellipsis too),
// line-start heading, quote and list marks go, as do **, __, ~~, backticks and *; runs of
// spaces and tabs become one space.
std::string stripSnippetMarkdown(std::string_view snippet);

}  // namespace kn::core
