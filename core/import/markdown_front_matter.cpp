/*
 * Splits a note into the values of its header and the text that follows. The text is cut into
 * lines with their offsets, a first pass looks for the closing line and for at least one key, and
 * a second pass reads the keys between the two markers. List items are unquoted as they are
 * gathered, and those used as tags are then normalised. Input that fits none of the rules is
 * passed over or kept as plain text.
 */
#include "core/import/markdown_front_matter.h"

#include <nlohmann/json.hpp>

#include "core/import/ascii.h"
#include "core/import/import_date.h"

namespace kn::core {
namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// Carriage returns go too, so files with CRLF line breaks pass the same "---" and "..." tests.
std::string_view trimTrailingBlanks(std::string_view line) {
  while (!line.empty() && (isBlankChar(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The length of a `key` followed by ":" at the start of the line, or 0.
std::size_t keyLength(std::string_view line) {
  if (line.empty() || !(isAsciiAlpha(line[0]) || line[0] == '_')) return 0;
  std::size_t i = 1;
  while (i < line.size() && (isAsciiAlnum(line[i]) || line[i] == '_' || line[i] == '-')) ++i;
  // "title: T" gives 5; "title" alone and "my key: x" give 0, as the colon must directly follow
  // the name.
  return i < line.size() && line[i] == ':' ? i : 0;
}

// "- item" (indentation allowed): the item, or none.
std::optional<std::string_view> listItem(std::string_view line) {
  std::string_view rest = trimXmlSpace(line);
  // The trimmed text starts at the line's first "-", and its length of two or more keeps the index
  // after that "-" in range. "-5" has no space after the dash and is no item; a bare "-" is too
  // short to be one.
  if (rest.size() < 2 || rest[0] != '-' || !isXmlSpace(line[line.find('-') + 1])) return std::nullopt;
  return trimXmlSpace(rest.substr(1));
}

// Splits at commas outside quotes; items unquoted, empty ones dropped.
std::vector<std::string> commaList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One step past the end acts as a comma, so the last item is stored by the same code: a, 'b,c'
    // gives "a" and "b,c".
    const char c = i < text.size() ? text[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
      // An unclosed quote runs to the end of the text, where the rest is still stored as one item.
      if (i < text.size()) continue;
    } else if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c != ',' && i < text.size()) continue;
    std::string item = unquoteValue(text.substr(from, i - from));
    if (!item.empty()) items.push_back(std::move(item));
    from = i + 1;
  }
  return items;
}

std::vector<std::string> splitWhiteSpace(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isXmlSpace(text[i])) ++i;
    const std::size_t from = i;
    while (i < text.size() && !isXmlSpace(text[i])) ++i;
    if (i > from) items.emplace_back(text.substr(from, i - from));
  }
  return items;
}

struct Lines {
  std::vector<std::string_view> lines;
  std::vector<std::size_t> ends;  // offset just past each line's line break (or the end)
};

// Text ending in a line break yields a last empty line, and empty text yields one empty line:
// "a\n" gives "a" and "" with the offsets 2 and 2.
Lines splitLines(std::string_view text) {
  Lines out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto nl = text.find('\n', from);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    out.lines.push_back(text.substr(from, end - from));
    out.ends.push_back(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

}  // namespace

std::string normaliseTag(std::string_view tag) {
  tag = trimXmlSpace(tag);
  while (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
  // "# Home /" becomes "Home", as this second trim removes the spaces the marks left; "#" alone
  // becomes empty, which splitFrontMatter drops.
  return std::string(trimXmlSpace(tag));
}

std::string unquoteValue(std::string_view value) {
  value = trimXmlSpace(value);
  // At least two characters, so that a lone quote is not taken as both the opening and the closing
  // one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    try {
      // "C:\dir" holds an escape JSON does not know, so parsing throws and the text between the
      // quotes is returned.
      const nlohmann::json parsed = nlohmann::json::parse(value);
      if (parsed.is_string()) return parsed.get<std::string>();
    } catch (const nlohmann::json::exception&) {
      // Not JSON: the text between the quotes stands.
    }
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    std::string out;
    const std::string_view inside = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      out.push_back(inside[i]);
      // Steps over the second of two quotes: It''s becomes It's.
      if (inside[i] == '\'' && i + 1 < inside.size() && inside[i + 1] == '\'') ++i;
    }
    return out;
  }
  // Starts at 1, so a value that opens with "#" keeps it; "a#b" stays whole too, as no space comes
  // before the "#".
  for (std::size_t i = 1; i < value.size(); ++i)
    if (value[i] == '#' && isXmlSpace(value[i - 1])) return std::string(trimXmlSpace(value.substr(0, i)));
  return std::string(value);
}

