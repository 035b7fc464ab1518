/*
 * Turns the ENML of one note into Markdown. Converter parses it into a tree, marks which nodes are
 * or hold block elements, and walks down from en-note: blockSequence joins runs of inline nodes
 * into paragraphs and gives block elements to convertBlock, which comes back to it for quotes,
 * lists and containers. Inline text carries control characters for line breaks and check boxes
 * until shapeParagraph knows the whole paragraph and can replace them. Text is escaped at the
 * leaves, whereas code is taken raw. Output that grows too large abandons the walk for plain text,
 * and the keys of linked resources are reported back so that the caller can add links for the
 * others.
 */
#include "core/import/enml_markdown.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/import/ascii.h"
#include "core/import/enml_tree.h"
#include "core/import/text_decoding.h"
#include "i18n/texts.h"

namespace kn::core {

namespace {

// Placeholders inside inline output; text never carries them (they are stripped).
constexpr char kBreak = '\x01';
constexpr char kTask = '\x02';

// A name not listed here is treated as inline unless something inside it is a block.
bool isBlockName(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {
      "div", "p",       "h1",         "h2",      "h3",      "h4",     "h5",     "h6",   "ul",  "ol",
      "li",  "pre",     "blockquote", "table",   "thead",   "tbody",  "tfoot",  "tr",   "td",  "th",
      "hr",  "en-note", "center",     "section", "article", "header", "footer", "body", "html"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

// Zero means no heading, so the result can serve directly as a condition.
int headingLevel(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' ? name[1] - '0' : 0;
}

// Empty text counts as blank too.
bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return isXmlSpace(c) || c == '\f' || c == '\v'; });
}

// Counting the break marker as space lets trimInline remove breaks at the ends of emphasis, link
// labels and paragraphs.
bool isInlineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kBreak; }

