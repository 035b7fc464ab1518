#include "core/store/search_snippet.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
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

// An attachment's target: ":/" and its id, or what is left of that before the ellipsis.
bool isAttachmentTarget(std::string_view target) {
  if (target.ends_with(kSnippetEllipsis)) target.remove_suffix(kSnippetEllipsis.size());
  return target.starts_with(":/") || target == ":";
}

// Attachment links go whole: their text is a file name and their target an id, neither
// of which the user wrote as words. A link cut off at either end goes with its stub.
std::string removeAttachmentLinks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  if (s.starts_with(kSnippetEllipsis)) {
    // "…name](:/id)": the link's opening fell before the snippet.
    const std::size_t close = s.find("](");
    const std::size_t open = s.find('[');
    if (close != std::string_view::npos && (open == std::string_view::npos || open > close)) {
      const std::size_t paren = s.find(')', close + 2);
      const std::size_t end = paren == std::string_view::npos ? s.size() : paren;
      if (isAttachmentTarget(s.substr(close + 2, end - close - 2))) {
        out.append(kSnippetEllipsis);
        i = paren == std::string_view::npos ? s.size() : paren + 1;
      }
    }
  }
  while (i < s.size()) {
    const std::size_t open = s[i] == '!' ? i + 1 : i;
    auto link = linkAt(s, open, true);
    if (!link) link = linkAt(s, open, false);
    if (link) {
      const std::size_t targetStart = link->textEnd + 2;
      const std::size_t targetEnd = s[link->end - 1] == ')' ? link->end - 1 : link->end;
      if (isAttachmentTarget(s.substr(targetStart, targetEnd - targetStart))) {
        i = link->end;
        if (targetEnd == s.size() && s.ends_with(kSnippetEllipsis)) out.append(kSnippetEllipsis);
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// A task box, or the part of one the ellipsis left, right after a leading "…".
std::string removeLeadingTaskBox(std::string_view s) {
  if (!s.starts_with(kSnippetEllipsis)) return std::string(s);
  std::size_t i = kSnippetEllipsis.size();
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  for (std::string_view box : {"[x]", "[X]", "[ ]", "x]", "X]"}) {
    if (!s.substr(i).starts_with(box)) continue;
    std::size_t rest = i + box.size();
    while (rest < s.size() && (s[rest] == ' ' || s[rest] == '\t')) ++rest;
    return std::string(kSnippetEllipsis) + std::string(s.substr(rest));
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

// The characters FTS5's unicode61 tokenizer keeps in tokens: letters, numbers, private use.
bool isTokenChar(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0; }

struct Token {
  std::size_t start, end;
};

// Calls `each(token)` for the tokens of `s` in order until it answers false.
template <class F>
void forEachToken(std::string_view s, F&& each) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int64_t>(s.size());
  std::optional<std::size_t> open;
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (isTokenChar(c)) {
      if (!open) open = static_cast<std::size_t>(at);
    } else if (open) {
      if (!each(Token{*open, static_cast<std::size_t>(at)})) return;
      open.reset();
    }
  }
  if (open) each(Token{*open, s.size()});
}

// A token as the tokenizer compares it: case folded, without diacritics (so ё reads as е).
std::u16string comparable(std::string_view token) {
  std::u16string out;
  if (std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : token) out += static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(token.data(), token.size()));
  text.foldCase();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) text = nfd->normalize(text, status);
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    if (U_IS_BMP(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

// What a token must begin with to match: every token of every term (FTS5 reads a term
// with inner punctuation as a phrase; any of its words is marked here).
std::vector<std::u16string> matchKeys(const std::vector<std::string>& terms) {
  std::vector<std::u16string> keys;
  for (const std::string& term : terms)
    forEachToken(term, [&](Token t) {
      keys.push_back(comparable(std::string_view(term).substr(t.start, t.end - t.start)));
      return true;
    });
  return keys;
}

bool matches(std::string_view token, const std::vector<std::u16string>& keys) {
  const std::u16string text = comparable(token);
  return std::any_of(keys.begin(), keys.end(), [&](const std::u16string& key) { return text.starts_with(key); });
}

// A token after white space that follows "." or ":" starts a sentence, as FTS5 sees it.
bool startsSentence(std::string_view s, std::size_t token) {
  std::size_t i = token;
  while (i > 0 && (s[i - 1] == ' ' || s[i - 1] == '\t' || s[i - 1] == '\n' || s[i - 1] == '\r')) --i;
  return i < token && i > 0 && (s[i - 1] == '.' || s[i - 1] == ':');
}

}  // namespace

std::string snippetAtFirstMatch(std::string_view body, const std::vector<std::string>& terms, int tokens) {
  const std::vector<std::u16string> keys = matchKeys(terms);
  std::size_t match = 0;
  forEachToken(body, [&](Token t) {
    if (!matches(body.substr(t.start, t.end - t.start), keys)) return true;
    match = t.start;
    return false;
  });
  const std::size_t lo = match > kSnippetScanBytes ? match - kSnippetScanBytes : 0;
  const std::size_t hi = std::min(body.size(), match + kSnippetScanBytes);
  const std::string_view view = body.substr(lo, hi - lo);
  const bool atDocStart = lo == 0, atDocEnd = hi == body.size();
  std::vector<Token> all;
  std::vector<bool> hit;
  forEachToken(view, [&](Token t) {
    all.push_back(t);
    hit.push_back(matches(view.substr(t.start, t.end - t.start), keys));
    return true;
  });
  if (all.empty() || tokens <= 0) return {};
  const auto count = static_cast<std::size_t>(tokens);

  // Centre the window on the matches it holds from the first one on, as FTS5 does, or
  // begin it where the sentence holding the match begins.
  std::size_t first = 0;
  while (first < all.size() && all[first].start + lo < match) ++first;
  if (first == all.size() || !hit[first]) first = 0;
  std::size_t last = first;
  for (std::size_t t = first; t < std::min(all.size(), first + count); ++t)
    if (hit[t]) last = t;
  std::size_t start = first - std::min(first, (count - (last + 1 - first)) / 2);
  std::size_t sentence = first;
  while (sentence > 0 && !startsSentence(view, all[sentence].start)) --sentence;
  if (sentence == 0 && !atDocStart && !startsSentence(view, all[0].start)) sentence = first;
  if (sentence < first && first - sentence < count) start = sentence;
  if (atDocEnd && start + count > all.size()) start = all.size() > count ? all.size() - count : 0;
  const std::size_t end = std::min(all.size(), start + count);

  const std::size_t from = start == 0 && atDocStart ? 0 : all[start].start;
  const bool toDocEnd = end == all.size() && atDocEnd;
  const std::size_t to = toDocEnd ? view.size() : all[end - 1].end;
  std::string out;
  if (from > 0 || !atDocStart) out.append(kSnippetEllipsis);
  std::size_t at = from;
  for (std::size_t t = start; t < end; ++t) {
    if (!hit[t]) continue;
    out.append(view.substr(at, all[t].start - at));
    out += kMatchStart;
    out.append(view.substr(all[t].start, all[t].end - all[t].start));
    out += kMatchEnd;
    at = all[t].end;
  }
  out.append(view.substr(at, to - at));
  if (!toDocEnd) out.append(kSnippetEllipsis);
  return out;
}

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
  std::string s = removeLeadingTaskBox(removeAttachmentLinks(snippet));
  s = replaceLinks(s);
  s = replaceCutLink(s);
  s = removeLineMarks(s);
  s = removeEmphasis(s);
  return collapseBlanks(s);
}

}  // namespace kn::core
