/*
 * Parses Markdown with cmark-gfm and walks the resulting tree twice to produce HTML. The first
 * walk finds task boxes, strips them from the text and records them by node, so it has to finish
 * before the second, which looks those nodes up while writing. In the second, containers open
 * their tag on the enter event and close it on exit, while nodes written whole are done on enter
 * and skip their children. Text from the note passes through appendEscaped, and isAllowedTarget
 * decides whether a target becomes markup or stays text.
 */
#include "ui/preview/render_note_html.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace kn::ui {
namespace {

// Tests ASCII only and consults no locale, so the bytes of a multi-byte UTF-8 character never
// count as blanks.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, not a copy, and is empty when the text is all
// blanks.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }

// The id of a ":/" resource reference, or nothing.
std::optional<std::string_view> resourceId(std::string_view target) {
  target = trimmed(target);
  if (!target.starts_with(":/")) return std::nullopt;
  const std::string_view id = target.substr(2);
  std::size_t pos = 0;
  // Walks the 8-4-4-4-12 groups, where each dash between groups may be present or missing. Just
  // one is skipped per boundary: in "0f8fad5b--d9cb…" the dash at 8 is passed, the one at 9 fails
  // the hex test. `pos > 0` keeps a leading dash out.
  for (std::size_t group : {8, 4, 4, 4, 12}) {
    if (pos > 0 && pos < id.size() && id[pos] == '-') ++pos;
    for (std::size_t i = 0; i < group; ++i, ++pos) {
      if (pos >= id.size() || !isHex(id[pos])) return std::nullopt;
    }
  }
  // Anything after the last group refuses the id: a dashed id with one digit too many has size 37
  // while `pos` stops at 36.
  if (pos != id.size()) return std::nullopt;
  // The id keeps its case and dashes as written, and callers look it up in that form.
  return id;
}

// Accepts a listed raster type followed directly by ";base64," and then at least one character of
// the base64 alphabet. SVG isn't listed and so is refused, as is raw data such as
// "data:image/png,raw".
bool isInlineImageDataUri(std::string_view uri) {
  if (!startsWithNoCase(uri, "data:image/")) return false;
  // 11 is the length of "data:image/", which leaves for example "png;base64,iVBO…" to match
  // against the types.
  uri.remove_prefix(11);
  bool typed = false;
  for (std::string_view type : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "heic", "heif"}) {
    const std::string prefix = std::string(type) + ";base64,";
    if (startsWithNoCase(uri, prefix)) {
      uri.remove_prefix(prefix.size());
      typed = true;
      break;
    }
  }
  if (!typed || uri.empty()) return false;
  // Checks the characters, not whether the data decodes. A quote or blank anywhere refuses the
  // whole URI.
  for (char c : uri) {
    const bool base64 =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '/' || c == '=';
    if (!base64) return false;
  }
  return true;
}

// Escapes both kinds of quotes as well, so the same function serves element text and quoted
// attribute values. Everything the writer takes from the note or the attachments must go through
// here.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// The view points into memory the node owns and ends when the literal is replaced or the tree is
// freed. Nodes without a literal give an empty view.
std::string_view literalOf(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? std::string_view(literal) : std::string_view();
}

std::string_view typeString(cmark_node* node) { return cmark_node_get_type_string(node); }

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
// Freeing the root frees the nodes below it, so the document is the one node that needs an owner.
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
using Iter = std::unique_ptr<cmark_iter, IterDeleter>;

