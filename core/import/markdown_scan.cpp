/*
 * Finds links and tags in Markdown text by plain scanning instead of full parsing. maskCode is
 * meant to run first: it overwrites code with spaces but keeps length and line breaks, so
 * positions found in the masked text also fit the original. findLinks walks that text asking a
 * LinkFinder at each possible start, and inlineTags uses its result to blank link targets before
 * looking for '#'. Nothing is kept between calls.
 */
#include "core/import/markdown_scan.h"

#include <algorithm>
#include <optional>

#include "core/import/ascii.h"
#include "core/import/markdown_front_matter.h"

namespace kn::core {
namespace {

// Overwrites byte by byte in the half-open range, so a multi-byte letter becomes several spaces
// and later offsets stay valid. A range past the end is cut short.
void blank(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i)
    if (text[i] != '\n') text[i] = ' ';
}

// The fence at the start of a line: its character and length, or none.
std::optional<std::pair<char, std::size_t>> fenceAt(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  std::size_t n = 0;
  while (n < line.size() && line[n] == line[0]) ++n;
  if (n < 3) return std::nullopt;
  return std::pair{line[0], n};
}

// A closing fence may be longer than the opening one but may hold nothing else: "````" closes
// "```", while "```js" does not.
bool closesFence(std::string_view line, char fence, std::size_t length) {
  line = trimXmlSpace(line);
  if (line.size() < length) return false;
  for (char c : line)
    if (c != fence) return false;
  return true;
}

// The next position of any of a fixed set of characters. Candidates are tried left to
// right, so a cached answer stays right while it lies at or after the asked position;
// that keeps the link search linear on hostile lines.
class NextOf {
 public:
  NextOf(std::string_view text, std::string_view set) : text_(text), set_(set) {}
  std::size_t from(std::size_t at) {
    // A cached npos is reused as well, since nothing found from here means nothing further on.
    // Otherwise a long run of '[' without an end would be searched to the end each time.
    if (!known_ || (cached_ != std::string_view::npos && cached_ < at)) {
      cached_ = text_.find_first_of(set_, at);
      known_ = true;
    }
    return cached_;
  }

 private:
  std::string_view text_;
  std::string_view set_;
  std::size_t cached_ = 0;
  bool known_ = false;
};

// Each set of end characters needs its own cache. The text must stay the first member because the
// others are initialised from it, and the newline in every set keeps a link on one line.
struct LinkFinder {
  std::string_view text;
  NextOf wikiEnd{text, "]\n"};
  NextOf labelEnd{text, "[]\n"};
  NextOf targetEnd{text, " \t\r\n\f\v)"};
  NextOf angleEnd{text, ">\n"};
  NextOf doubleQuoteEnd{text, "\"\n"};
  NextOf singleQuoteEnd{text, "'\n"};

  // The part between the brackets is returned uncut: ![[p.png|300]] gives "p.png|300", and
  // splitting off the alias is left to the caller.
  std::optional<MarkdownLink> wikiLinkAt(std::size_t at) {
    const bool embed = text[at] == '!';
    const std::size_t open = at + (embed ? 1 : 0);
    if (text.substr(open, 2) != "[[") return std::nullopt;
    const std::size_t close = wikiEnd.from(open + 2);
    if (close == std::string_view::npos || text.substr(close, 2) != "]]") return std::nullopt;
    return MarkdownLink{
        .begin = at, .end = close + 2, .embed = embed, .wiki = true, .inside = text.substr(open + 2, close - open - 2)};
  }