// The result is a view into `s`; wrapInline relies on that to work out where it starts.
std::string_view trimInline(std::string_view s) {
  while (!s.empty() && isInlineSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isInlineSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string trimTrailing(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// There is one more line than there are line breaks, so empty text gives a single empty line and
// "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto nl = s.find('\n');
    lines.push_back(s.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    s.remove_prefix(nl + 1);
  }
}

// Every line break with the white space around it becomes one space; then trimmed.
std::string flattenLines(std::string_view s) {
  std::string out;
  for (std::string_view line : splitLines(s)) {
    const std::string_view trimmed = trimXmlSpace(line);
    // Blank lines add no space, so "a  \n\n b" becomes "a b".
    if (!out.empty() && !trimmed.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

std::string replaceAll(std::string_view s, char from, std::string_view to) {
  std::string out;
  for (char c : s) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t longestRun(std::string_view s, char c) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char ch : s) {
    run = ch == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string fencedBlock(std::string_view text) {
  // The fence must be longer than any run of backticks inside, or the text would close it early:
  // text holding three gets a fence of four.
  const std::string fence(std::max<std::size_t>(3, longestRun(text, '`') + 1), '`');
  return fence + "\n" + std::string(text) + "\n" + fence;
}

// Decodes UTF-8 loosely: a byte that starts no valid sequence stands for U+FFFD.
std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xD0 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three.
    // Zero marks a byte that cannot start a sequence, such as a continuation byte.
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += U'\uFFFD';
      // Just one byte is skipped after a bad start, so the valid text behind it survives: 0xE2
      // followed by "A" gives U+FFFD and then "A".
      ++i;
      continue;
    }
    out += cp;
    i += len;
  }
  return out;
}

// No-break spaces and U+FEFF are included, so escapeText folds them into ordinary single spaces.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Letters, digits and everything from U+00C0 on count as word characters around "_".
bool isWordish(char32_t c) { return c < 0x80 ? isAsciiAlnum(static_cast<char>(c)) : c >= 0xC0; }

// Markdown reads a backslash before one of these as an escape, so a literal one there has to be
// doubled. In "C:\dir" it stays single.
bool escapableAfterBackslash(char32_t c) {
  static constexpr std::u32string_view kSet = U"\\`*_{}[]()#+-.!>~|";
  return kSet.find(c) != std::u32string_view::npos;
}

// Text as Markdown shows it literally: collapsed white space, emphasis and code
// characters escaped.
std::string escapeText(std::string_view raw) {
  std::u32string text;
  for (char32_t c : toCodePoints(raw)) {
    // A marker character in the source text would otherwise pass for a real line break or check
    // box.
    if (c == static_cast<char32_t>(kBreak) || c == static_cast<char32_t>(kTask)) continue;
    if (isWhiteSpace(c)) {
      // One space is kept even at the ends, because this is a single text node and the space may
      // separate it from the element beside it.
      if (text.empty() || text.back() != U' ') text += U' ';
    } else {
      text += c;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const char32_t prev = i > 0 ? text[i - 1] : 0;
    const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (c == U'*' || c == U'`') {
      out += '\\';
    } else if (c == U'_') {
      // An underscore between word characters starts no emphasis, so "snake_case" stays readable
      // while "_x_" becomes "\_x\_".
      if (!(isWordish(prev) && isWordish(next))) out += '\\';
    } else if (c == U'\\') {
      if (escapableAfterBackslash(next)) out += '\\';
    }
    appendUtf8(out, c);
  }
  return out;
}

// "**", "*" or "~~" inside the content's surrounding white space.
std::string wrapInline(std::string_view content, std::string_view marker) {
  const std::string_view core = trimInline(content);
  // Markers around nothing but white space would show up as literal asterisks or tildes, so such
  // content passes through unmarked.
  if (core.empty()) return std::string(content);
  // Markdown needs the markers to touch the words, so the outer spaces are put back outside them:
  // " bold " becomes " **bold** ".
  const std::size_t lead = static_cast<std::size_t>(core.data() - content.data());
  return std::string(content.substr(0, lead)) + std::string(marker) + std::string(core) + std::string(marker) +
         std::string(content.substr(lead + core.size()));
}

std::string codeSpan(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (isBlank(text)) return {};
  const std::string fence(longestRun(text, '`') + 1, '`');
  // A backtick at either end would merge with the fence. For a text of "a" between single
  // backticks, the fence is two backticks and a space separates it from the text on both sides.
  const std::string pad = (text.front() == '`' || text.back() == '`') ? " " : "";
  return fence + pad + text + pad + fence;
}

bool isTaskLine(std::string_view line) { return line.starts_with("- [ ] ") || line.starts_with("- [x] "); }

// An item text that an en-todo inside it already starts with a box.
bool isTaskBox(std::string_view text) { return text.starts_with("[ ] ") || text.starts_with("[x] "); }

// Accepts "- ", "+ ", "* ", "12. " and "3) " after any indentation, but not "-x" or "3.5".
// Paragraph text that looked like this has already been given a backslash by protectLine, so it
// does not match.
bool startsWithListMarker(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+' || s[i] == '*')) {
    ++i;
  } else {
    const std::size_t digits = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    if (i == digits || i >= s.size() || (s[i] != '.' && s[i] != ')')) return false;
    ++i;
  }
  return i < s.size() && (s[i] == ' ' || s[i] == '\t');
}

std::string joinBlocks(const std::vector<std::string>& blocks, bool tight) {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) {
      const std::string_view prev = blocks[i - 1];
      const auto lastBreak = prev.rfind('\n');
      const std::string_view lastLine = lastBreak == std::string_view::npos ? prev : prev.substr(lastBreak + 1);
      // A blank line would make a list loose or split it, so neighbouring task lines are joined by
      // one break. With `tight`, used for the inside of a list item, the same goes for a nested
      // list following its text.
      const bool single = (isTaskLine(lastLine) && isTaskLine(blocks[i])) || (tight && startsWithListMarker(blocks[i]));
      out += single ? "\n" : "\n\n";
    }
    out += blocks[i];
  }
  return out;
}

// Keeps a paragraph line from being read as a heading, list item or quote.
std::string protectLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const auto spaceAt = [&](std::size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };
  // Handles "#", "-", "+", ">" and numbers; a leading "*" needs nothing here because escapeText
  // has escaped it.
  std::size_t escapeAt = std::string_view::npos;
  if (i < line.size() && line[i] == '#') {
    std::size_t end = i;
    while (end < line.size() && line[end] == '#') ++end;
    // Seven or more "#" are no heading in Markdown, and neither is "#tag" without a space, so both
    // stay as they are.
    if (end - i <= 6 && spaceAt(end)) escapeAt = i;
  } else if (i < line.size() && (line[i] == '-' || line[i] == '+')) {
    if (spaceAt(i + 1)) escapeAt = i;
  } else if (i < line.size() && line[i] == '>') {
    escapeAt = i;
  } else if (i < line.size() && isAsciiDigit(line[i])) {
    std::size_t end = i;
    while (end < line.size() && isAsciiDigit(line[end])) ++end;
    // The backslash goes before the punctuation, since a digit cannot be escaped: "1. x" becomes
    // "1\. x".
    if (end < line.size() && (line[end] == '.' || line[end] == ')') && spaceAt(end + 1)) escapeAt = end;
  }
  if (escapeAt == std::string_view::npos) return std::string(line);
  return std::string(line.substr(0, escapeAt)) + "\\" + std::string(line.substr(escapeAt));
}