SplitNote splitFrontMatter(std::string_view text) {
  SplitNote result;
  const Lines split = splitLines(text);
  const auto& lines = split.lines;
  std::optional<std::size_t> close;
  bool hasKey = false;
  if (!lines.empty() && trimTrailingBlanks(lines[0]) == "---") {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view line = trimTrailingBlanks(lines[i]);
      if (line == "---" || line == "...") {
        close = i;
        break;
      }
      hasKey = hasKey || keyLength(lines[i]) > 0;
    }
  }
  // Without both a closing line and a key, the "---" at the top belongs to the note's own text, so
  // nothing may be removed.
  if (!close || !hasKey) {
    result.body = std::string(text);
    return result;
  }

  FrontMatter& meta = result.meta;
  for (std::size_t i = 1; i < *close; ++i) {
    const std::string_view line = trimTrailingBlanks(lines[i]);
    const std::size_t length = keyLength(line);
    // Comments, blank lines, indented lines and stray list items have no key.
    if (length == 0) continue;
    const std::string key = asciiLower(line.substr(0, length));
    const std::string_view value = trimXmlSpace(line.substr(length + 1));
    std::optional<std::vector<std::string>> list;
    if (value.empty()) {
      // Moves i past each item taken. The first line that is no item, even a blank one, ends the
      // list and is left to the outer loop.
      while (i + 1 < *close) {
        const auto item = listItem(trimTrailingBlanks(lines[i + 1]));
        if (!item) break;
        if (!list) list.emplace();
        list->push_back(unquoteValue(*item));
        ++i;
      }
    } else if (value.front() == '[' && value.back() == ']') {
      // A lone "[" fails the test for "]", so the value has at least two characters here and the
      // length cannot wrap.
      list = commaList(value.substr(1, value.size() - 2));
    }
    if (key == "title") {
      std::string title = unquoteValue(value);
      // An empty title leaves an earlier one in place.
      if (!title.empty()) meta.title = std::move(title);
    } else if (key == "tags" || key == "tag") {
      // A list wins, then commas, then spaces: "a b, c" without the quotes gives the tags "a b"
      // and "c", while a b gives two tags. Repeats are kept, and "tag" and "tags" lines add to the
      // same list.
      std::vector<std::string> items = list ? std::move(*list)
                                       : value.find(',') != std::string_view::npos
                                           ? commaList(value)
                                           : splitWhiteSpace(unquoteValue(value));
      for (const std::string& item : items) {
        std::string tag = normaliseTag(item);
        if (!tag.empty()) meta.tags.push_back(std::move(tag));
      }
    } else if (key == "created") {
      // The last such line counts: one that is not a date clears an earlier value.
      meta.created = parseImportDate(std::string_view(unquoteValue(value)));
    } else if (key == "updated") {
      meta.updated = parseImportDate(std::string_view(unquoteValue(value)));
    }
  }
  // The offset was taken from the untrimmed text, so trailing blanks and a carriage return on the
  // closing line are skipped with it. A closing line at the very end leaves an empty body.
  std::string_view body = text.substr(split.ends[*close]);
  while (!body.empty() && (body.front() == '\n' || body.front() == '\r')) body.remove_prefix(1);
  result.body = std::string(body);
  return result;
}

}  // namespace kn::core
