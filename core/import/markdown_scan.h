#pragma once
// Finding links and inline #tags in Markdown text while leaving code alone. Searching
// runs over a masked copy of the same length, so positions found in it apply to the
// original text. Pure; safe on any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kn::core {

// Fenced code blocks and inline code spans replaced by spaces (line breaks kept).
std::string maskCode(std::string_view text);

struct MarkdownLink {
  std::size_t begin = 0;  // the "!" of an embed, else the "["
  std::size_t end = 0;    // just past the closing "]]" or ")"
  bool embed = false;
  bool wiki = false;          // [[inside]]
  std::string_view inside{};  // wiki links: the text between the brackets
  std::string_view text{};    // Markdown links: the link text
  std::string_view target{};  // Markdown links: the target without angle brackets
};

// Every wiki link, wiki embed, Markdown link and image in `masked`, in order, none
// overlapping. The views point into `masked`.
std::vector<MarkdownLink> findLinks(std::string_view masked);

// Inline tags of a code-masked body, normalised, in order (repeats kept); numbers
// such as #2024 are no tags.
std::vector<std::string> inlineTags(std::string_view masked);

}  // namespace kn::core