// Nested lists and quotes repeat their indentation on every line at every level, so
// hostile nesting could multiply a note's size by hundreds; past this budget the note is
// kept as its plain text instead.
struct OverBudget {};
// 4 MiB, granted even to the shortest note. The constructor adds twice the length of the ENML, so
// 1 MiB of content may grow to 6 MiB.
constexpr std::size_t kMinBudget = 4u << 20;

// Serves one conversion. The resources and the warning callback are held by reference and have to
// outlive it.
class Converter {
 public:
  Converter(std::string_view content, const EnmlResources& resources,
            const std::function<void(const std::string&)>& warn, i18n::Language language, std::set<std::string>* linked)
      : tree_(parseEnml(content)),
        resources_(resources),
        warn_(warn),
        language_(language),
        linked_(linked),
        block_(tree_.nodes.size(), false),
        budget_(kMinBudget + 2 * content.size()) {
    // Children follow their parents in the arena, so one backward pass settles which
    // elements hold a block element at any depth.
    for (std::size_t i = tree_.nodes.size(); i-- > 0;) {
      const EnmlNode& node = tree_.at(i);
      if (node.isText) continue;
      bool block = isBlockName(node.name);
      for (std::size_t child : node.children) block = block || block_[child];
      // An inline element around a block therefore counts as a block as well, and a span holding a
      // div is walked as a container and not flattened into a paragraph.
      block_[i] = block;
    }
  }