  std::optional<MarkdownLink> markdownLinkAt(std::size_t at) {
    const bool embed = text[at] == '!';
    const std::size_t open = at + (embed ? 1 : 0);
    if (open >= text.size() || text[open] != '[') return std::nullopt;
    std::size_t i = labelEnd.from(open + 1);
    // Stopping at '[' too rejects a label with brackets inside, so for [![x](a.png)](b) the outer
    // link fails and the search goes on to find the inner image.
    if (i == std::string_view::npos || text[i] != ']') return std::nullopt;
    if (i + 1 >= text.size() || text[i + 1] != '(') return std::nullopt;
    const std::string_view label = text.substr(open + 1, i - open - 1);
    i += 2;
    std::string_view target;
    if (i < text.size() && text[i] == '<') {
      const std::size_t close = angleEnd.from(i + 1);
      if (close == std::string_view::npos || text[close] != '>') return std::nullopt;
      target = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const std::size_t end = std::min(targetEnd.from(i), text.size());
      target = text.substr(i, end - i);
      i = end;
    }
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    // A title counts only after a blank. Its text is not returned, but it must be passed over to
    // reach the closing parenthesis.
    if (j > i && j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      const std::size_t close = (text[j] == '"' ? doubleQuoteEnd : singleQuoteEnd).from(j + 1);
      if (close == std::string_view::npos || text[close] == '\n') return std::nullopt;
      i = close + 1;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    if (i >= text.size() || text[i] != ')') return std::nullopt;
    return MarkdownLink{.begin = at, .end = i + 1, .embed = embed, .text = label, .target = target};
  }
};

// Bytes above ASCII pass, so tags in other scripts work, and '/' passes for nested tags.
bool isTagChar(char c) {
  if (isXmlSpace(c) || c == '\f' || c == '\v') return false;
  static constexpr std::string_view excluded = "#.,;:!?'\"()[]{}<>\\|*~^=+@&%$`";
  return excluded.find(c) == std::string_view::npos;
}

bool isSchemeChar(char c) { return isAsciiAlnum(c) || c == '+' || c == '.' || c == '-'; }

}  // namespace

std::string maskCode(std::string_view text) {
  std::string masked(text);
  std::optional<std::pair<char, std::size_t>> fence;
  std::size_t from = 0;
  while (from < masked.size()) {
    auto nl = masked.find('\n', from);
    const std::size_t end = nl == std::string::npos ? masked.size() : nl;
    const std::string_view line = std::string_view(masked).substr(from, end - from);
    if (fence) {
      // Must be asked before blanking, because the line is a view into the very text that is about
      // to be overwritten.
      const bool closing = closesFence(line, fence->first, fence->second);
      blank(masked, from, end);
      if (closing) fence.reset();
    } else if ((fence = fenceAt(line))) {
      blank(masked, from, end);
    }
    from = end + 1;
  }
  // Runs after the fences are blanked, so a backtick inside a block cannot pair with one outside.
  // An empty pair is left alone.
  for (std::size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] != '`') continue;
    std::size_t j = i + 1;
    while (j < masked.size() && masked[j] != '`' && masked[j] != '\n') ++j;
    if (j < masked.size() && masked[j] == '`' && j > i + 1) {
      blank(masked, i, j + 1);
      i = j;
    }
  }
  return masked;
}

std::vector<MarkdownLink> findLinks(std::string_view masked) {
  std::vector<MarkdownLink> links;
  LinkFinder finder{masked};
  std::size_t i = 0;
  while (i < masked.size()) {
    const char c = masked[i];
    std::optional<MarkdownLink> link;
    if (c == '[' || (c == '!' && i + 1 < masked.size() && masked[i + 1] == '[')) {
      link = finder.wikiLinkAt(i);
      if (!link) link = finder.markdownLinkAt(i);
    }
    if (link) {
      i = link->end;
      links.push_back(*link);
    } else {
      // Moves on by one character only, so a link inside a failed candidate is still found.
      ++i;
    }
  }
  return links;
}

std::vector<std::string> inlineTags(std::string_view maskedBody) {
  std::string masked(maskedBody);
  for (const MarkdownLink& link : findLinks(maskedBody)) {
    if (link.wiki) {
      blank(masked, link.begin, link.end);
    } else {
      // A label holds no brackets, so the first "](" after the start belongs to this link. The
      // label stays and may itself contain tags.
      const std::size_t targetStart = masked.find("](", link.begin);
      blank(masked, targetStart, link.end);
    }
  }
  // Link targets outside well-formed links, HTML tags and URLs.
  for (std::size_t at = masked.find("]("); at != std::string::npos; at = masked.find("](", at + 1)) {
    const auto close = masked.find(')', at);
    if (close == std::string::npos) break;
    blank(masked, at, close + 1);
    at = close;
  }
  for (std::size_t at = masked.find('<'); at != std::string::npos; at = masked.find('<', at + 1)) {
    const auto close = masked.find_first_of(">\n", at);
    if (close == std::string::npos) break;
    if (masked[close] == '>') blank(masked, at, close + 1);
    at = close;
  }
  for (std::size_t at = masked.find("://"); at != std::string::npos; at = masked.find("://", at + 1)) {
    std::size_t start = at;
    while (start > 0 && isSchemeChar(masked[start - 1])) --start;
    while (start < at && !isAsciiAlpha(masked[start])) ++start;
    if (start == at) continue;
    std::size_t end = at + 3;
    while (end < masked.size() && !isXmlSpace(masked[end])) ++end;
    blank(masked, start, end);
    at = end - 1;
  }

  std::vector<std::string> tags;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] != '#') continue;
    // Rules out a '#' within a word, as in "a#b".
    if (i > 0 && !isXmlSpace(masked[i - 1]) && masked[i - 1] != '(') continue;
    std::size_t end = i + 1;
    while (end < masked.size() && isTagChar(masked[end])) ++end;
    if (end == i + 1) continue;
    std::string tag = normaliseTag(std::string_view(masked).substr(i, end - i));
    bool named = false;
    // Digits and slashes alone make no tag: "#2024/03" is dropped, "#2024a" is kept.
    for (char c : tag) named = named || !(isAsciiDigit(c) || c == '/');
    if (named) tags.push_back(std::move(tag));
    i = end - 1;
  }
  return tags;
}

}  // namespace kn::core
