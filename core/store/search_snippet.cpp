#include "core/store/search_snippet.h"

#include <optional>
#include <vector>

#include "core/store/search_query.h"

namespace kn::core {

namespace {

bool isMarker(char c) { return c == kMatchStart || c == kMatchEnd; }

// A link `[text](target)` starting at the '[' at `open`: the text's bounds and the end
// just past ')'.
struct Link {
  std::size_t textStart, textEnd, end;
};

std::optional<Link> linkAt(std::string_view s, std::size_t open, bool needClose) {
  if (open >= s.size() || s[open] != '[') return std::nullopt;
  std::size_t close = s.find(']', open + 1);
  if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '(') return std::nullopt;
  std::size_t paren = s.find(')', close + 2);
  if (needClose && paren == std::string_view::npos) return std::nullopt;
  if (!needClose && paren != std::string_view::npos) return std::nullopt;
  return Link{open + 1, close, needClose ? paren + 1 : s.size()};
}

std::string replaceLinks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t open = s[i] == '!' ? i + 1 : i;
    if (auto link = linkAt(s, open, true)) {
      out.append(s.substr(link->textStart, link->textEnd - link->textStart));
      i = link->end;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// `[text](` running to the end, with an optional trailing ellipsis: its text and that ellipsis.
std::string replaceCutLink(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t open = s[i] == '!' ? i + 1 : i;
    if (auto link = linkAt(s, open, false)) {
      std::string out(s.substr(0, i));
      out.append(s.substr(link->textStart, link->textEnd - link->textStart));
      if (s.ends_with(kSnippetEllipsis)) out.append(kSnippetEllipsis);
      return out;
    }
  }
  return std::string(s);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a line-start block mark (indent, mark, spaces) at `at`, or 0.
std::size_t lineMarkLength(std::string_view s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && i - at < 3 && isBlank(s[i])) ++i;
  std::size_t markStart = i;
  if (i < s.size() && s[i] == '#') {
    while (i < s.size() && s[i] == '#' && i - markStart < 6) ++i;
  } else if (i < s.size() && s[i] == '>') {
    while (i < s.size() && s[i] == '>') ++i;
  } else if (i < s.size() && (s[i] == '-' || s[i] == '*' || s[i] == '+')) {
    ++i;
  } else if (i < s.size() && isDigit(s[i])) {
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i < s.size() && (s[i] == '.' || s[i] == ')'))
      ++i;
    else
      return 0;
  } else {
    return 0;
  }
  std::size_t blanks = i;
  while (i < s.size() && isBlank(s[i])) ++i;
  return i > blanks ? i - at : 0;
}

std::string removeLineMarks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool lineStart = true;
  for (std::size_t i = 0; i < s.size();) {
    if (lineStart) {
      lineStart = false;
      i += lineMarkLength(s, i);
      continue;
    }
    char c = s[i++];
    out += c;
    lineStart = c == '\n' || c == '\r';
  }
  return out;
}

std::string removeEmphasis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool doubled = i + 1 < s.size() && s[i + 1] == c;
    if (c == '*' || c == '`') continue;
    if ((c == '_' || c == '~') && doubled) {
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::string collapseBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isBlank(s[i])) {
      while (i + 1 < s.size() && isBlank(s[i + 1])) ++i;
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Folding keeps every character's UTF-8 length, so the folded body, the body and a
// snippet cut from the folded body line up byte for byte.
std::string restoreSnippetLetters(std::string_view snippet, std::string_view body) {
  if (snippet.empty() || body.empty()) return std::string(snippet);
  const std::string folded = foldSearchText(body);
  std::string plain;
  plain.reserve(snippet.size());
  for (char c : snippet)
    if (!isMarker(c)) plain += c;

  const std::size_t cut = kSnippetEllipsis.size();
  const bool leading = snippet.starts_with(kSnippetEllipsis);
  const bool trailing = snippet.ends_with(kSnippetEllipsis);
  std::vector<std::pair<std::size_t, std::size_t>> cuts{{0, 0}};
  if (leading) cuts.emplace_back(cut, 0);
  if (trailing) cuts.emplace_back(0, cut);
  if (leading && trailing && plain.size() > cut) cuts.emplace_back(cut, cut);

  for (auto [a, b] : cuts) {
    if (a + b >= plain.size()) continue;
    const std::size_t at = folded.find(std::string_view(plain).substr(a, plain.size() - a - b));
    if (at == std::string::npos) continue;
    std::string out;
    out.reserve(snippet.size());
    std::size_t k = 0;  // offset among the bytes that are not markers
    for (char c : snippet) {
      if (isMarker(c)) {
        out += c;
        continue;
      }
      out += (k < a || k >= plain.size() - b) ? c : body[at + k - a];
      ++k;
    }
    return out;
  }
  return std::string(snippet);
}

std::string stripSnippetMarkdown(std::string_view snippet) {
  std::string s = replaceLinks(snippet);
  s = replaceCutLink(s);
  s = removeLineMarks(s);
  s = removeEmphasis(s);
  return collapseBlanks(s);
}

}  // namespace kn::core