  std::string run() {
    // Without an en-note element the whole tree is converted, so a bare fragment still gives its
    // text.
    std::size_t start = EnmlTree::kRoot;
    for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
      if (!tree_.at(i).isText && tree_.at(i).name == "en-note") {
        start = i;
        break;
      }
    }
    // The exception may come from any depth and discards all blocks made so far. Once the linked
    // set is emptied, the caller sees each resource of the note as unlinked and can attach it
    // after the plain text.
    try {
      return joinBlocks(blockSequence(tree_.at(start).children, false), false);
    } catch (const OverBudget&) {
      warn(i18n::t(language_, "import.tooDeep"));
      if (linked_) linked_->clear();  // plain text links nothing
      return rawText(start);
    }
  }

 private:
  const EnmlNode& node(std::size_t i) const { return tree_.at(i); }

  void warn(const std::string& text) const {
    if (warn_) warn_(text);
  }

  // Measures the one string being built, not a running total. Nested quotes and lists contain
  // their inner text, so the outer string is where the growth shows.
  void charge(const std::string& text) const {
    if (text.size() > budget_) throw OverBudget{};
  }
  bool isBlock(std::size_t i) const { return !node(i).isText && block_[i]; }

  // Inline children are collected until a block child or the end arrives, which keeps the order:
  // "a<div>b</div>c" gives the three blocks "a", "b" and "c". `listItem` is passed down so that a
  // check box inside an item gets no second list marker.
  std::vector<std::string> blockSequence(const std::vector<std::size_t>& nodes, bool listItem) {
    std::vector<std::string> blocks;
    std::vector<std::size_t> run;
    const auto flush = [&] {
      if (run.empty()) return;
      // A run of nothing but white space, such as the indentation between two divs, gives no
      // paragraph.
      if (auto p = paragraph(run, listItem)) blocks.push_back(std::move(*p));
      run.clear();
    };
    for (std::size_t child : nodes) {
      if (!isBlock(child)) {
        run.push_back(child);
        continue;
      }
      flush();
      convertBlock(child, listItem, blocks);
    }
    flush();
    return blocks;
  }

  // The element's name is tested before its style, so a list or table stays one even when it
  // carries the code block style.
  void convertBlock(std::size_t index, bool listItem, std::vector<std::string>& out) {
    const EnmlNode& el = node(index);
    const auto add = [&](std::string block) {
      if (!block.empty()) out.push_back(std::move(block));
    };
    if (const int level = headingLevel(el.name)) {
      // The children are read as one paragraph, blocks included, and then flattened, because a "#"
      // heading ends with its line.
      if (auto text = paragraph(el.children, listItem)) {
        const std::string flat = flattenLines(*text);
        if (!flat.empty()) add(std::string(static_cast<std::size_t>(level), '#') + " " + flat);
      }
    } else if (el.name == "ul" || el.name == "ol") {
      add(list(index));
    } else if (el.name == "pre") {
      // Raw text, since a fence shows its contents literally and escapes would become visible.
      const std::string raw = rawText(index);
      if (!isBlank(raw)) add(fencedBlock(raw));
    } else if (el.name == "hr") {
      add("---");
    } else if (el.name == "blockquote") {
      const std::string inner = joinBlocks(blockSequence(el.children, listItem), false);
      if (inner.empty()) return;
      std::string quoted;
      for (std::string_view line : splitLines(inner)) {
        if (!quoted.empty()) quoted += '\n';
        // Blank lines get a bare ">" so that the paragraphs on both sides stay in one quote.
        quoted += line.empty() ? std::string(">") : "> " + std::string(line);
        // Checked after each line, so a deeply nested quote is given up before it has been built
        // in full.
        charge(quoted);
      }
      add(std::move(quoted));
    } else if (el.name == "table") {
      add(table(index));
    } else if (styleHolds(el, "-en-codeblock:true")) {
      const std::string raw = rawText(index);
      if (!isBlank(raw)) add(fencedBlock(raw));
    } else {
      // A plain container adds nothing of its own; its blocks join those of the parent, so nested
      // divs do not pile up blank lines.
      for (std::string& block : blockSequence(el.children, listItem)) out.push_back(std::move(block));
    }
  }

  // Evernote marks code blocks and checklists in `style`, with white space anywhere.
  static bool styleHolds(const EnmlNode& el, std::string_view declaration) {
    const std::string* style = el.attribute("style");
    if (!style) return false;
    std::string compact;
    for (char c : *style) {
      if (!isXmlSpace(c) && c != '\f' && c != '\v') compact += c;
    }
    return compact.find(declaration) != std::string::npos;
  }

  struct ListItem {
    std::vector<std::string> blocks;
    std::optional<bool> checked;  // set for the items of a checklist
  };

  std::string list(std::size_t index) {
    const EnmlNode& el = node(index);
    const bool ordered = el.name == "ol";
    const bool checklist = styleHolds(el, "--en-todo:true");
    std::int64_t number = 1;
    if (const std::string* start = el.attribute("start")) number = parseStart(*start);
    std::vector<ListItem> items;
    for (std::size_t child : el.children) {
      const EnmlNode& c = node(child);
      if (c.isText) {
        // White space between the li elements is layout and must not become an item.
        if (isBlank(c.text)) continue;
        items.push_back({blockSequence({child}, true), {}});
      } else if (c.name == "li") {
        items.push_back({blockSequence(c.children, true), {}});
        // An item of a checklist without the checked mark gets false, not an unset value, and so
        // shows an empty box.
        if (checklist) items.back().checked = styleHolds(c, "--en-checked:true");
      } else if (c.name == "ul" || c.name == "ol") {
        // A list placed directly inside a list belongs to the item before it. If there is none, an
        // empty item is made to hold it.
        if (items.empty()) items.emplace_back();
        std::string nested = list(child);
        if (!nested.empty()) items.back().blocks.push_back(std::move(nested));
      } else {
        items.push_back({blockSequence({child}, true), {}});
      }
    }
    std::string out;
    for (const ListItem& item : items) {
      const std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
      std::string body = joinBlocks(item.blocks, true);
      // The box belongs to the item's text, so nested lists stay indented by the marker
      // alone; an item that only wraps a nested list has no text to check.
      if (item.checked && !isTaskBox(body) && !startsWithListMarker(body))
        body = trimTrailing((*item.checked ? "[x] " : "[ ] ") + body);
      if (!out.empty()) out += '\n';
      if (body.empty()) {
        // An empty item keeps its marker, and in an ordered list its number, so the items after it
        // keep theirs.
        out += trimTrailing(marker);
        continue;
      }
      // Continuation lines must line up with the text after the marker to stay in the item: two
      // spaces for "- ", four for "10. ".
      const std::string indent(marker.size(), ' ');
      bool first = true;
      for (std::string_view line : splitLines(body)) {
        if (!first) out += '\n';
        if (first) {
          out += marker;
        } else if (!line.empty()) {
          out += indent;
        }
        out += line;
        first = false;
      }
      charge(out);
    }
    return out;
  }

  // A missing, zero or unreadable start means 1.
  static std::int64_t parseStart(std::string_view text) {
    text = trimXmlSpace(text);
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
    std::int64_t value = 0;
    std::size_t digits = 0;
    // Reading stops after 15 digits, which keeps the value within 64 bits. Text after the digits
    // is ignored, so "3abc" gives 3.
    while (digits < text.size() && isAsciiDigit(text[digits]) && digits < 15) {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value == 0) return 1;
    return negative ? -value : value;
  }

  // Rows are looked for directly in the table and in its three section elements, no deeper, so a
  // table inside a cell ends up as text of that cell.
  std::string table(std::size_t index) {
    std::vector<std::size_t> rows;
    for (std::size_t child : node(index).children) {
      const EnmlNode& c = node(child);
      if (c.name == "tr") {
        rows.push_back(child);
      } else if (c.name == "thead" || c.name == "tbody" || c.name == "tfoot") {
        for (std::size_t grandchild : c.children) {
          if (node(grandchild).name == "tr") rows.push_back(grandchild);
        }
      }
    }
    std::vector<std::vector<std::string>> cells;
    std::size_t columns = 0;
    for (std::size_t row : rows) {
      std::vector<std::string> texts;
      for (std::size_t cell : node(row).children) {
        const EnmlNode& c = node(cell);
        if (c.name != "td" && c.name != "th") continue;
        // A Markdown table row is a single line, so whatever blocks the cell holds are joined by
        // spaces. The pipes are escaped after that, because an inner table brings its own.
        const std::string text = flattenLines(joinBlocks(blockSequence(c.children, false), false));
        texts.push_back(replaceAll(text, '|', "\\|"));
      }
      columns = std::max(columns, texts.size());
      cells.push_back(std::move(texts));
    }
    // Covers a table without rows as well as rows without cells; the caller drops the empty text.
    // Past this point cells[0] exists.
    if (columns == 0) return {};
    std::string out;
    const auto writeRow = [&](const std::vector<std::string>& row) {
      if (!out.empty()) out += '\n';
      out += "| ";
      // Shorter rows are filled up to the widest one: in a table of two columns a row with just
      // "c" becomes "| c |  |".
      for (std::size_t i = 0; i < columns; ++i) {
        if (i > 0) out += " | ";
        if (i < row.size()) out += row[i];
      }
      out += " |";
    };
    // Markdown tables need a header, so the first row takes that place even when it is made of td
    // cells.
    writeRow(cells[0]);
    writeRow(std::vector<std::string>(columns, "---"));
    for (std::size_t i = 1; i < cells.size(); ++i) writeRow(cells[i]);
    return out;
  }

  // Text without escaping or collapsed spaces, for code and for the fallback when the budget is
  // exceeded. Line breaks left by the last closing element are removed.
  std::string rawText(std::size_t index) const {
    std::string out;
    appendRaw(index, out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  void appendRaw(std::size_t index, std::string& out) const {
    for (std::size_t child : node(index).children) {
      const EnmlNode& c = node(child);
      if (c.isText) {
        out += c.text;
      } else if (c.name == "br") {
        out += '\n';
      } else {
        appendRaw(child, out);
        // The break follows the element, so "<div>one</div><div>two</div>" puts each on a line of
        // its own.
        if (c.name == "div" || c.name == "p" || c.name == "li") out += '\n';
      }
    }
  }

  std::string inlineChildren(std::size_t index) {
    std::string out;
    for (std::size_t child : node(index).children) out += inlineOf(child);
    return out;
  }

  std::string inlineOf(std::size_t index) {
    const EnmlNode& el = node(index);
    if (el.isText) return escapeText(el.text);
    const std::string& name = el.name;
    if (name == "br") return std::string(1, kBreak);
    if (name == "b" || name == "strong") return wrapInline(inlineChildren(index), "**");
    if (name == "i" || name == "em") return wrapInline(inlineChildren(index), "*");
    if (name == "s" || name == "strike" || name == "del") return wrapInline(inlineChildren(index), "~~");
    // Takes the raw text, because backslash escapes have no effect inside a code span.
    if (name == "code" || name == "tt") return codeSpan(rawText(index));
    if (name == "a") return link(index);
    if (name == "en-media") return media(el);
    if (name == "en-todo") {
      const std::string* checked = el.attribute("checked");
      return std::string(1, kTask) + (checked && *checked == "true" ? "[x] " : "[ ] ");
    }
    if (name == "img") return webImage(el);
    // Elements without a Markdown form, such as span, leave just their contents. Blocks inside a
    // heading come through here too.
    return inlineChildren(index);
  }

  std::string link(std::size_t index) {
    const std::string* href = node(index).attribute("href");
    // Without a usable address the text is kept and no link is made.
    if (!href || href->empty() || startsWithIgnoringCase(*href, "javascript:")) return inlineChildren(index);
    const std::string content = inlineChildren(index);
    std::string label(trimInline(content));
    if (label.empty()) label = escapeText(*href);
    std::string target;
    for (char c : *href) {
      // A space or an unbalanced parenthesis would end the link target early: "a (1)" is written
      // "a%20%281%29".
      target += c == ' ' ? "%20" : c == '(' ? "%28" : c == ')' ? "%29" : std::string(1, c);
    }
    return "[" + label + "](" + target + ")";
  }

  std::string media(const EnmlNode& el) {
    const std::string* hash = el.attribute("hash");
    // The resources are keyed by lower-case hex digits, so a hash written in upper case has to be
    // lowered to match.
    const auto found = hash ? resources_.find(asciiLower(*hash)) : resources_.end();
    if (found == resources_.end()) {
      warn(i18n::t(language_, "import.missingMedia"));
      return {};
    }
    // Recording the key keeps the scanner from linking the same attachment again at the end of the
    // note.
    if (linked_) linked_->insert(found->second.key);
    return attachmentLink(found->second);
  }

  static std::string webImage(const EnmlNode& el) {
    const std::string* src = el.attribute("src");
    // Just web addresses are kept; an image with a relative or embedded source gives no output.
    if (!src || !(startsWithIgnoringCase(*src, "http://") || startsWithIgnoringCase(*src, "https://"))) return {};
    const std::string* alt = el.attribute("alt");
    return "![" + (alt ? escapeText(*alt) : std::string()) + "](" + replaceAll(*src, ' ', "%20") + ")";
  }

  std::optional<std::string> paragraph(const std::vector<std::size_t>& nodes, bool listItem) {
    std::string joined;
    for (std::size_t index : nodes) joined += inlineOf(index);
    return shapeParagraph(joined, listItem);
  }

  // Works on the whole paragraph because a break or box means different things depending on its
  // neighbours. Returns nothing when only white space and breaks remain.
  static std::optional<std::string> shapeParagraph(std::string_view joined, bool listItem) {
    // Spaces around line-break markers go, then white space and markers at both ends.
    std::string compact;
    for (std::size_t i = 0; i < joined.size(); ++i) {
      if (joined[i] == kBreak) {
        while (!compact.empty() && compact.back() == ' ') compact.pop_back();
        compact += kBreak;
        while (i + 1 < joined.size() && joined[i + 1] == ' ') ++i;
      } else {
        compact += joined[i];
      }
    }
    const std::string_view trimmed = trimInline(compact);
    if (trimmed.empty()) return std::nullopt;

    std::string text;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      if (trimmed[i] != kBreak) {
        text += trimmed[i];
        continue;
      }
      std::size_t run = 1;
      while (i + 1 < trimmed.size() && trimmed[i + 1] == kBreak) {
        ++run;
        ++i;
      }
      // One break becomes a hard line break, two trailing spaces and a newline. Two or more become
      // a paragraph break, so "a", three br and "b" give "a\n\nb".
      text += run >= 2 ? "\n\n" : "  \n";
    }

    std::string shaped;
    if (text.front() == kTask) {
      // Inside a list item the marker comes from list(), so the text starts directly with "[ ] ";
      // elsewhere the "- " is added here.
      shaped = (listItem ? "" : "- ") + text.substr(1);
    } else {
      bool first = true;
      for (std::string_view line : splitLines(text)) {
        if (!first) shaped += '\n';
        // Each line is checked, not just the first, because text after a hard break could also be
        // read as a heading or list.
        shaped += protectLine(line);
        first = false;
      }
    }
    // A box in the middle of a paragraph loses its marker here and stays as plain "[ ] " or "[x] "
    // text.
    shaped.erase(std::remove(shaped.begin(), shaped.end(), kTask), shaped.end());
    return trimTrailing(std::move(shaped));
  }

  // Has to be declared before block_, whose initial size is taken from the parsed tree; members
  // are initialized in declaration order.
  EnmlTree tree_;
  const EnmlResources& resources_;
  const std::function<void(const std::string&)>& warn_;
  i18n::Language language_;
  // The caller's set, or null when it does not ask which resources were linked.
  std::set<std::string>* linked_;
  // One flag per tree node, under the same index.
  std::vector<bool> block_;
  std::size_t budget_;
};

}  // namespace

std::string attachmentLink(const EnmlResource& resource) {
  // Images are embedded without a label, so their file name does not appear in the note.
  if (resource.mime.starts_with("image/")) return "![](:/" + resource.key + ")";
  std::string label;
  for (char c : resource.filename) {
    // Square brackets could end the label early, so they are left out: "a[1].pdf" is shown as
    // "a1.pdf".
    if (c != '[' && c != ']') label += c;
  }
  return "[" + label + "](:/" + resource.key + ")";
}

std::string enmlToMarkdown(std::string_view content, const EnmlResources& resources,
                           const std::function<void(const std::string&)>& warn, i18n::Language language,
                           std::set<std::string>* linkedKeys) {
  return Converter(content, resources, warn, language, linkedKeys).run();
}

// Gives text from outside the ENML, such as a task title, the same escaping as the note's own
// text.
std::string markdownLiteral(std::string_view text) { return escapeText(text); }

}  // namespace kn::core