// The parser is freed on return, while the finished tree passes to the caller, who must free it.
cmark_node* parseMarkdown(std::string_view markdown) {
  static std::once_flag registered;
  // Registration changes library-wide state and must precede the lookups by name below; call_once
  // keeps concurrent renders from doing it twice.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // Single tildes stay text: the strike command writes two.
  std::unique_ptr<cmark_parser, ParserDeleter> parser(
      cmark_parser_new(CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE));
  // The library's own task list extension isn't attached, so "[x]" stays in the paragraph text,
  // where findTasks expects it.
  for (const char* name : {"table", "strikethrough", "autolink"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  cmark_node* document = cmark_parser_finish(parser.get());
  // The task rule reads the paragraph's leading text as one piece.
  cmark_consolidate_text_nodes(document);
  return document;
}

struct TaskItem {
  bool checked = false;
  // Counted from 0, while cmark counts source lines from 1.
  int line = 0;
};

// Serves one document: render() moves the output away, and the task tables hold pointers into that
// document's tree.
class HtmlWriter {
 public:
  explicit HtmlWriter(const AttachmentMap& attachments) : attachments_(attachments) {}

  std::string render(cmark_node* document) {
    // Has to run first: enter() asks the tables for the classes and boxes, and the box text must
    // be gone before the text is written.
    findTasks(document);
    Iter iter(cmark_iter_new(document));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (event == CMARK_EVENT_ENTER) {
        // The reset makes this node's exit event the current one, so the next step moves past it:
        // the children are skipped and exit() isn't called for the node.
        if (enter(node)) cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
      } else {
        exit(node);
      }
    }
    // A member isn't moved implicitly on return, so without std::move the whole text would be
    // copied.
    return std::move(out_);
  }

 private:
  // Marks the list items whose first paragraph opens with a task box, and strips the box
  // from the paragraph's text.
  void findTasks(cmark_node* document) {
    // Changing literals during this walk is fine because no node is added, removed or moved.
    Iter iter(cmark_iter_new(document));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
      cmark_node* item = cmark_iter_get_node(iter.get());
      if (event != CMARK_EVENT_ENTER || cmark_node_get_type(item) != CMARK_NODE_ITEM) continue;
      cmark_node* paragraph = cmark_node_first_child(item);
      if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) continue;
      cmark_node* text = cmark_node_first_child(paragraph);
      if (!text || cmark_node_get_type(text) != CMARK_NODE_TEXT) continue;
      const std::string_view literal = literalOf(text);
      // The size test comes first so that the indexes below stay inside the literal.
      if (literal.size() < 3 || literal[0] != '[' || literal[2] != ']') continue;
      const char mark = literal[1];
      if (mark != ' ' && mark != 'x' && mark != 'X') continue;
      // A box needs a blank or the end of the text after it: "[x]y" stays text, "[x]" alone is a
      // task.
      if (literal.size() > 3 && !isAsciiSpace(literal[3])) continue;
      // Drops the box and all blanks after it: "[X]  two" is cut at 5, leaving "two". writeTaskBox
      // puts one blank back.
      std::size_t rest = 3;
      while (rest < literal.size() && isAsciiSpace(literal[rest])) ++rest;
      const int line = std::max(0, cmark_node_get_start_line(item) - 1);
      tasks_[item] = {mark != ' ', line};
      if (cmark_node* list = cmark_node_parent(item)) taskLists_.insert(list);
      // The copy is needed: `literal` views the very memory this call replaces, and the library
      // wants a terminated string.
      cmark_node_set_literal(text, std::string(literal.substr(rest)).c_str());
    }
  }

  // Looks at the direct parent only, so a paragraph inside a quote inside a tight item still gets
  // its <p>. Both enter() and exit() ask this, which keeps the tags paired.
  bool inTightList(cmark_node* paragraph) const {
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
  }

  void writeTaskBox(cmark_node* paragraph) {
    cmark_node* item = cmark_node_parent(paragraph);
    // Later paragraphs of a task item must not repeat the box.
    if (cmark_node_first_child(item) != paragraph) return;
    const auto task = tasks_.find(item);
    if (task == tasks_.end()) return;
    out_ += "<input type=\"checkbox\" class=\"lw-task\" data-line=\"" + std::to_string(task->second.line) + "\"";
    out_ += task->second.checked ? " checked> " : "> ";
  }

  // Answers true when the node's children were written already (skip them).
  bool enter(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_DOCUMENT:
        return false;
      case CMARK_NODE_BLOCK_QUOTE:
        out_ += "<blockquote>\n";
        return false;
      case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        out_ += ordered ? "<ol" : "<ul";
        if (taskLists_.contains(node)) out_ += " class=\"contains-task-list\"";
        const int start = cmark_node_get_list_start(node);
        // HTML counts from 1 by default, so the attribute is written just for other starts, as in
        // "3. a".
        if (ordered && start != 1) out_ += " start=\"" + std::to_string(start) + "\"";
        out_ += ">\n";
        return false;
      }
      case CMARK_NODE_ITEM:
        out_ += tasks_.contains(node) ? "<li class=\"task-list-item\">" : "<li>";
        return false;
      case CMARK_NODE_CODE_BLOCK:
        writeCodeBlock(node);
        return true;
      case CMARK_NODE_HTML_BLOCK:
        writeHtmlBlockAsText(node);
        return true;
      case CMARK_NODE_PARAGRAPH:
        // In a tight list the tag is left out, but the task box is written either way.
        if (!inTightList(node)) out_ += "<p>";
        writeTaskBox(node);
        return false;
      case CMARK_NODE_HEADING:
        out_ += "<h" + std::to_string(cmark_node_get_heading_level(node)) + ">";
        return false;
      case CMARK_NODE_THEMATIC_BREAK:
        out_ += "<hr>\n";
        return true;
      case CMARK_NODE_TEXT:
      // Inline HTML takes the same path as text, so "<c>" comes out as "&lt;c&gt;".
      case CMARK_NODE_HTML_INLINE:
        appendEscaped(out_, literalOf(node));
        return true;
      // A plain newline in the source shows as a line break too, unlike the usual Markdown
      // rendering.
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out_ += "<br>\n";
        return true;
      case CMARK_NODE_CODE:
        out_ += "<code>";
        appendEscaped(out_, literalOf(node));
        out_ += "</code>";
        return true;
      case CMARK_NODE_EMPH:
        out_ += "<em>";
        return false;
      case CMARK_NODE_STRONG:
        out_ += "<strong>";
        return false;
      case CMARK_NODE_LINK:
        enterLink(node);
        return false;
      case CMARK_NODE_IMAGE:
        writeImage(node);
        return true;
      default:
        return enterExtension(node);
    }
  }

  // Must mirror enter() for each container type that returned false there. The conditions are
  // worked out again from the node rather than remembered.
  void exit(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_BLOCK_QUOTE:
        out_ += "</blockquote>\n";
        break;
      case CMARK_NODE_LIST:
        out_ += cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? "</ol>\n" : "</ul>\n";
        break;
      case CMARK_NODE_ITEM:
        out_ += "</li>\n";
        break;
      case CMARK_NODE_PARAGRAPH:
        // The newline parts the text of a tight item from a nested list that follows it.
        out_ += inTightList(node) ? "\n" : "</p>\n";
        break;
      case CMARK_NODE_HEADING:
        out_ += "</h" + std::to_string(cmark_node_get_heading_level(node)) + ">\n";
        break;
      case CMARK_NODE_EMPH:
        out_ += "</em>";
        break;
      case CMARK_NODE_STRONG:
        out_ += "</strong>";
        break;
      case CMARK_NODE_LINK:
        exitLink(node);
        break;
      default:
        // The document node also ends up here, matches no type name and writes nothing.
        exitExtension(node);
    }
  }

  void writeCodeBlock(cmark_node* node) {
    out_ += "<pre><code";
    std::string_view info = trimmed(cmark_node_get_fence_info(node) ? cmark_node_get_fence_info(node) : "");
    // Keeps the first word of the info string: "js title=a" gives "js". Without a blank, find()
    // returns npos and min() falls back to the full size.
    info = info.substr(0, std::min(info.find(' '), info.size()));
    if (!info.empty()) {
      out_ += " class=\"language-";
      appendEscaped(out_, info);
      out_ += "\"";
    }
    out_ += ">";
    appendEscaped(out_, literalOf(node));
    out_ += "</code></pre>\n";
  }

  // Raw HTML is never rendered: it reads as the text it is, line by line.
  void writeHtmlBlockAsText(cmark_node* node) {
    // Trailing newlines are dropped first, otherwise the loop would end the paragraph with an
    // extra <br>.
    std::string_view html = literalOf(node);
    while (!html.empty() && (html.back() == '\n' || html.back() == '\r')) html.remove_suffix(1);
    out_ += "<p>";
    // Leaves from the middle so that <br> stands between lines and not after the last: "a\nb"
    // writes "a", a break, then "b".
    for (std::size_t start = 0;;) {
      const std::size_t newline = html.find('\n', start);
      std::string_view line = html.substr(start, newline == std::string_view::npos ? newline : newline - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      appendEscaped(out_, line);
      if (newline == std::string_view::npos) break;
      out_ += "<br>\n";
      start = newline + 1;
    }
    out_ += "</p>\n";
  }

  static std::string_view urlOf(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    return url ? std::string_view(url) : std::string_view();
  }

  // "<address>" links are one text child spelling the target.
  static bool isAngleAutolink(cmark_node* link) {
    cmark_node* child = cmark_node_first_child(link);
    // An autolink has exactly one child, a text node; a link with emphasis or several children
    // can't be one.
    if (!child || cmark_node_next(child) || cmark_node_get_type(child) != CMARK_NODE_TEXT) return false;
    const std::string_view text = literalOf(child);
    const std::string_view url = urlOf(link);
    return text == url || (url.starts_with("mailto:") && url.substr(7) == text);
  }

  void enterLink(cmark_node* node) {
    const std::string_view url = urlOf(node);
    if (!isAllowedTarget(url)) {
      // Refused targets stay the text that was written.
      out_ += isAngleAutolink(node) ? "&lt;" : "[";
      return;
    }
    // Resource ids come before web targets because their link carries the id in a data attribute
    // and has "#" as its href.
    if (const auto id = resourceId(url)) {
      // The lookup is exact, so a known id written in another case isn't found and becomes a note
      // link.
      const auto attachment = attachments_.find(*id);
      if (attachment != attachments_.end()) {
        out_ += "<a href=\"#\" class=\"lw-file\" data-resource=\"";
        appendEscaped(out_, *id);
        out_ += "\" title=\"";
        appendEscaped(out_, attachment->second.filename);
      } else {
        out_ += "<a href=\"#\" class=\"lw-link lw-note\" data-note=\"";
        appendEscaped(out_, *id);
      }
      // Closes the attribute either branch left open, `title` or `data-note`, along with the tag.
      out_ += "\">";
      return;
    }
    // isAllowedTarget judged the trimmed target, so the trimmed form is also what gets written.
    const std::string_view target = trimmed(url);
    out_ += "<a href=\"";
    appendEscaped(out_, target);
    out_ += "\" data-url=\"";
    appendEscaped(out_, target);
    out_ += "\" class=\"lw-link\" rel=\"noopener noreferrer\">";
  }

  // Takes the same decisions as enterLink from the same unchanged URL, so each opening meets its
  // ending. For "[x](javascript:1)" enterLink wrote "[", the child wrote "x", and the rest is
  // added here.
  void exitLink(cmark_node* node) {
    const std::string_view url = urlOf(node);
    if (isAllowedTarget(url)) {
      out_ += "</a>";
    } else if (isAngleAutolink(node)) {
      out_ += "&gt;";
    } else {
      out_ += "](";
      appendEscaped(out_, url);
      out_ += ")";
    }
  }

  // An alt text can't hold markup, so just the text below the node is gathered: "my *alt*" gives
  // "my alt". Breaks become blanks to keep words apart.
  static std::string plainText(cmark_node* node) {
    std::string text;
    Iter iter(cmark_iter_new(node));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
      cmark_node* child = cmark_iter_get_node(iter.get());
      if (event != CMARK_EVENT_ENTER) continue;
      switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
          text += literalOf(child);
          break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
          text += ' ';
          break;
        default:
          break;
      }
    }
    return text;
  }

  void writeImage(cmark_node* node) {
    const std::string_view url = urlOf(node);
    const std::string alt = plainText(node);
    if (!isAllowedTarget(url)) {
      out_ += "![";
      appendEscaped(out_, alt);
      out_ += "](";
      appendEscaped(out_, url);
      out_ += ")";
      return;
    }
    // The target is allowed at this point, so having no id means a web or mail address.
    const auto id = resourceId(url);
    if (!id) {
      // Images from the web are never loaded.
      if (!alt.empty()) {
        out_ += "<span class=\"lw-noimg\">";
        appendEscaped(out_, alt);
        out_ += "</span>";
      }
      return;
    }
    const auto attachment = attachments_.find(*id);
    const PreviewAttachment* found = attachment == attachments_.end() ? nullptr : &attachment->second;
    // The URI is checked even though it comes from the map; one that fails falls through to the
    // file link below.
    if (found && found->dataUri && isInlineImageDataUri(*found->dataUri)) {
      out_ += "<img src=\"";
      appendEscaped(out_, *found->dataUri);
      out_ += "\" alt=\"";
      appendEscaped(out_, alt);
      out_ += "\">";
      return;
    }
    // Also reached for unknown ids, which for images become a file link, whereas enterLink makes a
    // note link of them.
    out_ += "<a href=\"#\" class=\"lw-file\" data-resource=\"";
    appendEscaped(out_, *id);
    out_ += "\">";
    // Falls back from file name to alt text to a fixed word, so the link always has something to
    // show. The casts give all branches one type.
    appendEscaped(out_, found && !found->filename.empty() ? std::string_view(found->filename)
                        : !alt.empty()                    ? std::string_view(alt)
                                                          : std::string_view("attachment"));
    out_ += "</a>";
  }

  static std::string_view alignmentStyle(cmark_node* cell) {
    cmark_node* row = cmark_node_parent(cell);
    cmark_node* table = row ? cmark_node_parent(row) : nullptr;
    if (!table) return {};
    std::size_t column = 0;
    // The column is the number of cells before this one. With "|:--|--:|" the second cell gets 1,
    // whose alignment 'r' gives "right".
    for (cmark_node* c = cmark_node_first_child(row); c && c != cell; c = cmark_node_next(c)) ++column;
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(table);
    // Guards the array below against a missing table or a column past its end.
    if (!alignments || column >= cmark_gfm_extensions_get_table_columns(table)) return {};
    switch (alignments[column]) {
      case 'l':
        return " style=\"text-align: left\"";
      case 'c':
        return " style=\"text-align: center\"";
      case 'r':
        return " style=\"text-align: right\"";
      default:
        return {};
    }
  }

  // The header row's type string is "table_header".
  static bool isRow(std::string_view type) { return type == "table_row" || type == "table_header"; }
  static bool isHeaderRow(cmark_node* row) { return row && cmark_gfm_extensions_get_table_row_is_header(row); }

  bool enterExtension(cmark_node* node) {
    // Extension node types get their values at registration and can't be case labels, so they are
    // told apart by name. Unknown types write no tag, but their children are still rendered.
    const std::string_view type = typeString(node);
    if (type == "table") {
      out_ += "<table>\n";
      tableBodyOpen_ = false;
    } else if (isRow(type)) {
      if (isHeaderRow(node)) {
        out_ += "<thead>\n";
      } else if (!tableBodyOpen_) {
        out_ += "<tbody>\n";
        tableBodyOpen_ = true;
      }
      out_ += "<tr>";
    } else if (type == "table_cell") {
      out_ += isHeaderRow(cmark_node_parent(node)) ? "<th" : "<td";
      out_ += alignmentStyle(node);
      out_ += ">";
    } else if (type == "strikethrough") {
      out_ += "<del>";
    }
    return false;
  }

  void exitExtension(cmark_node* node) {
    const std::string_view type = typeString(node);
    if (type == "table") {
      // One flag is enough for this since table cells hold inline content and tables can't nest.
      out_ += tableBodyOpen_ ? "</tbody>\n</table>\n" : "</table>\n";
      tableBodyOpen_ = false;
    } else if (isRow(type)) {
      out_ += isHeaderRow(node) ? "</tr>\n</thead>\n" : "</tr>\n";
    } else if (type == "table_cell") {
      out_ += isHeaderRow(cmark_node_parent(node)) ? "</th>" : "</td>";
    } else if (type == "strikethrough") {
      out_ += "</del>";
    }
  }

  // Held by reference, so the map must outlive the writer.
  const AttachmentMap& attachments_;
  // Keyed by node address, valid as long as the document lives.
  std::map<cmark_node*, TaskItem> tasks_;
  std::set<cmark_node*> taskLists_;
  bool tableBodyOpen_ = false;
  std::string out_;
};

}  // namespace

// The colon is part of each scheme, so "httpx:" fails, as do relative paths and the empty string.
bool isAllowedTarget(std::string_view target) {
  const std::string_view t = trimmed(target);
  return startsWithNoCase(t, "http:") || startsWithNoCase(t, "https:") || startsWithNoCase(t, "mailto:") ||
         resourceId(t).has_value();
}

std::string renderNoteHtml(std::string_view markdown, const AttachmentMap& attachments) {
  // Owns the tree until after render() has returned; the returned string holds no pointers into
  // it.
  std::unique_ptr<cmark_node, NodeDeleter> document(parseMarkdown(markdown));
  return HtmlWriter(attachments).render(document.get());
}

}  // namespace kn::ui
