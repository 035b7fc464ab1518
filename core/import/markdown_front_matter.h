#pragma once
// The YAML-like header that Markdown vaults (Obsidian and others) put at the top of a
// note. Only the few keys the importer uses are read, by simple line rules rather than
// a YAML parser, so any input gives a result. Pure; safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kn::core {

struct FrontMatter {
  std::optional<std::string> title;  // never empty
  std::vector<std::string> tags;     // normalised, never empty, in written order
  std::optional<std::int64_t> created;
  std::optional<std::int64_t> updated;
};

struct SplitNote {
  FrontMatter meta;
  std::string body;  // the text after the header, without leading line breaks
};

// Recognises a header only at the very start: a "---" line, lines of which at least
// one is `key:`, and a closing "---" or "..." line. Without one, `body` is the whole text.
SplitNote splitFrontMatter(std::string_view text);

// Trims, drops leading "#" and trailing "/" characters, trims again.
std::string normaliseTag(std::string_view tag);

// A header value as text: double-quoted values are read as JSON strings when they are
// one, single-quoted ones undouble their quotes, bare ones lose a trailing " # comment".
std::string unquoteValue(std::string_view value);

}  // namespace kn::core
